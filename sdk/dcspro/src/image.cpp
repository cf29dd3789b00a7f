// Raw images: their attributes, development through the kit's LibRaw, and sampling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include "brx/resample.h"
#include "image.h"
#include "sim_state.h"

namespace dcspro {
namespace {

// Multipliers scaled so that the largest is 65535.
void Scaled(const rawkit::Multipliers& m, uint16_t out[3]) {
    // Only the ratios survive: 2.0, 1.0, 1.5 become 65535, 32768, 49151. The largest must be above
    // zero, as it is the divisor.
    double top = std::max({m.r, m.g, m.b});
    const double v[3] = {m.r, m.g, m.b};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint16_t>(std::lround(v[c] / top * 65535.0));
}

// A missing key and text that does not parse both give the fallback, so the caller gets a usable
// balance without an error to handle.
rawkit::Multipliers Preset(const rawkit::Values& values, const char* key,
                           const rawkit::Multipliers& fallback) {
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    return rawkit::ParseMultipliers(it->second).value_or(fallback);
}

// Zero and negative times count as no date. The empty text tells OpenImage to leave the capture
// date attribute out.
std::string DateText(int64_t timestamp) {
    return timestamp > 0 ? rawkit::LocalTimeText(timestamp) : std::string();
}

}  // namespace

// Sets *out at the very end, so on failure the caller's pointer is untouched. The file is taken
// over in either case: a failed open destroys it with the parameter.
KPDCStatus OpenImage(std::unique_ptr<rawkit::RawFile> file,
                     std::shared_ptr<const std::vector<uint8_t>> bytes,
                     std::shared_ptr<Image>* out) {
    auto image = std::make_shared<Image>();
    rawkit::Values values;
    // Both reads come before the file is moved into the image, and a kit error in either one means
    // the file is not a raw image we can use.
    try {
        image->info = file->Identify();
        values = file->ReadValues();
    } catch (const rawkit::Error&) {
        return kKpdcErrNotRaw;
    }
    image->file = std::move(file);
    image->bytes = std::move(bytes);
    const rawkit::RawInfo& info = image->info;
    // Flips 5 and 6 are quarter turns, so width and height change places: a 6000 x 4000 sensor
    // picture with flip 6 is reported as 4000 x 6000. The sizes below are those of the upright
    // picture.
    bool quarter = info.flip == 5 || info.flip == 6;
    int sw = info.width, sh = info.height;
    // Half sizes round up, so an odd side keeps its last line: 4001 gives 2001.
    int hw = (sw + 1) / 2, hh = (sh + 1) / 2;
    image->fullW = quarter ? sh : sw, image->fullH = quarter ? sw : sh;
    image->halfW = quarter ? hh : hw, image->halfH = quarter ? hw : hh;
    // The factor is a whole number that brings the longer half-size side to 160 or less. For a
    // half size of 3000 x 2000 it is (3000 + 159) / 160 = 19; a side of 160 or less gives 1.
    image->thumbFactor = std::max(1, (std::max(image->halfW, image->halfH) + 159) / 160);
    // Rounding down keeps the thumbnail times the factor inside the half-size picture, as the box
    // reduction in Developed needs: 3000 / 19 = 157, and 157 * 19 = 2983 leaves the last 17
    // columns unused. The lower limit of 1 stops a very narrow picture from getting an empty side.
    image->thumbW = std::max(1, image->halfW / image->thumbFactor);
    image->thumbH = std::max(1, image->halfH / image->thumbFactor);

    Attrs& a = image->attrs;
    a[kKpdcAttrWidth] = IntAttr(kKpdcUInt16, image->fullW);
    a[kKpdcAttrHeight] = IntAttr(kKpdcUInt16, image->fullH);
    a[kKpdcAttrSampleWidth] = IntAttr(kKpdcUInt16, image->halfW);
    a[kKpdcAttrSampleHeight] = IntAttr(kKpdcUInt16, image->halfH);
    a[kKpdcAttrThumbWidth] = IntAttr(kKpdcUInt16, image->thumbW);
    a[kKpdcAttrThumbHeight] = IntAttr(kKpdcUInt16, image->thumbH);
    a[kKpdcAttrModel] = StringAttr(info.model);
    if (auto it = values.find("serial"); it != values.end())
        a[kKpdcAttrSerial] = StringAttr(it->second);
    if (std::string date = DateText(info.timestamp); !date.empty())
        a[kKpdcAttrCaptureDate] = StringAttr(date);
    // A file without the entry gets 5. Text that is not a number reads as 0 through atoi, and
    // numbers outside 0 to 5 go to the nearer end.
    int wb = 5;
    if (auto it = values.find("wb.capture"); it != values.end())
        wb = std::clamp(std::atoi(it->second.c_str()), 0, 5);
    a[kKpdcAttrCaptureWhiteBalance] = IntAttr(kKpdcUInt16, wb);
    // Writable, like the multipliers below. Rectangle reads both again at each request, so a
    // written value takes effect with the next one.
    a[kKpdcAttrLinear] = IntAttr(kKpdcBool, 0, true);
    uint16_t m[3];
    struct Row {
        uint32_t attribute;
        const char* key;
    };
    constexpr Row kPresets[] = {{kKpdcAttrTungsten, "wb.tungsten"},
                                {kKpdcAttrFlash, "wb.flash"},
                                {kKpdcAttrFluorescent, "wb.fluorescent"},
                                {kKpdcAttrDayLight, "wb.daylight"},
                                {kKpdcAttrAuto, "wb.auto"}};
    // A preset the file does not give is filled with the as-shot balance, so all five attributes
    // exist for any image opened.
    for (const Row& r : kPresets) {
        Scaled(Preset(values, r.key, info.asShot), m);
        a[r.attribute] = Array16Attr(m, 3);
    }
    // Kept apart from the writable attribute made from it: Developed compares requested
    // multipliers with this copy to tell whether the embedded preview may serve, even after the
    // caller has written others.
    Scaled(info.asShot, image->asShot);
    a[kKpdcAttrMultipliers] = Array16Attr(image->asShot, 3, true);
    *out = std::move(image);
    return kKpdcOk;
}

// An unknown mode leaves w and h unset, so callers test the status before they use the sizes.
KPDCStatus ModeSize(const Image& image, int32_t mode, int* w, int* h) {
    switch (mode) {
        case kKpdcFull:
            *w = image.fullW, *h = image.fullH;
            return kKpdcOk;
        case kKpdcHalf:
            *w = image.halfW, *h = image.halfH;
            return kKpdcOk;
        case kKpdcThumbnail:
            *w = image.thumbW, *h = image.thumbH;
            return kKpdcOk;
        default:
            return kKpdcErrBadArgument;
    }
}

namespace {

// The kit's options for a development: 16-bit camera RGB at the multipliers (none may be 0).
bool OptionsFor(int32_t mode, const uint16_t multipliers[3], bool linear,
                rawkit::DevelopOptions* options) {
    // Tested before the options are filled, so a refused balance leaves them as they were.
    for (int c = 0; c < 3; ++c)
        if (multipliers[c] == 0)
            return false;
    // The 16-bit numbers are passed as they are, without scaling back to around 1; what they carry
    // is the ratio between the channels.
    options->balance =
        rawkit::Multipliers{double(multipliers[0]), double(multipliers[1]), double(multipliers[2])};
    // A thumbnail is also developed at half size; Developed reduces it afterwards.
    options->halfSize = mode != kKpdcFull;
    options->linear = linear;
    options->cameraColour = true;
    options->bits = 16;
    return true;
}

// The whole full-size picture straight into the caller's buffer: the picture is then held once
// (a 24 MP one is 144 MB at 16 bits), not once more in the cache. Rows are developed top-down
// and turned over in place for a buffer stored bottom row first.
KPDCStatus DevelopWhole(Image& image, const uint16_t multipliers[3], bool linear,
                        const KPDCBufferDesc* buffer) {
    rawkit::DevelopOptions options;
    if (!OptionsFor(kKpdcFull, multipliers, linear, &options))
        return kKpdcErrRange;
    auto* data = static_cast<uint8_t*>(buffer->data);
    const size_t stride = size_t(buffer->rowBytes);
    bool fits = false;
    try {
        // The lock covers the kit's use of the file and ends with the try block. Turning the rows
        // over below touches just the caller's buffer and needs no lock.
        std::lock_guard<std::mutex> hold(image.lock);
        image.file->DevelopInto(options, [&](int w, int h) {
            // The caller's buffer was measured against the size worked out in OpenImage. It is
            // offered to the kit only when the kit's own size is the same, since larger rows would
            // run past its end.
            fits = w == image.fullW && h == image.fullH;
            return rawkit::Rows{fits ? data : nullptr, stride, buffer->bgr != 0};
        });
    } catch (const rawkit::Error&) {
        return kKpdcErrDevelop;
    }
    if (buffer->bottomUp) {
        // One spare row of pixels, without the padding of the stride, so bytes between the rows
        // keep their contents.
        std::vector<uint8_t> row(size_t(image.fullW) * 6);
        // The two ends move towards each other. With 5 rows, 0 and 4 then 1 and 3 change places,
        // and row 2 stays where it is.
        for (int top = 0, bottom = image.fullH - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = data + size_t(top) * stride;
            uint8_t* b = data + size_t(bottom) * stride;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
    }
    return kKpdcOk;
}

// The sRGB tone curve, which the production development puts on camera colour.
double Encoded(double v) {
    // The clamp matters to the caller: a sum over a matrix row can fall outside 0 to 1, and the
    // result is turned into 16 bits.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The inverse of Encoded for values from 0 to 1. The branches meet at the same point: 0.0031308 *
// 12.92 is 0.04045.
double Decoded(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The preview turned upright by LibRaw's flip (bit 4 exchanges rows and columns, bit 2 turns
// the rows over, bit 1 the columns), as development turns the picture.
brx::Snap Upright(const rawkit::Preview& preview) {
    const int sw = preview.width, sh = preview.height, flip = preview.flip;
    const bool swap = (flip & 4) != 0;
    brx::Snap up(swap ? sh : sw, swap ? sw : sh, 3);
    for (int y = 0; y < up.height(); ++y) {
        uint8_t* out = up.row(y);
        for (int x = 0; x < up.width(); ++x, out += 3) {
            // Works backwards, from a place in the upright picture to its source pixel. The
            // exchange comes first, so that r and c are source coordinates when they are mirrored
            // within sh and sw. With flip 6 (bits 4 and 2) the top left output pixel comes from
            // row sh - 1, column 0: a clockwise quarter turn.
            int r = y, c = x;
            if (swap)
                std::swap(r, c);
            if (flip & 2)
                r = sh - 1 - r;
            if (flip & 1)
                c = sw - 1 - c;
            std::memcpy(out, &preview.bytes[(size_t(r) * sw + c) * 3], 3);
        }
    }
    return up;
}

// The thumbnail (mode kKpdcThumbnail at the as-shot balance, production) made from the file's
// embedded 8-bit RGB preview; null when the preview cannot serve (a JPEG, or one standing the
// other way or smaller than the thumbnail).
std::shared_ptr<rawkit::Developed> ThumbnailFromPreview(const Image& image,
                                                        const rawkit::Preview& preview) {
    // The byte count must match exactly, because Upright indexes the bytes without further checks.
    if (preview.jpeg || preview.width <= 0 || preview.height <= 0 ||
        preview.bytes.size() != size_t(preview.width) * preview.height * 3)
        return nullptr;
    brx::Snap up = Upright(preview);
    const int w = image.thumbW, h = image.thumbH;
    // Only a preview that stands as the thumbnail does and has the pixels for it.
    if ((up.width() >= up.height()) != (w >= h) || up.width() < w || up.height() < h)
        return nullptr;
    std::unique_ptr<brx::Snap> fitted = brx::ResampleSnap(up, w, h);
    // The preview is the rendered picture (sRGB): its light is taken back to linear sRGB and
    // seen through the model's sensor, which is what the development's camera colour is at
    // the balance the picture was shot in.
    const rawkit::Matrix3 see = rawkit::SensorOf(image.info.model).crosstalk;
    // An 8-bit sample has just 256 values, so the costly power is worked out once for each and
    // looked up per pixel.
    double linear[256];
    for (int v = 0; v < 256; ++v) linear[v] = Decoded(v / 255.0);
    auto t = std::make_shared<rawkit::Developed>();
    // The same form as a developed picture, 16-bit RGB without padding, so readers of the cache
    // need not know where a thumbnail came from.
    t->width = w, t->height = h, t->bits = 16;
    t->bytes.resize(size_t(w) * h * 6);
    uint16_t* dst = reinterpret_cast<uint16_t*>(t->bytes.data());
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = fitted->row(y);
        for (int x = 0; x < w; ++x, in += 3, dst += 3) {
            const double rgb[3] = {linear[in[0]], linear[in[1]], linear[in[2]]};
            for (int c = 0; c < 3; ++c) {
                const double v =
                    see[3 * c] * rgb[0] + see[3 * c + 1] * rgb[1] + see[3 * c + 2] * rgb[2];
                dst[c] = static_cast<uint16_t>(std::lround(Encoded(v) * 65535.0));
            }
        }
    }
    return t;
}

}  // namespace

// Tries the cached picture, then the embedded preview for an as-shot thumbnail, then a
// development. The result is shared, so a picture already handed out stays valid when another
// takes its place in the cache.
KPDCStatus Developed(Image& image, int32_t mode, const uint16_t multipliers[3], bool linear,
                     std::shared_ptr<rawkit::Developed>* out) {
    char key[64];
    // The key holds what decides the result for one image: mode, multipliers and tone. It takes at
    // most about 30 characters with 16-bit multipliers.
    std::snprintf(key, sizeof key, "%d:%u:%u:%u:%d", mode, multipliers[0], multipliers[1],
                  multipliers[2], linear ? 1 : 0);
    // Held to the end, through the development: the file serves one call at a time, and a second
    // request for the same picture waits and then finds it in the cache.
    std::lock_guard<std::mutex> hold(image.lock);
    if (image.cache && image.cacheKey == key) {
        *out = image.cache;
        return kKpdcOk;
    }
    rawkit::DevelopOptions options;
    if (!OptionsFor(mode, multipliers, linear, &options))
        return kKpdcErrRange;
    // The thumbnail as the camera shot it is the embedded preview, where the file has one:
    // what a development would give, without developing.
    if (mode == kKpdcThumbnail && !linear &&
        std::equal(multipliers, multipliers + 3, image.asShot)) {
        // A preview that cannot be read leaves the thumbnail to the development, which says
        // whether the file itself is sound.
        std::optional<rawkit::Preview> preview;
        try {
            preview = image.file->ExtractPreview();
        } catch (const rawkit::Error&) {
        }
        if (preview) {
            // A preview that is turned down gives null here and falls through to the development.
            if (auto t = ThumbnailFromPreview(image, *preview)) {
                image.cacheKey = key;
                image.cache = t;
                *out = std::move(t);
                return kKpdcOk;
            }
        }
    }
    auto d = std::make_shared<rawkit::Developed>();
    try {
        *d = image.file->Develop(options);
    } catch (const rawkit::Error&) {
        // Returns before the cache is touched, so the last good picture stays available.
        return kKpdcErrDevelop;
    }
    int w = 0, h = 0;
    // The status is not needed: Rectangle and Sample have already refused unknown modes.
    ModeSize(image, mode, &w, &h);
    if (mode == kKpdcThumbnail) {
        // A box reduction of the half-size picture by the thumbnail factor.
        const int f = image.thumbFactor;
        // The reduction reads w * f columns and h * f rows, so a smaller picture would be read
        // past its end.
        if (d->width < w * f || d->height < h * f)
            return kKpdcErrDevelop;
        auto t = std::make_shared<rawkit::Developed>();
        t->width = w, t->height = h, t->bits = 16;
        t->bytes.resize(size_t(w) * h * 6);
        uint16_t* dst = reinterpret_cast<uint16_t*>(t->bytes.data());
        const uint16_t* src = d->samples16();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // 32 bits hold 65537 samples of full scale, enough for a factor up to 256.
                    uint32_t sum = 0;
                    for (int dy = 0; dy < f; ++dy)
                        for (int dx = 0; dx < f; ++dx)
                            sum +=
                                src[((size_t(y) * f + dy) * d->width + size_t(x) * f + dx) * 3 + c];
                    // The mean of f * f samples, rounded down; a factor of 19 averages 361 samples
                    // per channel.
                    dst[(size_t(y) * w + x) * 3 + c] = static_cast<uint16_t>(sum / (f * f));
                }
        d = t;
    } else if (d->width < w || d->height < h) {
        // A larger picture is accepted: readers step from row to row by the developed width, so
        // extra columns are passed over.
        return kKpdcErrDevelop;
    }
    // One picture is kept per image, and it replaces the last one only after the size checks. For
    // a thumbnail this is the reduced picture, not the half-size one.
    image.cacheKey = key;
    image.cache = d;
    *out = d;
    return kKpdcOk;
}

KPDCStatus Rectangle(Image& image, int32_t mode, KPDCRect* rect, const KPDCBufferDesc* buffer) {
    int w, h;
    if (ModeSize(image, mode, &w, &h) != kKpdcOk)
        return kKpdcErrBadArgument;
    // One layout is served: three 16-bit channels packed into 6 bytes, in RGB or BGR order.
    if (!rect || !buffer || !buffer->data || buffer->channels != 3 ||
        buffer->bitsPerChannel != 16 || buffer->pixelBytes != 6)
        return kKpdcErrBadArgument;
    const int rw = rect->right - rect->left, rh = rect->bottom - rect->top;
    // Right and bottom are exclusive, so in a picture 157 wide a right edge of 157 is allowed, and
    // an empty rectangle is refused.
    if (rect->left < 0 || rect->top < 0 || rw <= 0 || rh <= 0 || rect->right > w ||
        rect->bottom > h)
        return kKpdcErrBadRectangle;
    // Rows may be padded but not shorter than their pixels. As rw is above zero here, a zero or
    // negative stride fails too.
    if (buffer->rowBytes < 6 * rw)
        return kKpdcErrBadArgument;
    uint16_t m[3];
    uint32_t size = 6;
    GetValue(image.attrs, kKpdcAttrMultipliers, &size, m);
    bool linear = IntOf(image.attrs[kKpdcAttrLinear]) != 0;
    // A full-size request for the whole picture goes round the cache: it neither uses nor fills
    // it, and develops again each time. A part of the full-size picture goes through the cache
    // below.
    if (mode == kKpdcFull && rect->left == 0 && rect->top == 0 && rw == w && rh == h)
        return DevelopWhole(image, m, linear, buffer);
    std::shared_ptr<rawkit::Developed> d;
    if (KPDCStatus s = Developed(image, mode, m, linear, &d))
        return s;
    const uint16_t* src = d->samples16();
    for (int y = 0; y < rh; ++y) {
        // For a bottom-up buffer the first picture row goes last: with 3 rows, y = 0 is written to
        // row 2.
        int row = buffer->bottomUp ? rh - 1 - y : y;
        auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(buffer->data) +
                                                size_t(row) * buffer->rowBytes);
        const uint16_t* in = src + (size_t(rect->top + y) * d->width + rect->left) * 3;
        for (int x = 0; x < rw; ++x, in += 3, out += 3) {
            // The cached picture stays RGB; the channel order is changed just in the copy, so one
            // cached picture serves both layouts.
            out[0] = buffer->bgr ? in[2] : in[0];
            out[1] = in[1];
            out[2] = buffer->bgr ? in[0] : in[2];
        }
    }
    return kKpdcOk;
}

// Finds the multipliers that would make the area neutral. On an error out is left unwritten.
KPDCStatus Sample(Image& image, int32_t resolution, const KPDCRect* area, uint16_t out[3]) {
    int w, h;
    if (!area || !out || ModeSize(image, resolution, &w, &h) != kKpdcOk)
        return kKpdcErrBadArgument;
    if (area->left < 0 || area->top < 0 || area->right > w || area->bottom > h ||
        area->right <= area->left || area->bottom <= area->top)
        return kKpdcErrBadRectangle;
    // Equal multipliers and a linear tone leave the channel values in proportion to the light,
    // which the ratios below depend on; the image's own balance and tone attributes play no part.
    const uint16_t unit[3] = {65535, 65535, 65535};
    std::shared_ptr<rawkit::Developed> d;
    if (KPDCStatus s = Developed(image, resolution, unit, true, &d))
        return s;
    double sum[3] = {0, 0, 0};
    const uint16_t* src = d->samples16();
    for (int y = area->top; y < area->bottom; ++y)
        for (int x = area->left; x < area->right; ++x)
            for (int c = 0; c < 3; ++c) {
                uint16_t v = src[(size_t(y) * d->width + x) * 3 + c];
                // One sample out of range refuses the whole area, since a clipped channel no
                // longer shows its true share of the light.
                if (v >= 64880)
                    return kKpdcErrTooBright;  // 99 % of full scale
                if (v < 66)
                    return kKpdcErrTooDark;  // 0.1 %
                sum[c] += v;
            }
    if (sum[0] <= 0 || sum[1] <= 0 || sum[2] <= 0)
        return kKpdcErrNoBalance;
    // The weakest channel gets the full 65535 and stronger ones less, so no result exceeds 16
    // bits. Mean values of 8000, 16000 and 10000 give 65535, 32768 and 52428.
    double smallest = std::min({sum[0], sum[1], sum[2]});
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint16_t>(std::lround(smallest / sum[c] * 65535.0));
    return kKpdcOk;
}

}  // namespace dcspro
