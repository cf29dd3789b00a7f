// JPEG decoding over libjpeg. libjpeg reports fatal errors through error_exit, which must not
// return; we leave by longjmp to the one setjmp in RunDecode, whose frame holds no object with
// a destructor, and clean up in the caller.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <istream>
#include <new>

// clang-format off: jpeglib.h needs the stdio declarations first
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include "brx/error.h"
#include "brx/jpeg.h"
#include "image_codecs.h"

namespace brx {

namespace {

// A progressive file may hold any number of scans, each a full pass over the coefficients;
// bounding them keeps a small hostile file from costing minutes.
constexpr int kMaxScans = 1000;

// libjpeg sees only pub and hands back a pointer to it through cinfo->err, so pub must stay the
// first member for the casts in the callbacks to reach the rest. message holds the fatal error and
// is written just before the jump.
struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];  // the first warning, in words; empty when none
};

// State of the input side, reached by casting cinfo->src, so pub must stay first here too.
// delivered counts the bytes handed to libjpeg and does not exceed limit. The flags outlive the
// longjmp, which lets Decode tell why the read stopped.
struct SourceMgr {
    jpeg_source_mgr pub;
    jpeg_custom::ByteSource* source;
    size_t limit;
    size_t delivered;
    bool overLimit;
    bool clipped;  // a chunk was cut at the limit: the source holds more
    bool sourceFailed;
    bool ended;
};

// The flag is needed because Progress raises without setting a libjpeg message code; Decode looks
// at it before using err.message.
struct ProgressMgr {
    jpeg_progress_mgr pub;
    bool tooManyScans;
};

// An end-of-image marker, handed out by FillInput once the source has run dry.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// Formats the text before jumping, while the message code and its parameters are still those of
// this error. The jump skips the libjpeg frames in between, and RunDecode then returns false.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Keeps libjpeg from printing to stderr; the texts reach the caller through ErrorMgr instead.
void QuietMessage(j_common_ptr) {}

// libjpeg goes on over damaged data (a cut file decodes with its missing rows grey): its
// first warning is kept to tell the caller that the picture is not what was stored.
void KeepWarning(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (level >= 0)
        return;  // trace messages
    // The counter is raised for each warning, but only the one that finds it at zero is put into
    // words.
    if (err->pub.num_warnings++ > 0)
        return;
    if (err->pub.msg_code == JWRN_JPEG_EOF)
        std::snprintf(err->warning, sizeof err->warning, "the data ends early");
    else
        (*cinfo->err->format_message)(cinfo, err->warning);
}

// Nothing to prepare: Decode has zeroed the struct, so bytes_in_buffer is 0 and libjpeg's first
// read already goes to FillInput.
void InitSource(j_decompress_ptr) {}
// The source belongs to the caller, so nothing is closed or released here.
void TermSource(j_decompress_ptr) {}

// Called when libjpeg has used up its buffer. It ends in one of three ways: real bytes from the
// source, the two-byte end marker when the source is dry, or a jump out through error_exit. With
// limit 100 and chunks of 64, the first call delivers 64, the second cuts its chunk to 36 and sets
// clipped, and a third is refused.
boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    const uint8_t* next = nullptr;
    size_t n = 0;
    if (src->clipped) {
        src->overLimit = true;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    if (!src->ended) {
        try {
            n = src->source->Fill(next);
        } catch (...) {
            // An exception must not travel through libjpeg's C frames, so it is turned into a
            // flag. error_exit is called further down, outside the handler, because a longjmp must
            // not leave a catch block.
            src->sourceFailed = true;
        }
        if (!next)
            n = 0;
    }
    // Bytes past the limit are never handed to libjpeg: a picture that ends within the limit
    // still decodes, one that needs more is refused.
    const size_t room = src->limit - src->delivered;
    // The limit was reached exactly at a chunk's end, so clipped is not set; only now does the
    // source show that it holds more.
    if (n > 0 && room == 0) {
        src->overLimit = true;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    if (n > 0) {
        if (n > room) {
            n = room;
            src->clipped = true;
        }
        src->delivered += n;
        src->pub.next_input_byte = next;
        src->pub.bytes_in_buffer = n;
        return TRUE;
    }
    // A failed source is an error even after some data arrived, unlike a source that merely ends
    // early. Input without a single byte has nothing to decode and is an error as well.
    if (src->sourceFailed || src->delivered == 0) {
        cinfo->err->msg_code = JERR_INPUT_EMPTY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // Truncated data: end the image as libjpeg's own file source does, so that what was
    // received still decodes.
    src->ended = true;
    // Goes through emit_message to KeepWarning, which stores its own wording for this code. Later
    // calls come here again, but only a first warning is kept.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEoi;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

// Moves past count bytes, which may span several chunks. With 30 bytes buffered and 100 to skip,
// 30 are dropped, FillInput brings the next chunk and 70 remain to be taken from it. A skip that
// ends exactly at the buffer's end leaves it empty for the next read to refill.
void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<SourceMgr*>(cinfo->src);
    if (count <= 0)
        return;
    size_t left = static_cast<size_t>(count);
    while (left > src->pub.bytes_in_buffer) {
        left -= src->pub.bytes_in_buffer;
        FillInput(cinfo);  // suspension is not used: this always returns with data
    }
    src->pub.next_input_byte += left;
    src->pub.bytes_in_buffer -= left;
}

// libjpeg calls this repeatedly while it works. Scan numbers count from 1, so scan 1000 still
// passes and scan 1001 ends the decode.
void Progress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        reinterpret_cast<ProgressMgr*>(cinfo->progress)->tooManyScans = true;
        (*cinfo->err->error_exit)(cinfo);
    }
}

// Everything the decode touches lives here, outside the frame that calls setjmp.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    SourceMgr src;
    ProgressMgr progress;
    jpeg_custom::RowSink* sink;
    const JpegDecodeOptions* options;
    JSAMPLE* cmykRow;  // one CMYK row when the picture is CMYK or YCCK
    bool created;
    bool refused;
    bool started;
    int rows;
    char limitReason[256];
};

// Turns one row of four-byte pixels into three-byte ones. Each ink is first brought to the form
// where 255 means no ink, then multiplied by black in the same form. Adding 127 rounds to nearest:
// c = 200 and k = 128 give (25600 + 127) / 255 = 100.
void CmykToRgb(const JSAMPLE* cmyk, uint8_t* out, int width, bool inverted, bool bgr) {
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (int x = 0; x < width; ++x, cmyk += 4, out += 3) {
        // Adobe writes CMYK inverted (0 = full ink); others write it plainly.
        const int c = inverted ? cmyk[0] : 255 - cmyk[0];
        const int m = inverted ? cmyk[1] : 255 - cmyk[1];
        const int y = inverted ? cmyk[2] : 255 - cmyk[2];
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        out[r] = static_cast<uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[b] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

// Kept out of RunDecode: no object with a destructor may live in the frame that setjmp marks.
bool FitsLimits(DecodeState* st, int channels) {
    cstring reason;
    if (ImageFitsLimits(st->cinfo.image_width, st->cinfo.image_height, channels,
                        st->options->limits, &reason))
        return true;
    // The reason is copied into a plain array because the string dies with this frame, while
    // Decode reads the text after RunDecode has returned.
    std::snprintf(st->limitReason, sizeof st->limitReason, "%s", reason.c_str());
    st->refused = true;
    return false;
}

// Returns false on a libjpeg error (the message is in st->err.message) or a refusal.
bool RunDecode(DecodeState* st) {
    jpeg_decompress_struct* cinfo = &st->cinfo;
    // Must come before the first libjpeg call, since any of them may raise. What is needed after a
    // jump lives in st and not in locals, whose values could be lost.
    if (setjmp(st->err.jump))
        return false;
    jpeg_create_decompress(cinfo);
    st->created = true;
    // src and progress are set only now because jpeg_create_decompress clears the whole struct
    // except for err and client_data.
    cinfo->src = &st->src.pub;
    cinfo->progress = &st->progress.pub;
    cinfo->mem->max_memory_to_use = static_cast<long>(st->options->limits.maxBytes);
    jpeg_read_header(cinfo, TRUE);

    const JpegDecodeOptions& opt = *st->options;
    const bool bgr = (opt.layout & kSnapBGR) != 0;
    // libjpeg converts YCCK to CMYK but not CMYK to RGB, so both are read as CMYK and finished by
    // CmykToRgb.
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo->num_components == 1;
    if (grey && opt.keepGrey)
        cinfo->out_color_space = JCS_GRAYSCALE;
    else if (cmyk)
        cinfo->out_color_space = JCS_CMYK;
    else if (cinfo->num_components == 1 || cinfo->num_components == 3)
        cinfo->out_color_space = bgr ? JCS_EXT_BGR : JCS_EXT_RGB;
    else {
        std::snprintf(st->limitReason, sizeof st->limitReason,
                      "unsupported JPEG with %d components", cinfo->num_components);
        st->refused = true;
        return false;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned>(opt.scaleDenom);
    // A wanted minimum size overrides scaleDenom. The largest reduction whose rounded-up sides
    // still cover the minimum wins: 4000 x 3000 with minWidth 600 gives 500 at 1/8, too small, and
    // 1000 at 1/4, so d is 4. A minimum of 0 on one side counts as 1, and d = 1 is taken when
    // nothing smaller covers.
    if (opt.minWidth > 0 || opt.minHeight > 0) {
        const auto covers = [&](unsigned d) {
            return (cinfo->image_width + d - 1) / d >= unsigned(std::max(opt.minWidth, 1)) &&
                   (cinfo->image_height + d - 1) / d >= unsigned(std::max(opt.minHeight, 1));
        };
        unsigned d = 8;
        while (d > 1 && !covers(d)) d /= 2;
        cinfo->scale_denom = d;
    }
    // Reports the stored size, before scaling and before the limits are checked.
    st->sink->SourceSize(static_cast<int>(cinfo->image_width),
                         static_cast<int>(cinfo->image_height));
    cinfo->dct_method = JDCT_ISLOW;

    // Check the full size (the coefficients are kept at full size for progressive files)
    // and the output size before libjpeg allocates for either.
    const int outChannels = (grey && opt.keepGrey) ? 1 : 3;
    if (!FitsLimits(st, outChannels))
        return false;
    jpeg_start_decompress(cinfo);
    st->started = true;
    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    // A sink that declines ends the decode without a libjpeg error: the result is true with no
    // rows, and giving a reason is left to the sink.
    if (!st->sink->Begin(width, height, outChannels))
        return true;
    if (cmyk) {
        // Taken from libjpeg's image pool, so it is released with the decompressor, also after a
        // longjmp.
        st->cmykRow = static_cast<JSAMPLE*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, static_cast<size_t>(width) * 4));
    }
    const bool inverted = cinfo->saw_Adobe_marker != 0;
    while (cinfo->output_scanline < cinfo->output_height) {
        const int row = static_cast<int>(cinfo->output_scanline);
        uint8_t* dest = st->sink->RowDest(row);
        if (!dest)
            return true;
        // Other pictures are decoded straight into the sink's memory, without a copy.
        JSAMPROW line = cmyk ? st->cmykRow : dest;
        if (jpeg_read_scanlines(cinfo, &line, 1) != 1)
            break;
        if (cmyk)
            CmykToRgb(st->cmykRow, dest, width, inverted, bgr);
        st->sink->RowDone(row);
        ++st->rows;
    }
    // Finishing before all rows are read is itself a libjpeg error, so a decode that stopped early
    // leaves the teardown to Cleanup.
    if (st->rows == height)
        jpeg_finish_decompress(cinfo);
    return true;
}

// Collects the rows in a new Snap. Begin must succeed before RowDest is called, since it creates
// the snap that RowDest writes to; its failure text goes into the same string Decode was given.
class SnapSink final : public jpeg_custom::RowSink {
  public:
    explicit SnapSink(bool bottomUp, cstring& error) : bottomUp_(bottomUp), error_(error) {}
    bool Begin(int width, int height, int channels) override {
        snap = detail::NewSnap(width, height, channels, error_);
        return snap != nullptr;
    }
    void SourceSize(int width, int height) override {
        sourceWidth = width;
        sourceHeight = height;
    }
    uint8_t* RowDest(int row) override {
        // Bottom-up output mirrors the row index: with 480 rows, row 0 goes to 479 and row 479 to
        // 0.
        return snap->row(bottomUp_ ? snap->height() - 1 - row : row);
    }
    std::unique_ptr<Snap> snap;
    int sourceWidth = 0;
    int sourceHeight = 0;

  private:
    bool bottomUp_;
    cstring& error_;
};

class StreamSource final : public jpeg_custom::ReadSource {
  public:
    explicit StreamSource(std::istream& in) : in_(in) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        if (!in_)
            return 0;
        // A short last read sets the stream's fail state but gcount still gives the bytes
        // received; the next call then returns 0 and so reports the end.
        in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<size_t>(in_.gcount());
    }

  private:
    std::istream& in_;
};

class FileSource final : public jpeg_custom::ReadSource {
  public:
    explicit FileSource(FILE* in) : in_(in) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        return in_ ? std::fread(buffer, 1, size, in_) : 0;
    }

  private:
    FILE* in_;
};

// Sets up libjpeg's callbacks, runs the decode and turns its outcome into words. Returns the
// number of rows the sink received, which may be short of the height; error is left alone when
// RunDecode succeeds.
int Decode(jpeg_custom::ByteSource& source, size_t limit, jpeg_custom::RowSink& sink,
           const JpegDecodeOptions& options, cstring& error) {
    const int denom = options.scaleDenom;
    if (denom != 1 && denom != 2 && denom != 4 && denom != 8) {
        error.Format("invalid JPEG scale 1/%d (1, 2, 4 or 8)", denom);
        return 0;
    }
    auto st = std::make_unique<DecodeState>();
    // Gives the flags, the row count and the message buffers their start values; an empty warning
    // is how a clean run is recognised below.
    std::memset(st.get(), 0, sizeof *st);
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = ErrorExit;
    st->err.pub.output_message = QuietMessage;
    st->err.pub.emit_message = KeepWarning;
    st->src.pub.init_source = InitSource;
    st->src.pub.fill_input_buffer = FillInput;
    st->src.pub.skip_input_data = SkipInput;
    st->src.pub.resync_to_restart = jpeg_resync_to_restart;
    st->src.pub.term_source = TermSource;
    st->src.source = &source;
    st->src.limit = limit;
    st->progress.pub.progress_monitor = Progress;
    st->sink = &sink;
    st->options = &options;

    // Frees libjpeg's memory on each way out, including an exception thrown by the sink. created
    // guards against destroying a struct that was not set up.
    struct Cleanup {
        DecodeState* st;
        ~Cleanup() {
            if (st->created)
                jpeg_destroy_decompress(&st->cinfo);
        }
    } cleanup{st.get()};

    const bool ok = RunDecode(st.get());
    if (st->err.warning[0])
        sink.Warning(st->err.warning);
    if (ok)
        return st->rows;
    // The specific causes come first: the limit and scan checks raise without setting a message
    // code, so err.message would not describe them.
    if (st->src.overLimit)
        error.Format("JPEG data longer than the limit of %zu bytes", limit);
    else if (st->progress.tooManyScans)
        error.Format("JPEG with more than %d scans", kMaxScans);
    else if (st->refused)
        error = st->limitReason;
    else if (st->src.sourceFailed)
        error = "the JPEG source failed";
    else
        error = st->err.message;
    // Rows delivered before a late error still count: the caller's memory holds them.
    return st->rows;
}

}  // namespace

namespace jpeg_custom {

ByteSource::~ByteSource() = default;
RowSink::~RowSink() = default;

// A size of 0 becomes 1, because a read of zero bytes would look like the end of the data.
ReadSource::ReadSource(size_t bufferSize)
    : buffer_(new uint8_t[bufferSize ? bufferSize : 1]), bufferSize_(bufferSize ? bufferSize : 1) {}
ReadSource::~ReadSource() = default;

// The same buffer is reused for each chunk, so the bytes from one call are valid only until the
// next.
size_t ReadSource::Fill(const uint8_t*& next) {
    next = buffer_.get();
    return Read(buffer_.get(), bufferSize_);
}

// Hands out the whole block at once, without copying; the second call returns 0, which marks the
// end.
size_t MemorySource::Fill(const uint8_t*& next) {
    next = data_;
    const size_t n = size_;
    data_ += size_;
    size_ = 0;
    return n;
}

// The error text is handed over whatever the row count, so it replaces the caller's string with an
// empty one when nothing went wrong.
int read_jpeg_snap(ByteSource& source, RowSink& sink, const JpegDecodeOptions& options,
                   cstring* error) {
    cstring reason;
    const int rows = Decode(source, SIZE_MAX, sink, options, reason);
    if (error)
        *error = std::move(reason);
    return rows;
}

}  // namespace jpeg_custom

namespace {

std::unique_ptr<Snap> DecodeToSnap(jpeg_custom::ByteSource& source, size_t limit,
                                   const JpegDecodeOptions& options, cstring& error,
                                   int* sourceWidth = nullptr, int* sourceHeight = nullptr) {
    SnapSink sink((options.layout & kSnapBottomUp) != 0, error);
    const int rows = Decode(source, limit, sink, options, error);
    // Only a complete picture is returned. An error raised after the last row does not discard it,
    // since the row count then equals the height.
    if (!sink.snap || rows != sink.snap->height())
        return nullptr;
    if (sourceWidth)
        *sourceWidth = sink.sourceWidth;
    if (sourceHeight)
        *sourceHeight = sink.sourceHeight;
    return std::move(sink.snap);
}

// Passes the snap through and hands over the reason only on failure; on success the caller's
// string stays as it was.
std::unique_ptr<Snap> Report(std::unique_ptr<Snap> snap, cstring& reason, cstring* error) {
    if (!snap && error)
        *error = std::move(reason);
    return snap;
}

}  // namespace

std::unique_ptr<Snap> read_jpeg_snap(std::istream& in, size_t limit, cstring* error,
                                     const JpegDecodeOptions& options) {
    cstring reason;
    StreamSource source(in);
    return Report(DecodeToSnap(source, limit, options, reason), reason, error);
}

std::unique_ptr<Snap> read_jpeg_snap(FILE* in, size_t limit, cstring* error,
                                     const JpegDecodeOptions& options) {
    cstring reason;
    if (!in) {
        reason = "no JPEG stream";
        return Report(nullptr, reason, error);
    }
    FileSource source(in);
    return Report(DecodeToSnap(source, limit, options, reason), reason, error);
}

// Null data is treated as empty input, whatever size says, and fails as such in FillInput.
std::unique_ptr<Snap> read_jpeg_snap(const void* data, size_t size, cstring* error,
                                     const JpegDecodeOptions& options) {
    cstring reason;
    jpeg_custom::MemorySource source(data, data ? size : 0);
    return Report(DecodeToSnap(source, SIZE_MAX, options, reason), reason, error);
}

namespace detail {

std::unique_ptr<Snap> DecodeJpegImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                                      cstring& error) {
    JpegDecodeOptions options;
    options.limits = limits;
    jpeg_custom::MemorySource source(data, size);
    return DecodeToSnap(source, SIZE_MAX, options, error);
}

std::unique_ptr<Snap> DecodeJpegPreview(const uint8_t* data, size_t size, const ImageLimits& limits,
                                        int minWidth, int minHeight, int& sourceWidth,
                                        int& sourceHeight, cstring& error) {
    jpeg_custom::MemorySource source(data, size);
    return DecodeJpegPreview(source, limits, minWidth, minHeight, sourceWidth, sourceHeight, error);
}

// Decodes at the strongest reduction that still covers the minimum size. The source size is
// written only on success, and limits apply to the full stored size, not to the reduced one.
std::unique_ptr<Snap> DecodeJpegPreview(jpeg_custom::ByteSource& source, const ImageLimits& limits,
                                        int minWidth, int minHeight, int& sourceWidth,
                                        int& sourceHeight, cstring& error) {
    JpegDecodeOptions options;
    options.limits = limits;
    options.minWidth = minWidth;
    options.minHeight = minHeight;
    return DecodeToSnap(source, SIZE_MAX, options, error, &sourceWidth, &sourceHeight);
}

}  // namespace detail
}  // namespace brx
