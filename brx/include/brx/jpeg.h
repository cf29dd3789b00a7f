// JPEG decoding and encoding over libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>

#include "brx/api.h"
#include "brx/cstring.h"
#include "brx/image.h"
#include "brx/snap.h"

namespace brx {

struct JpegDecodeOptions {
    // Decode-time downscale: 1, 2, 4 or 8. The output is ceil(width / scaleDenom) x
    // ceil(height / scaleDenom); big pictures decode several times faster at 1/8.
    int scaleDenom = 1;
    // When either is set, the scale is instead the largest reduction (1/8, 1/4, 1/2, else 1/1)
    // whose output still covers minWidth x minHeight: previews decode only what they show.
    int minWidth = 0;
    int minHeight = 0;
    // False: grey and CMYK pictures come out as 3 channels like colour ones. True: a grey
    // picture keeps 1 channel.
    bool keepGrey = false;
    // kSnapBGR gives blue, green, red. kSnapBottomUp applies only to read_jpeg_snap
    // (a row sink decides itself where row r goes).
    unsigned layout = 0;
    ImageLimits limits = DefaultImageLimits();
};

// Decodes one JPEG from a stream, a C stream or memory. `limit` is the most compressed bytes
// that will be decoded: a picture that needs more is refused, not cut. Streams are read in
// chunks, so they may be left past the picture's end. The Snap holds 3 channels (or 1, see
// keepGrey), red, green, blue, top row first unless options.layout says otherwise, rows
// unpadded. A truncated stream still decodes (missing rows are grey), as libjpeg does.
// Answers null on anything that is not a decodable JPEG within the limits; `error`, when
// given, receives the reason.
BRX_API std::unique_ptr<Snap> read_jpeg_snap(std::istream& in, size_t limit,
                                             cstring* error = nullptr,
                                             const JpegDecodeOptions& options = {});
BRX_API std::unique_ptr<Snap> read_jpeg_snap(FILE* in, size_t limit, cstring* error = nullptr,
                                             const JpegDecodeOptions& options = {});
BRX_API std::unique_ptr<Snap> read_jpeg_snap(const void* data, size_t size,
                                             cstring* error = nullptr,
                                             const JpegDecodeOptions& options = {});

enum JpegWriteFlags : unsigned {
    // kSnapBGR (1) and kSnapBottomUp (2) describe the Snap, as for write_png_snap.
    kJpegProgressive = 4u,  // progressive scans instead of baseline
};
// Writes a 1- or 3-channel Snap as a JFIF file of quality 1..100 (clamped). `flags` holds
// kSnapBGR, kSnapBottomUp and kJpegProgressive bits. Raises ErrorX naming the path when the
// file cannot be written (an earlier file at `path` is then left as it was) or the Snap has another
// channel count.
BRX_API void write_jpeg_snap(const char* path, const Snap& snap, int quality, unsigned flags = 0);
// The same into memory.
BRX_API std::string write_jpeg_memory(const Snap& snap, int quality, unsigned flags = 0);

namespace jpeg_custom {

// The compressed bytes, handed over in chunks as libjpeg's source manager asks for them.
class BRX_API ByteSource {
  public:
    virtual ~ByteSource();
    // Points `next` at the next chunk and answers its length; 0 means the data have ended.
    // The chunk must stay valid until the next call.
    virtual size_t Fill(const uint8_t*& next) = 0;
};

// A source that copies from wherever the caller reads (a file, a stream) into its own buffer.
class BRX_API ReadSource : public ByteSource {
  public:
    explicit ReadSource(size_t bufferSize = 64 * 1024);
    ~ReadSource() override;
    size_t Fill(const uint8_t*& next) final;
    // Reads up to `size` bytes into `buffer`, answering the count; 0 at the end or on failure.
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;

  private:
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferSize_;
};

// Bytes already in memory, handed over in one chunk without copying.
class BRX_API MemorySource final : public ByteSource {
  public:
    MemorySource(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t Fill(const uint8_t*& next) override;

  private:
    const uint8_t* data_;
    size_t size_;
};

// Where decoded rows go. Begin comes once, before any row; then RowDest and RowDone come for
// each row in order, top row (0) first.
class BRX_API RowSink {
  public:
    virtual ~RowSink();
    // The output geometry (after scaling; channels 3, or 1 with keepGrey). False stops the
    // decode without error, before any row.
    virtual bool Begin(int width, int height, int channels) = 0;
    // The picture's own size, before scaling; comes once, before Begin.
    virtual void SourceSize(int width, int height) { (void)width, (void)height; }
    // Where row `row` (width * channels bytes) is to be decoded; null stops the decode.
    virtual uint8_t* RowDest(int row) = 0;
    // Row `row` has been written to the memory RowDest gave.
    virtual void RowDone(int row) { (void)row; }
    // The decoder went on over damaged data ("the data ends early", "Corrupt JPEG data:
    // ..."): the rows are what it could make. Comes at most once, after the last row.
    virtual void Warning(const char* text) { (void)text; }
};

// Decodes the JPEG that `source` delivers straight into the sink's memory; components red,
// green, blue unless options.layout has kSnapBGR. Answers the number of rows delivered
// (0 when the data are no JPEG, exceed the limits, or the sink refused at Begin); `error`,
// when given, receives the reason for a failure.
BRX_API int read_jpeg_snap(ByteSource& source, RowSink& sink, const JpegDecodeOptions& options = {},
                           cstring* error = nullptr);

}  // namespace jpeg_custom
}  // namespace brx
