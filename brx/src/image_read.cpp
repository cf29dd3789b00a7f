/*
 * Turns picture files or memory bytes into a Snap, and holds the shared helper that replaces a
 * file on disk in one step. A path is opened and read within the byte limit, the leading bytes
 * pick the format, and the matching decoder runs with its failures turned into text. JPEG previews
 * take a separate route that decodes while reading. The readers answer null with a reason, except
 * the raising one built on top of them. The replacing writer must be constructed, written and then
 * committed; without a successful commit its destructor discards the temporary file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "brx/error.h"
#include "brx/image.h"
#include "brx/regular_file.h"
#include "image_codecs.h"

namespace brx {

namespace {

// Little-endian whatever the host's byte order: bytes 80 02 (hex) give 0x0280, which is 640.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// TGA carries no signature; accept only headers whose every field holds a value the format
// defines, as readers that guess TGA do.
bool LooksLikeTga(const uint8_t* p, size_t size) {
    // The checks below read up to offset 17, so a shorter buffer must stop here.
    if (size < 18)
        return false;
    const uint8_t mapType = p[1], type = p[2], mapEntryBits = p[7], depth = p[16];
    if (Le16(p + 12) == 0 || Le16(p + 14) == 0)
        return false;
    // A colour map goes only with types 1 and 9, and its entry size must be a valid one. Ordinary
    // text rarely gets this far: its second byte is a character code, neither 0 nor 1, so it fails
    // the mapType tests.
    if (mapType == 1) {
        if (type != 1 && type != 9)
            return false;
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return false;
        return depth == 8 || depth == 16;
    }
    if (mapType != 0)
        return false;
    if (type == 3 || type == 11)
        return depth == 8 || depth == 16;
    // An uncompressed 24-bit picture arrives here with mapType 0, type 2 and depth 24 and is
    // accepted; the same header with depth 8 is refused.
    if (type == 2 || type == 10)
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return false;
}

// Null means that no decoder exists for the format; Decode turns that into its "known format"
// reason.
detail::Decoder DecoderFor(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg:
            return detail::DecodeJpegImage;
        case ImageFormat::Png:
            return detail::DecodePngImage;
        case ImageFormat::Tiff:
            return detail::DecodeTiffImage;
        case ImageFormat::Bmp:
        case ImageFormat::Tga:
            return detail::DecodeStbImage;
        case ImageFormat::Unknown:
            break;
    }
    return nullptr;
}

// Common path of the full-size readers. The `error` text is written only on failure, and decoder
// failures are prefixed with the format, as in "PNG: out of memory".
std::unique_ptr<Snap> Decode(const uint8_t* data, size_t size, const ImageLimits& limits,
                             cstring& error) {
    if (size == 0) {
        error = "the file is empty";
        return nullptr;
    }
    const ImageFormat format = SniffImageFormat(data, size);
    detail::Decoder decode = DecoderFor(format);
    if (!decode) {
        error = "not an image of a known format (JPEG, PNG, TIFF, BMP, TGA)";
        return nullptr;
    }
    // Exceptions from a decoder end here as a null answer with a reason. The bad_alloc handler
    // must stay first, because std::exception is its base and would catch it too.
    try {
        cstring reason;
        auto snap = decode(data, size, limits, reason);
        if (!snap)
            error.Set(ImageFormatName(format)).Add(": ").Add(reason.view());
        return snap;
    } catch (const std::bad_alloc&) {
        error.Set(ImageFormatName(format)).Add(": out of memory");
    } catch (const std::exception& e) {
        error.Set(ImageFormatName(format)).Add(": ").Add(std::string_view(e.what()));
    }
    return nullptr;
}

// Reads the whole file; compressed data bigger than the decoded budget cannot be a picture
// we would accept, so such files are refused before reading. A FIFO or device in a browsed
// folder is refused without waiting on it.
bool ReadWholeFile(const char* path, const ImageLimits& limits, FileBytes& bytes, cstring& error) {
    return ReadRegularFile(path, limits.maxBytes, bytes, &error);
}

// An open file's bytes from its start to its size at opening, read a buffer at a time as
// the decoder asks; a failed read fails the decode instead of ending the data early.
class FileChunks final : public jpeg_custom::ReadSource {
  public:
    // Keeps a reference, so the RegularFile must outlive this source.
    explicit FileChunks(const RegularFile& file) : file_(file) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        size_t got = 0;
        cstring reason;
        if (!ReadUpTo(file_, offset_, buffer, size, got, &reason))
            throw ErrorX(reason.view());
        // Advances by the bytes really obtained, so after a short read the next call continues at
        // the right place.
        offset_ += got;
        return got;
    }

  private:
    const RegularFile& file_;
    uint64_t offset_ = 0;
};

}  // namespace

const ImageLimits& DefaultImageLimits() {
    // Built once, on first use, with thread-safe initialisation; callers share this one object.
    static const ImageLimits limits;
    return limits;
}

// The order of the tests matters: with both sides held to maxSide, an int, width times height
// cannot overflow 64 bits. A 4000 x 3000 picture with 3 channels counts as 12,000,000 pixels and
// 36,000,000 bytes. A channel count of zero or less is taken as 1, and `error` may be null and is
// untouched on success.
bool ImageFitsLimits(int64_t width, int64_t height, int channels, const ImageLimits& limits,
                     cstring* error) {
    cstring reason;
    if (width <= 0 || height <= 0) {
        reason.Format("invalid image size %lld x %lld", static_cast<long long>(width),
                      static_cast<long long>(height));
    } else if (width > limits.maxSide || height > limits.maxSide) {
        reason.Format("image size %lld x %lld exceeds the limit of %d pixels per side",
                      static_cast<long long>(width), static_cast<long long>(height),
                      limits.maxSide);
    } else if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limits.maxPixels) {
        reason.Format("image size %lld x %lld exceeds the limit of %llu pixels",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<unsigned long long>(limits.maxPixels));
    } else if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                   static_cast<uint64_t>(channels > 0 ? channels : 1) >
               limits.maxBytes) {
        reason.Format("image size %lld x %lld x %d exceeds the limit of %llu bytes",
                      static_cast<long long>(width), static_cast<long long>(height), channels,
                      static_cast<unsigned long long>(limits.maxBytes));
    } else {
        return true;
    }
    if (error)
        *error = std::move(reason);
    return false;
}

// Each signature is compared only when enough bytes are present, so a short or empty buffer is
// Unknown. TGA has to come last: it is recognised by plausible header fields alone and could claim
// data that a real signature identifies.
ImageFormat SniffImageFormat(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p)
        return ImageFormat::Unknown;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFormat::Png;
    if (size >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0 ||
                      std::memcmp(p, "II+\0", 4) == 0 || std::memcmp(p, "MM\0+", 4) == 0))
        return ImageFormat::Tiff;
    if (size >= 14 && p[0] == 'B' && p[1] == 'M')
        return ImageFormat::Bmp;
    if (LooksLikeTga(p, size))
        return ImageFormat::Tga;
    return ImageFormat::Unknown;
}

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Tiff:
            return "TIFF";
        case ImageFormat::Bmp:
            return "BMP";
        case ImageFormat::Tga:
            return "TGA";
        case ImageFormat::Unknown:
            break;
    }
    return "unknown";
}

std::unique_ptr<Snap> ReadImage(const char* path) {
    // The caller learns of a failure only from the null answer, as no reason is passed on.
    return ReadImage(path, nullptr);
}

std::unique_ptr<Snap> ReadImage(const char* path, cstring* error, const ImageLimits& limits) {
    cstring reason;
    std::unique_ptr<Snap> snap;
    FileBytes bytes;
    if (!path || !*path)
        reason = "no file name";
    else if (ReadWholeFile(path, limits, bytes, reason))
        snap = Decode(bytes.data(), bytes.size(), limits, reason);
    if (!snap && error)
        error->Set("Can't read image \"").Add(path ? path : "").Add("\": ").Add(reason.view());
    return snap;
}

// Sizes reported are those of the source picture, not of the possibly reduced Snap. The minimum
// size affects JPEG only; other formats are decoded in full.
std::unique_ptr<Snap> ReadImagePreview(const char* path, int minWidth, int minHeight,
                                       int* sourceWidth, int* sourceHeight, cstring* error,
                                       const ImageLimits& limits) {
    cstring reason;
    std::unique_ptr<Snap> snap;
    int width = 0, height = 0;
    RegularFile file;
    uint8_t head[32];
    size_t headSize = 0;
    if (!path || !*path) {
        reason = "no file name";
    } else if (!file.Open(path, &reason)) {
    } else if (!SizeWithin(file, limits.maxBytes, &reason)) {
    } else if (!ReadUpTo(file, 0, head, sizeof head, headSize, &reason)) {
    } else if (SniffImageFormat(head, headSize) == ImageFormat::Jpeg) {
        // A JPEG decodes as it is read, through a small buffer: a folder scan decoding on
        // every core then holds no whole file per core.
        FileChunks source(file);
        cstring cause;
        try {
            snap = detail::DecodeJpegPreview(source, limits, minWidth, minHeight, width, height,
                                             cause);
        } catch (const std::bad_alloc&) {
            cause = "out of memory";
        }
        if (!snap)
            reason.Set("JPEG: ").Add(cause.view());
    } else if (FileBytes bytes; ReadRegularFile(file, limits.maxBytes, bytes, &reason)) {
        // Data that is not JPEG, unrecognised bytes included, comes here, and Decode supplies the
        // reason if it fails. The Snap is full size, so its own dimensions are the source's.
        if ((snap = Decode(bytes.data(), bytes.size(), limits, reason))) {
            width = snap->width();
            height = snap->height();
        }
    }
    // On failure both sizes become 0, even if the JPEG decoder had already stored the header's
    // values.
    if (sourceWidth)
        *sourceWidth = snap ? width : 0;
    if (sourceHeight)
        *sourceHeight = snap ? height : 0;
    if (!snap && error)
        error->Set("Can't read image \"").Add(path ? path : "").Add("\": ").Add(reason.view());
    return snap;
}

std::unique_ptr<Snap> ReadImageMemory(const void* data, size_t size, cstring* error,
                                      const ImageLimits& limits) {
    cstring reason;
    // Null data counts as size 0 and fails as empty. The reason is handed over without the "Can't
    // read image" wording, since there is no path to name.
    auto snap = Decode(static_cast<const uint8_t*>(data), data ? size : 0, limits, reason);
    if (!snap && error)
        *error = std::move(reason);
    return snap;
}

// Raises ErrorX in place of a null answer; ThrowError puts the thread's open prefix scopes before
// the message.
std::unique_ptr<Snap> ReadImageX(const char* path, const ImageLimits& limits) {
    cstring error;
    auto snap = ReadImage(path, &error, limits);
    if (!snap)
        ThrowError(error.view());
    return snap;
}

namespace detail {

std::unique_ptr<Snap> NewSnap(int width, int height, int channels, cstring& error) {
    try {
        return std::make_unique<Snap>(width, height, channels);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const ErrorX& e) {
        error = e.message();
    }
    return nullptr;
}

ReplacingFile::ReplacingFile(const char* path) : name_(path ? path : "") {
    // The bytes go to a temporary file beside the target, which then replaces it: a failed
    // write leaves any earlier file as it was. Only regular files are replaced.
    struct stat st {};
    // If stat fails, as for a target that does not exist yet, the default mode 0644 stays and
    // creation goes on.
    if (::stat(name_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            Fail("Can't write", "not a regular file");
        // Remembers the old file's permission bits so that Commit can give them to the
        // replacement.
        mode_ = st.st_mode & 07777;
    }
    // For "out/a.png" the template is "out/a.png.XXXXXX". Staying in the target's folder lets
    // rename work within one file system. mkstemp overwrites the X characters in place, so temp_
    // then holds the real name that Commit and the destructor use.
    temp_ = name_.str() + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    // Raising from the constructor means the destructor does not run; no temporary exists yet, so
    // nothing is left behind.
    if (fd_ < 0)
        Fail("Can't create", errstr());
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temp_.c_str());
}

void ReplacingFile::Fail(const char* what, const cstring& reason) const {
    ThrowError(cstring(what).Add(" \"").Add(name_.view()).Add("\": ").Add(reason.view()).view());
}

// write may take fewer bytes than asked: of 10 bytes it may accept 4, and the loop then offers the
// remaining 6. An interrupted call is retried, while a result of 0 is an error, so the loop cannot
// spin without progress.
void ReplacingFile::Write(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("Can't write", n < 0 ? errstr() : cstring("nothing written"));
        done += static_cast<size_t>(n);
    }
}

// Keeps the first failure as the reason and skips the later steps, except close, which runs in
// every case. After it fd_ is -1, so no Write may follow.
void ReplacingFile::Commit() {
    cstring reason;
    // mkstemp creates the file readable and writable by its owner only, so the intended mode has
    // to be set before the file takes the target's name.
    if (::fchmod(fd_, mode_) != 0)
        reason = errstr();
    // The data is flushed before the rename, so that the target's name is not given to contents
    // still waiting to reach the disk.
    if (reason.empty() && ::fsync(fd_) != 0)
        reason = errstr();
    if (::close(fd_) != 0 && reason.empty())
        reason = errstr();
    // Cleared even when close failed, since the number may be reused and the destructor must not
    // close it again.
    fd_ = -1;
    if (reason.empty() && ::rename(temp_.c_str(), name_.c_str()) != 0)
        reason = errstr();
    if (!reason.empty())
        Fail("Can't write", reason);
    // Set only after the rename succeeded; on any failure above, the destructor still removes the
    // temporary.
    committed_ = true;
}

void WriteWholeFile(const char* path, std::string_view bytes) {
    // If Write or Commit raises, unwinding destroys `file`, which deletes the temporary and leaves
    // the target alone.
    ReplacingFile file(path);
    file.Write(bytes);
    file.Commit();
}

}  // namespace detail
}  // namespace brx
