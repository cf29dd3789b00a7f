// The private key/value set: formatting of multipliers, and reading it back from a file.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brx/regular_file.h"
#include "byte_source.h"
#include "private_tags.h"
#include "rawkit/rawkit.h"

namespace rawkit {

std::string FormatMultipliers(const Multipliers& m) {
    char text[96];
    std::snprintf(text, sizeof text, "%.6g,%.6g,%.6g", m.r, m.g, m.b);
    return text;
}

std::optional<Multipliers> ParseMultipliers(const std::string& text) {
    Multipliers m;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &m.r, &m.g, &m.b, &tail) != 3)
        return {};
    for (double v : {m.r, m.g, m.b})
        if (!(v > 0.0) || !std::isfinite(v))
            return {};
    return m;
}

namespace {

// libtiff reports through handlers; a per-file handler keeps its messages for our error text
// instead of printing them.
int KeepMessage(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* message = static_cast<std::string*>(user);
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (message->empty())
        *message = text;
    return 1;
}
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff reads through the kit's source, never by mapping the file ("m" in the mode): a
// file cut while mapped would take the host down with SIGBUS. It reads the header and the
// directories with their tags' values, not the picture.
struct SourceFile {
    ByteSource& source;
    toff_t pos = 0;
};
tmsize_t SourceRead(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<SourceFile*>(h);
    if (size <= 0)
        return 0;
    const size_t got = f->source.Read(f->pos, buf, size_t(size));
    f->pos += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t SourceWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t SourceSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<SourceFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->source.Size() : 0;
    f->pos = base + off;
    return f->pos;
}
int SourceClose(thandle_t) {
    return 0;
}
toff_t SourceSize(thandle_t h) {
    return static_cast<SourceFile*>(h)->source.Size();
}
int SourceMap(thandle_t, void**, toff_t*) {
    return 0;
}
void SourceUnmap(thandle_t, void*, toff_t) {}

Values ParsePrivate(const uint8_t* data, uint32_t size) {
    Values values;
    if (size < sizeof kPrivateMagic || std::memcmp(data, kPrivateMagic, sizeof kPrivateMagic) != 0)
        return values;
    std::string text(reinterpret_cast<const char*>(data) + sizeof kPrivateMagic,
                     size - sizeof kPrivateMagic);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return values;
}

Values ReadFrom(TIFF* tif) {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_DNGPRIVATEDATA, &size, &data) || !data)
        return {};
    return ParsePrivate(data, size);
}

// Options that keep libtiff quiet: a camera raw of another maker is not a TIFF, and that is
// not an error here.
struct Options {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    std::string message;
    Options() {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepMessage, &message);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreMessage, nullptr);
    }
    ~Options() { TIFFOpenOptionsFree(opts); }
};

}  // namespace

Values ReadValues(const std::string& path) {
    return RawFile(path).ReadValues();
}

std::vector<uint8_t> ReadRawFile(const std::string& path) {
    brx::RegularFile file;
    brx::cstring why;
    if (!file.Open(path.c_str(), &why) || !brx::SizeWithin(file, kMaxRawFileBytes, &why))
        throw Error(path + ": can't read the file (" + std::string(why.view()) + ")");
    std::vector<uint8_t> bytes(size_t(file.Size()));
    size_t got = 0;
    if (!brx::ReadUpTo(file, 0, bytes.data(), bytes.size(), got, &why))
        throw Error(path + ": can't read the file (" + std::string(why.view()) + ")");
    bytes.resize(got);
    return bytes;
}

Values ReadValues(std::span<const uint8_t> file) {
    return RawFile(file).ReadValues();
}

Values RawFile::ReadValues() {
    Options options;
    SourceFile file{*source_};
    TIFF* tif = TIFFClientOpenExt(name_.c_str(), "rm", &file, SourceRead, SourceWrite, SourceSeek,
                                  SourceClose, SourceSize, SourceMap, SourceUnmap, options.opts);
    if (!tif) {
        CheckNotCut(name_, *source_);
        return {};
    }
    Values values = ReadFrom(tif);
    TIFFClose(tif);
    CheckNotCut(name_, *source_);
    return values;
}

}  // namespace rawkit
