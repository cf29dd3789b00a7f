/*
 * Gathers what one picture tells through its interfaces into a PictureFacts, then turns those
 * facts into words and JSON. ReadFacts loads the picture and asks for each optional interface in
 * turn; where one is lacking, its fields keep their defaults. FactsJson needs only the filled
 * struct and a stat of its path, so the picture may be gone by then. WhyUnreadable works on a path
 * alone, with no picture opened.
 */
#include "tools/lumora/cli/picture_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_details.h>
#include "brx/path.h"

namespace lumora::host {

namespace {

// How the picture is to be turned and what its decoder passed over (after the load above).
void ReadDetails(IPicture* picture, PictureFacts& f) {
    ComPtr<IPictureDetails> details;
    if (picture->QueryInterface(IPictureDetails::IID, details.OutVoid()) != S_OK || !details)
        return;
    uint32_t orientation = 1;
    // A failed call or a value outside 1 to 8 leaves f.orientation at its default 1, so
    // OrientationText and the upright sizes get a valid value.
    if (details->GetOrientation(&orientation) == S_OK && orientation >= 1 && orientation <= 8)
        f.orientation = orientation;
    brx::cstring text;
    details->GetWarnings(StringSink(text));
    // A view into text, which must stay alive and unchanged until the loop ends.
    std::string_view rest = text.view();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        // Empty lines are dropped: "a\n\nb" gives the two warnings "a" and "b". With no newline
        // left, end is npos, substr takes the whole rest and the loop ends.
        if (end != 0)
            f.warnings.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

}  // namespace

std::string OrientationText(uint32_t orientation) {
    // The order is the EXIF one, so a value's text sits at index value - 1: 6 gives kTexts[5],
    // "turned a quarter clockwise".
    static constexpr const char* kTexts[] = {
        "upright",
        "mirrored left to right",
        "turned half round",
        "mirrored top to bottom",
        "mirrored along the diagonal",
        "turned a quarter clockwise",
        "mirrored along the other diagonal",
        "turned a quarter anticlockwise",
    };
    return orientation >= 1 && orientation <= 8 ? kTexts[orientation - 1] : "upright";
}

PictureFacts ReadFacts(IPicture* picture, const std::string& path) {
    PictureFacts f;
    ImageDesc d;
    // Called for its effect on the picture, the descriptor is not read: the geometry and details
    // asked for below depend on this load.
    picture->GetThumbnail(&d, nullptr);
    uint32_t g[3] = {};
    // Success with a zero side still counts as not decoded.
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
    // FactsJson takes the file size from f.path, so it must name the file even when the picture
    // gives no path.
    if (f.path.empty())
        f.path = path;
    ReadDetails(picture, f);
    // The kind as the interfaces show it: raw kinds carry settings, a camera JPEG names its
    // camera, the rest opened for a JPEG name is a plain JPEG, anything else generic.
    brx::cstring ext = brx::GetFileExt(path);
    // Makes the comparisons below hold for names such as "A.JPG" too.
    ext.MakeLower();
    ComPtr<IImageTypeSetting> setting;
    if (picture->QueryInterface(IImageTypeSetting::IID, setting.OutVoid()) == S_OK) {
        f.kind = ext == ".dcr" ? "DCS Pro raw" : ext == ".tif" ? "DCS315 raw" : "camera raw";
    } else if (ext == ".jpg" || ext == ".jpeg") {
        // Relies on f.model, so the IPictureFile block has to run first.
        f.kind = !f.model.empty() ? "camera JPEG" : "plain JPEG";
    } else {
        f.kind = "generic";
    }
    ComPtr<IExposureInfo> exposure;
    if (picture->QueryInterface(IExposureInfo::IID, exposure.OutVoid()) == S_OK) {
        // Set by the interface alone: a raw picture that records no values still gets a "capture"
        // object, filled with nulls.
        f.capture = true;
        float v = 0;
        uint32_t program = 0;
        if (exposure->GetExtension4(&v) == S_OK)
            f.exposure = v;
        if (exposure->GetExtension5(&v) == S_OK)
            f.fNumber = v;
        if (exposure->GetFocalLength(&v) == S_OK)
            f.focal = v;
        // The call writes straight into f.iso, so a failure resets it; the values above pass
        // through v and are stored only on success. The program value is required by the call but
        // not kept.
        if (exposure->GetExtension6(&program, &f.iso) != S_OK)
            f.iso = 0;
    }
    return f;
}

namespace {

std::string LocalTime(uint32_t date, const char* format) {
    std::time_t t = std::time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Both formats in use give 19 characters and the terminator, since a 32-bit count of seconds
    // ends in 2106 and the year keeps four digits.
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
    // Null when the file cannot be examined, which keeps it apart from a file of 0 bytes.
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
    // A picture of 4000 x 3000 with orientation 6 has "size" 4000 x 3000 and "upright" 3000 x
    // 4000.
    Json upright = Json::Object();
    upright.Add("width", Json::Int(f.uprightWidth())).Add("height", Json::Int(f.uprightHeight()));
    Json warnings = Json::Array();
    for (const std::string& w : f.warnings) warnings.Push(Json::String(w));
    o.Add("orientation", Json::Int(f.orientation))
        .Add("upright", std::move(upright))
        .Add("warnings", std::move(warnings));
    if (f.capture) {
        // Zero means unknown and becomes null. The values were read as floats, so casting back
        // gives the short text: 0.1f held in a double would print as 0.10000000149011612, as a
        // float it prints as 0.1.
        auto number = [](double v) { return v > 0 ? Json::Number(float(v)) : Json(); };
        Json capture = Json::Object();
        capture.Add("exposure_s", number(f.exposure))
            .Add("f_number", number(f.fNumber))
            .Add("iso", f.iso ? Json::Int(f.iso) : Json())
            .Add("focal_mm", number(f.focal));
        o.Add("capture", std::move(capture));
    }
    return o;
}

std::string WhyUnreadable(const std::string& path) {
    // Non-blocking, so that a FIFO named like a picture does not hang the question.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    // Opening a directory for reading succeeds, so the type has to be checked here. fstat asks
    // about the very file that was opened, even if the path is replaced meanwhile.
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
