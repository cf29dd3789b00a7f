// The per-format decoders behind ReadImage. Each decodes bytes in memory into a 3-channel
// RGB top-down Snap, checks the header against the limits before allocating, and answers
// null with a reason in `error` on failure. None of them raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "brx/cstring.h"
#include "brx/image.h"
#include "brx/jpeg.h"
#include "brx/snap.h"

namespace brx::detail {

using Decoder = std::unique_ptr<Snap> (*)(const uint8_t* data, size_t size,
                                          const ImageLimits& limits, cstring& error);

std::unique_ptr<Snap> DecodeJpegImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error);
// A JPEG decoded at the largest decode-time reduction that still covers minWidth x minHeight;
// the picture's own size goes to sourceWidth x sourceHeight.
std::unique_ptr<Snap> DecodeJpegPreview(const uint8_t* data, size_t size, const ImageLimits& limits,
                                        int minWidth, int minHeight, int& sourceWidth,
                                        int& sourceHeight, cstring& error);
// The same for bytes that come from a source as they are decoded.
std::unique_ptr<Snap> DecodeJpegPreview(jpeg_custom::ByteSource& source, const ImageLimits& limits,
                                        int minWidth, int minHeight, int& sourceWidth,
                                        int& sourceHeight, cstring& error);
std::unique_ptr<Snap> DecodePngImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error);
std::unique_ptr<Snap> DecodeTiffImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error);
// BMP and TGA.
std::unique_ptr<Snap> DecodeStbImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                     cstring& error);

// Makes `bytes` the whole content of the file at `path`, replacing it only once they are all
// written; raises ErrorX naming the path (and leaves any earlier file as it was) on failure.
void WriteWholeFile(const char* path, std::string_view bytes);

// The same in pieces: Write appends, Commit puts the file in place of the target. A file
// destroyed uncommitted (a failed write, an exception) removes its temporary and leaves the
// target as it was. Each call raises ErrorX naming the path on failure.
class ReplacingFile {
  public:
    explicit ReplacingFile(const char* path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    void Write(std::string_view bytes);
    void Commit();

  private:
    [[noreturn]] void Fail(const char* what, const cstring& reason) const;
    cstring name_;
    std::string temp_;
    int fd_ = -1;
    mode_t mode_ = 0644;
    bool committed_ = false;
};

// Makes a Snap without raising: null with the reason in `error` when it cannot be had.
std::unique_ptr<Snap> NewSnap(int width, int height, int channels, cstring& error);

}  // namespace brx::detail
