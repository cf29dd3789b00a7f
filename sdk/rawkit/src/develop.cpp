// Identification and development over LibRaw (the thread-safe build: every call has its own
// LibRaw object, so the SDK stand-ins may develop on any thread).
#include <libraw/libraw.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "byte_source.h"
#include "rawkit/rawkit.h"
#include "source_stream.h"

namespace rawkit {
namespace {

// LibRaw with a way to let go of the sensor data once they are developed: its allocator
// keeps track of what it gave, so they go back through it.
class KitLibRaw : public LibRaw {
  public:
    using LibRaw::LibRaw;
    void FreeSensorData() {
        libraw_rawdata_t& data = imgdata.rawdata;
        free(data.raw_alloc);
        data.raw_alloc = nullptr;
        data.raw_image = nullptr;
        data.color3_image = nullptr;
        data.color4_image = nullptr;
        data.float_image = nullptr;
        data.float3_image = nullptr;
        data.float4_image = nullptr;
    }
};

class Raw {
  public:
    Raw() : raw_(std::make_unique<KitLibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK)) {}
    ~Raw() { raw_->recycle(); }
    libraw_data_t& data() { return raw_->imgdata; }
    KitLibRaw& operator*() { return *raw_; }
    KitLibRaw* operator->() { return raw_.get(); }

    // LibRaw reads where it looks, through the source (a file by path was opened once, as a
    // regular file: LibRaw's own opening would wait on a FIFO); bytes in memory it reads in
    // place. Every file is screened before LibRaw parses it, and opening reads the capture
    // time with mktime: under the clock lock.
    void Open(const std::string& name, ByteSource& source) {
        if (source.Size() == 0)
            throw Error(name + ": the file is empty");
        name_ = name;
        try {
            ScreenRawSource(name, source);
        } catch (const Error&) {
            CheckNotCut(name, source);  // a cut file is cut, whatever else it seems
            throw;
        }
        CheckNotCut(name, source);
        source_ = &source;
        const std::span<const uint8_t> memory = source.Memory();
        if (memory.empty())
            stream_ = std::make_unique<SourceStream>(source);
        std::lock_guard<std::mutex> hold(ClockLock());
        Check(stream_ ? raw_->open_datastream(stream_.get())
                      : raw_->open_buffer(const_cast<uint8_t*>(memory.data()), memory.size()));
    }
    // The file opened, to look at before LibRaw reads.
    ByteSource& source() const { return *source_; }
    // A LibRaw answer: a cut file says so whatever LibRaw made of it.
    void Check(int code) const {
        CheckNotCut(name_, *source_);
        Check(name_, code);
    }
    static void Check(const std::string& name, int code) {
        if (code == LIBRAW_SUCCESS)
            return;
        std::string why = code == LIBRAW_FILE_UNSUPPORTED ? "not a raw file LibRaw can read"
                          : code == LIBRAW_IO_ERROR       ? kCutFile
                                                          : libraw_strerror(code);
        throw Error(name + ": " + why);
    }

  private:
    // What LibRaw reads, for as long as it may: declared before it, so destroyed after.
    std::string name_;
    ByteSource* source_ = nullptr;
    std::unique_ptr<SourceStream> stream_;
    std::unique_ptr<KitLibRaw> raw_;
};

RawInfo InfoOf(Raw& raw) {
    libraw_data_t& d = raw.data();
    RawInfo info;
    info.make = d.idata.make;
    info.model = d.idata.model;
    const libraw_shootinginfo_t& shot = d.shootinginfo;
    info.serial = shot.BodySerial[0]
                      ? std::string(shot.BodySerial, strnlen(shot.BodySerial, 64))
                      : std::string(shot.InternalBodySerial, strnlen(shot.InternalBodySerial, 64));
    info.width = d.sizes.width;
    info.height = d.sizes.height;
    info.flip = d.sizes.flip;
    info.iso = d.other.iso_speed;
    info.shutter = d.other.shutter;
    info.aperture = d.other.aperture;
    info.focal = d.other.focal_len;
    info.timestamp = static_cast<int64_t>(d.other.timestamp);
    const float* mul = d.color.cam_mul;
    if (mul[0] > 0 && mul[1] > 0 && mul[2] > 0)
        info.asShot = {mul[0] / mul[1], 1.0, mul[2] / mul[1]};
    return info;
}

// Develops `source` and converts LibRaw's picture once, into the rows `into` answers for its
// size; LibRaw's buffers go right after.
void DevelopFrom(const std::string& name, ByteSource& source, const DevelopOptions& options,
                 const RowsFor& into) {
    if (options.bits != 8 && options.bits != 16)
        throw Error(name + ": bits must be 8 or 16");
    Raw raw;
    libraw_output_params_t& p = raw.data().params;
    p.output_bps = options.bits;
    p.half_size = options.halfSize ? 1 : 0;
    p.output_color = options.cameraColour ? 0 : 1;
    p.no_auto_bright = 1;  // full scale stays full scale: the balance alone sets brightness
    // The white level the file declares is its full scale: LibRaw would otherwise lower it to
    // the brightest sample of a dark picture, so that brightness followed the content.
    p.adjust_maximum_thr = 0.0f;
    p.highlight = 0;
    p.user_flip = options.orient ? -1 : 0;
    if (options.linear) {
        p.gamm[0] = 1.0, p.gamm[1] = 1.0;
    } else {
        p.gamm[0] = 1.0 / 2.4, p.gamm[1] = 12.92;  // sRGB
    }
    if (options.balance) {
        const Multipliers& m = *options.balance;
        for (double v : {m.r, m.g, m.b})
            if (!(v > 0.0))
                throw Error(name + ": white-balance multipliers must be above 0");
        p.user_mul[0] = static_cast<float>(m.r);
        p.user_mul[1] = static_cast<float>(m.g);
        p.user_mul[2] = static_cast<float>(m.b);
        p.user_mul[3] = static_cast<float>(m.g);
    } else if (options.preset == Balance::asShot) {
        p.use_camera_wb = 1;
    } else if (options.preset == Balance::automatic) {
        p.use_auto_wb = 1;
    }  // daylight: neither, so LibRaw takes the daylight multipliers of the colour matrix
    raw.Open(name, source);
    raw.Check(raw->unpack());
    raw.Check(raw->dcraw_process());
    // The sensor data are not needed once developed: they go before the output is made.
    raw->FreeSensorData();
    int width = 0, height = 0, colors = 0, bps = 0;
    raw->get_mem_image_format(&width, &height, &colors, &bps);
    if (colors != 3 || bps != options.bits || width <= 0 || height <= 0)
        throw Error(name + ": development gave no RGB picture");
    const Rows rows = into(width, height);
    if (!rows.top || rows.stride < size_t(width) * 3 * size_t(bps / 8) ||
        rows.stride > size_t(std::numeric_limits<int>::max()))
        throw Error(name + ": no room for the developed picture");
    raw.Check(raw->copy_mem_image(rows.top, static_cast<int>(rows.stride), rows.bgr));
    raw->recycle();
}

Developed DevelopFrom(const std::string& name, ByteSource& source, const DevelopOptions& options) {
    Developed out;
    DevelopFrom(name, source, options, [&](int width, int height) {
        const size_t stride = size_t(width) * 3 * size_t(options.bits / 8);
        out.width = width;
        out.height = height;
        out.bits = options.bits;
        out.bytes.resize(stride * size_t(height));
        return Rows{out.bytes.data(), stride, false};
    });
    return out;
}

}  // namespace

std::mutex& ClockLock() {
    static std::mutex lock;
    return lock;
}

std::string LocalTimeText(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    {
        std::lock_guard<std::mutex> hold(ClockLock());
        localtime_r(&t, &local);
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

RawInfo Identify(const std::string& path) {
    return RawFile(path).Identify();
}

RawInfo Identify(std::span<const uint8_t> file) {
    return RawFile(file).Identify();
}

RawInfo RawFile::Identify() {
    Raw raw;
    raw.Open(name_, *source_);
    return InfoOf(raw);
}

namespace {
std::optional<Preview> PreviewOf(Raw& raw, const std::string& name) {
    const libraw_thumbnail_t& t = raw.data().thumbnail;
    // LibRaw allocates what the directories claim before it reads: hold that to the file. A
    // JPEG costs its length, which the file must hold (a camera's full-size preview is a few
    // megabytes for 24 million pixels); a bitmap costs its pixels, whatever the file holds.
    if (t.tlength == 0 && uint64_t(t.twidth) * t.theight == 0)
        return std::nullopt;
    const uint64_t cost =
        raw->is_jpeg_thumb() ? uint64_t(t.tlength) : uint64_t(t.twidth) * t.theight * 3;
    if (uint64_t(t.tlength) > raw.source().Size() || cost > kMaxPreviewBytes)
        throw Error(name + ": the embedded preview is larger than the file allows");
    const int code = raw->unpack_thumb();
    CheckNotCut(name, raw.source());
    if (code == LIBRAW_NO_THUMBNAIL || code == LIBRAW_UNSUPPORTED_THUMBNAIL)
        return std::nullopt;
    raw.Check(code);
    int made = LIBRAW_SUCCESS;
    libraw_processed_image_t* image = nullptr;
    {
        // A JPEG without EXIF gets a TIFF header dated with localtime: under the clock lock.
        std::lock_guard<std::mutex> hold(ClockLock());
        image = raw->dcraw_make_mem_thumb(&made);
    }
    raw.Check(made);
    if (!image)
        return std::nullopt;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> hold(
        image, LibRaw::dcraw_clear_mem);
    Preview out;
    out.flip = raw.data().sizes.flip;
    if (image->type == LIBRAW_IMAGE_JPEG) {
        out.jpeg = true;
    } else if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
               uint64_t(image->width) * image->height * 3 != image->data_size) {
        return std::nullopt;  // grey or 16-bit previews: too rare to be worth a path of their own
    }
    out.width = image->width ? image->width : t.twidth;
    out.height = image->height ? image->height : t.theight;
    out.bytes.assign(image->data, image->data + image->data_size);
    return out;
}

}  // namespace

std::optional<Preview> RawFile::ExtractPreview() {
    Raw raw;
    raw.Open(name_, *source_);
    return PreviewOf(raw, name_);
}

std::optional<Preview> ExtractPreview(std::span<const uint8_t> file, const std::string& name) {
    return RawFile(file, name).ExtractPreview();
}

std::optional<Preview> ExtractPreview(const std::string& path) {
    return RawFile(path).ExtractPreview();
}

Developed RawFile::Develop(const DevelopOptions& options) {
    return DevelopFrom(name_, *source_, options);
}

void RawFile::DevelopInto(const DevelopOptions& options, const RowsFor& into) {
    DevelopFrom(name_, *source_, options, into);
}

Developed Develop(const std::string& path, const DevelopOptions& options) {
    return RawFile(path).Develop(options);
}

Developed Develop(std::span<const uint8_t> file, const DevelopOptions& options) {
    return RawFile(file).Develop(options);
}

void DevelopInto(std::span<const uint8_t> file, const DevelopOptions& options,
                 const RowsFor& into) {
    RawFile(file).DevelopInto(options, into);
}

}  // namespace rawkit
