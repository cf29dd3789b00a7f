#include "tools/lumora/cli/picture_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <lumora/frame/string_sink.h>
#include "brx/path.h"

namespace lumora::host {

PictureFacts ReadFacts(IPicture* picture, const std::string& path) {
    PictureFacts f;
    ImageDesc d;
    picture->GetThumbnail(&d, nullptr);
    uint32_t g[3] = {};
    f.decoded = picture->GetGeometry(g) == S_OK && g[0] > 0 && g[1] > 0;
    f.width = g[0];
    f.height = g[1];
    f.channels = g[2];
    ComPtr<IPictureFile> file;
    if (picture->QueryInterface(IPictureFile::IID, file.OutVoid()) == S_OK) {
        brx::cstring s;
        file->GetModel(StringSink(s));
        f.model = s.str();
        file->GetSerialNumber(StringSink(s));
        f.serial = s.str();
        file->GetPath(StringSink(s));
        f.path = s.str();
        file->GetDate(&f.date);
    }
    if (f.path.empty())
        f.path = path;
    // The kind as the interfaces show it: raw kinds carry settings, a camera JPEG names its
    // camera, the rest opened for a JPEG name is a plain JPEG, anything else generic.
    brx::cstring ext = brx::GetFileExt(path);
    ext.MakeLower();
    ComPtr<IImageTypeSetting> setting;
    if (picture->QueryInterface(IImageTypeSetting::IID, setting.OutVoid()) == S_OK) {
        f.kind = ext == ".dcr" ? "DCS Pro raw" : "DCS315 raw";
    } else if (ext == ".jpg" || ext == ".jpeg") {
        f.kind = !f.model.empty() ? "camera JPEG" : "plain JPEG";
    } else {
        f.kind = "generic";
    }
    return f;
}

namespace {

std::string LocalTime(uint32_t date, const char* format) {
    std::time_t t = std::time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

}  // namespace

std::string DateText(uint32_t date) {
    return date == 0 ? "unknown" : LocalTime(date, "%Y-%m-%d %H:%M:%S");
}

cli::Json FactsJson(const PictureFacts& f) {
    using cli::Json;
    Json size = Json::Object();
    size.Add("width", Json::Int(f.width)).Add("height", Json::Int(f.height));
    struct stat st {};
    Json bytes = ::stat(f.path.c_str(), &st) == 0 ? Json::Int(int64_t(st.st_size)) : Json();
    Json o = Json::Object();
    o.Add("path", f.path)
        .Add("kind", f.kind)
        .Add("size", std::move(size))
        .Add("channels", Json::Int(f.channels))
        .Add("bytes", std::move(bytes))
        .Add("model", f.model.empty() ? Json() : Json::String(f.model))
        .Add("serial", f.serial.empty() ? Json() : Json::String(f.serial))
        .Add("date", f.date ? Json::String(LocalTime(f.date, "%Y-%m-%dT%H:%M:%S")) : Json())
        .Add("timestamp", f.date ? Json::Int(f.date) : Json());
    return o;
}

std::string WhyUnreadable(const std::string& path) {
    // Non-blocking, so that a FIFO named like a picture does not hang the question.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size == 0)
        why = "the file is empty";
    ::close(fd);
    return why;
}

}  // namespace lumora::host
