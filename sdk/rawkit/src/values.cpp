// The private key/value set: formatting of multipliers, and reading it back from a file.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brx/regular_file.h"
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

struct MemoryFile {
    std::span<const uint8_t> bytes;
    toff_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->pos >= f->bytes.size())
        return 0;
    size_t n = std::min<size_t>(static_cast<size_t>(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}
int MemMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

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
    std::vector<uint8_t> file = ReadRawFile(path);
    return ReadValues(std::span<const uint8_t>(file));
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
    Options options;
    MemoryFile mem{file};
    TIFF* tif = TIFFClientOpenExt("memory", "r", &mem, MemRead, MemWrite, MemSeek, MemClose,
                                  MemSize, MemMap, MemUnmap, options.opts);
    if (!tif)
        return {};
    Values values = ReadFrom(tif);
    TIFFClose(tif);
    return values;
}

}  // namespace rawkit
