// Entry points for images: opening, the development settings, developing the image and its
// thumbnail, white balance and the capture values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "sim_state.h"

using namespace pdc;

namespace {

// Shorthand for the one shared World, which holds the sources, cameras and open images. Use it
// only while a Call holds its lock.
World& W() {
    return World::Get();
}

constexpr uint32_t kThumbWidth = 160;

// Types other than the two 16-bit ones count as one byte, so an unknown type is not noticed here;
// DCSetImageType turns those away first through KnownType.
uint32_t BytesPerComponent(uint32_t type) {
    return type == PDC_IMAGE_PRODUCTION_16 || type == PDC_IMAGE_LINEAR_16 ? 2 : 1;
}

bool KnownType(uint32_t type) {
    return type == PDC_IMAGE_PRODUCTION_8 || type == PDC_IMAGE_PRODUCTION_16 ||
           type == PDC_IMAGE_LINEAR_8 || type == PDC_IMAGE_LINEAR_16;
}

// The window is kept in full-size pixels and the division rounds down: a window 101 wide at
// subSample 2 gives 50 columns. DCSetOutputWindow guarantees left < right, so the difference
// cannot go negative before the cast.
uint32_t OutWidth(const ImageEntry& e) {
    return uint32_t(e.window.right - e.window.left) / e.subSample;
}
uint32_t OutHeight(const ImageEntry& e) {
    return uint32_t(e.window.bottom - e.window.top) / e.subSample;
}
// Keeps the picture's proportions at the fixed width: 3008 by 2000 gives 160 * 2000 / 3008 =
// 106.4, so 106 rows. The inner max avoids a division by zero for a width of 0, the outer one
// keeps at least one row.
uint32_t ThumbHeight(const ImageEntry& e) {
    return std::max<uint32_t>(
        1, uint32_t(std::lround(double(kThumbWidth) * e.info.height / std::max(1u, e.info.width))));
}

// Brings the record's sizes in line with the settings.
void Update(PdcImage* r, const ImageEntry& e) {
    // Callers size their buffers from the byte counts set here, so each setter that changes the
    // type, subsampling, padding, rotation or window must call this after changing the entry.
    uint32_t bpc = BytesPerComponent(e.type);
    r->imageType = e.type;
    r->bitsPerChannel = bpc * 8;
    r->subSample = e.subSample;
    r->padBytes = e.pad;
    r->rotation = e.rotation;
    r->thumbWidth = kThumbWidth;
    r->thumbHeight = ThumbHeight(e);
    // The pad bytes come once per row, not per pixel: 106 rows of 160 8-bit pixels with a pad of 2
    // take 106 * (480 + 2) = 51092 bytes. DevelopInto lays out its rows by the same formula, and
    // the two must stay in step.
    r->thumbBytes = r->thumbHeight * (r->thumbWidth * 3 * bpc + e.pad);
    r->imageBytes = OutHeight(e) * (OutWidth(e) * 3 * bpc + e.pad);
}

// The multipliers for the camera's channels under the image's white-balance setting.
void Multipliers(const ImageEntry& e, float out[3]) {
    // Factors on top of the as-shot multipliers, not multipliers in themselves. The row is picked
    // by wbMode, so the order must follow the mode values up to PDC_WB_FLASH.
    static constexpr float kPresets[][3] = {
        {1.00f, 1, 1.00f},  // daylight: what the camera was calibrated for
        {0.62f, 1, 1.65f},  // tungsten
        {0.85f, 1, 1.25f},  // fluorescent
        {1.05f, 1, 0.95f},  // flash
    };
    // As-shot values are the starting point and remain the answer for modes above PDC_WB_FLASH,
    // PDC_WB_AUTO among them; DevelopInto replaces them by measuring the picture.
    for (int c = 0; c < 3; ++c) out[c] = e.info.asShot[c];
    if (e.wbCustom) {
        // Custom multipliers replace the as-shot ones outright, and the mode is then ignored.
        for (int c = 0; c < 3; ++c) out[c] = e.custom[c];
    } else if (e.wbMode <= PDC_WB_FLASH) {
        // With as-shot values of 2.0, 1.0 and 1.5, the second row gives 1.24, 1.0 and 2.475.
        for (int c = 0; c < 3; ++c) out[c] *= kPresets[e.wbMode][c];
    }
}

// Averages of a region of a linear development, red, green, blue.
bool RegionMeans(const ImageEntry& e, const float multipliers[3], const PdcRegion& region,
                 double means[3]) {
    // Linear output is needed because NeutralMultipliers relies on a channel's mean growing in
    // proportion to its multiplier; a tone curve would break that. Sixteen bits are requested
    // because the sums below read the pixels as uint16_t.
    DevelopRequest request;
    request.linear = true;
    request.sixteenBits = true;
    for (int c = 0; c < 3; ++c) request.multipliers[c] = multipliers[c];
    Developed d;
    const Bytes bytes = e.raw->Get();
    if (!bytes || !DevelopRaw(*bytes, request, d) || d.width == 0 || d.height == 0)
        return false;
    // The development may differ in size from the record by the raw's margins: scale.
    double sx = double(d.width) / e.info.width, sy = double(d.height) / e.info.height;
    // Region coordinates are in the record's pixels and are scaled to the development's. With a
    // record 3000 wide and a development 3008 wide, a left edge of 1000 becomes 1002.67, cut to
    // 1002. The upper edges are clamped to at least one past the lower ones, so even a tiny region
    // covers a pixel and the count n below is never zero.
    int x0 = std::clamp(int(region.left * sx), 0, int(d.width) - 1);
    int y0 = std::clamp(int(region.top * sy), 0, int(d.height) - 1);
    int x1 = std::clamp(int((region.left + region.width) * sx), x0 + 1, int(d.width));
    int y1 = std::clamp(int((region.top + region.height) * sy), y0 + 1, int(d.height));
    double sum[3] = {0, 0, 0};
    const uint16_t* px = reinterpret_cast<const uint16_t*>(d.pixels.data());
    // Rows are packed with three components per pixel and no padding. The index is computed in
    // size_t so that a large picture does not overflow 32 bits.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += px[(size_t(y) * d.width + size_t(x)) * 3 + c];
    double n = double(x1 - x0) * (y1 - y0);
    for (int c = 0; c < 3; ++c) means[c] = sum[c] / n;
    return true;
}

// Multipliers that make the region neutral, largest first scaled to 32767.
bool NeutralMultipliers(const ImageEntry& e, const PdcRegion& region, float out[3]) {
    float base[3];
    // The measurement starts from the as-shot multipliers whatever white balance is set on the
    // image, so the result does not depend on earlier calls to the setters.
    for (int c = 0; c < 3; ++c) base[c] = e.info.asShot[c];
    double m[3];
    // A channel with a mean of zero would lead to a division by zero below, so such a region
    // counts as a failure. `out` is left unwritten then.
    if (!RegionMeans(e, base, region, m) || m[0] <= 0 || m[1] <= 0 || m[2] <= 0)
        return false;
    // Green keeps its as-shot multiplier and the others are moved until their means meet green's.
    // With a red multiplier of 2.0 and means of 8000 for red and 10000 for green, red becomes 2.0
    // * 10000 / 8000 = 2.5. Scaling to 32767 is left to DCCalculateWhiteBalance.
    for (int c = 0; c < 3; ++c) out[c] = float(base[c] * m[1] / m[c]);
    return true;
}

// Develops at the image's settings into B, G, R rows, top row first, each row followed by
// the pad bytes; `thumb` makes the thumbnail instead.
PdcStatus DevelopInto(const ImageEntry& e, bool thumb, uint8_t* dst) {
    DevelopRequest request;
    request.sixteenBits = BytesPerComponent(e.type) == 2;
    request.linear = e.type == PDC_IMAGE_LINEAR_8 || e.type == PDC_IMAGE_LINEAR_16;
    // The thumbnail is far smaller than the picture, so half size is requested for it whatever
    // subSample says. The scale factors below are taken from the size that actually comes back.
    request.halfSize = thumb || e.subSample == 2;
    Multipliers(e, request.multipliers);
    // Automatic balance measures the whole picture, which means the raw is developed twice. If the
    // measurement fails, the as-shot values from Multipliers stay in place and the development
    // still goes ahead.
    if (!e.wbCustom && e.wbMode == PDC_WB_AUTO) {
        PdcRegion all{0, 0, int32_t(e.info.width), int32_t(e.info.height)};
        float neutral[3];
        if (NeutralMultipliers(e, all, neutral))
            for (int c = 0; c < 3; ++c) request.multipliers[c] = neutral[c];
    }
    Developed d;
    const Bytes bytes = e.raw->Get();
    if (!bytes || !DevelopRaw(*bytes, request, d) || d.width == 0 || d.height == 0)
        return PDC_ERR_BAD_FILE;
    // Taken from the development, while Update sizes the caller's buffer from the image type. The
    // two have to agree, or the rows written here would not fit the reported size.
    uint32_t bpc = d.bytesPerComponent;
    uint32_t outW, outH, x0 = 0, y0 = 0;
    double scaleX = 1, scaleY = 1;
    // The thumbnail shows the whole picture and ignores the output window; x0 and y0 stay 0.
    if (thumb) {
        outW = kThumbWidth;
        outH = ThumbHeight(e);
        scaleX = double(d.width) / outW;
        scaleY = double(d.height) / outH;
    } else {
        outW = OutWidth(e);
        outH = OutHeight(e);
        // Source pixels per output pixel. A record 3000 wide at subSample 2 should give 1500
        // columns; a development of 1504 makes fx about 1.0027, which spreads the small difference
        // over the width.
        double fx = double(d.width) / (double(e.info.width) / e.subSample);
        double fy = double(d.height) / (double(e.info.height) / e.subSample);
        // The window's corner is first brought to output pixels, then to source pixels. A left
        // edge of 101 at subSample 2 is 50 by whole-number division, and then 50 * fx.
        x0 = uint32_t(e.window.left / e.subSample * fx);
        y0 = uint32_t(e.window.top / e.subSample * fy);
        scaleX = fx;
        scaleY = fy;
    }
    // `dst` must hold outH rows of this length; nothing here checks its size.
    size_t row = size_t(outW) * 3 * bpc + e.pad;
    for (uint32_t y = 0; y < outH; ++y) {
        uint8_t* out = dst + y * row;
        // Box average over the source pixels each output pixel covers (one when sizes match).
        uint32_t sy0 = std::min(d.height - 1, y0 + uint32_t(y * scaleY));
        // Each box ends where the next one starts, so no source row is skipped or counted twice
        // when shrinking. The clamp keeps at least one row when the scale is below 1 and stops at
        // the last row of the source.
        uint32_t sy1 = std::clamp(y0 + uint32_t((y + 1) * scaleY), sy0 + 1, d.height);
        for (uint32_t x = 0; x < outW; ++x) {
            // For a development 1504 wide the thumbnail's scaleX is 9.4: output pixel 0 averages
            // columns 0 to 8, pixel 1 columns 9 to 17, and pixel 2 columns 18 to 27.
            uint32_t sx0 = std::min(d.width - 1, x0 + uint32_t(x * scaleX));
            uint32_t sx1 = std::clamp(x0 + uint32_t((x + 1) * scaleX), sx0 + 1, d.width);
            double sum[3] = {0, 0, 0};
            for (uint32_t sy = sy0; sy < sy1; ++sy)
                for (uint32_t sx = sx0; sx < sx1; ++sx) {
                    size_t at = (size_t(sy) * d.width + sx) * 3;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += bpc == 2
                                      ? reinterpret_cast<const uint16_t*>(d.pixels.data())[at + c]
                                      : d.pixels[at + c];
                }
            double n = double(sy1 - sy0) * (sx1 - sx0);
            for (int c = 0; c < 3; ++c) {
                // The development is in red, green, blue order and the output is reversed by
                // reading channel 2 - c. An average cannot exceed the largest value averaged, so
                // it fits the narrower type it is cast to below.
                uint32_t v = uint32_t(std::lround(sum[2 - c] / n));  // blue first
                if (bpc == 2) {
                    uint16_t w = uint16_t(v);
                    // Copied bytewise because the address may be odd: with 16-bit components and
                    // an odd pad, every second row starts on an odd offset.
                    std::memcpy(out + (size_t(x) * 3 + c) * 2, &w, 2);
                } else {
                    out[size_t(x) * 3 + c] = uint8_t(v);
                }
            }
        }
        // The padding is cleared so that the caller's buffer holds no leftovers between rows.
        std::memset(out + size_t(outW) * 3 * bpc, 0, e.pad);
    }
    return PDC_OK;
}

// Runs an entry point on an open image: a faulted call answers its fault, a record that is not
// open says so; only then does `body` do the entry point's own work, under the call's lock.
template <class Body>
PdcStatus OnImage(const char* name, std::initializer_list<uint64_t> args, const PdcImage* image,
                  Body body) {
    // The Call lives until `body` returns, so its lock covers the lookup and the body. A body that
    // unlocks early must first copy what it needs from the entry, because another call may change
    // or close the image from then on.
    Call call(name, args);
    if (call.Failed())
        return call.status();
    ImageEntry* e = W().Image(image);
    if (!e)
        return PDC_ERR_NOT_OPEN;
    return body(call, *e);
}

}  // namespace

PDC_EXPORT PdcStatus DCOpenImage(PdcSource* source, int32_t index, const char* name,
                                 PdcImage* image) try {
    Call call("DCOpenImage", {Arg(source), Arg(index), Arg(name), Arg(image)});
    if (call.Failed())
        return call.status();
    World& w = W();
    SourceEntry* s = w.Source(source);
    if (!s)
        return PDC_ERR_NOT_OPEN;
    if (!image)
        return PDC_ERR_BAD_PARAMETER;
    // Built locally and stored only once everything has succeeded. Until then a failed open adds
    // nothing to the World and leaves the caller's record untouched.
    ImageEntry e;
    std::string shortName;
    // Remembered for the check after the lock is taken again: the caller's record could by then
    // have been closed and opened as another source.
    const uint32_t sourceHandle = source->handle;
    if (s->camera < 0) {
        // By name in a folder on disk; the name names a file of that folder only.
        if (!name || !*name || std::strchr(name, '/'))
            return PDC_ERR_BAD_PARAMETER;
        // Opened and parsed without the lock, so that other images open and develop meanwhile;
        // the source is looked up again after. Only the facts are read now: the picture's
        // bytes wait for a development (ImageRaw).
        const std::string path = s->path + "/" + name;
        // The path was copied out beforehand because the source entry may disappear once the lock
        // is released. Between here and the relock, only locals and the caller's own arguments may
        // be used.
        call.lock().unlock();
        std::optional<rawkit::RawFile> file;
        // An exception from opening the file leaves `file` empty, which is answered as
        // PDC_ERR_NOT_FOUND once the lock is held again. Catching it here keeps it from skipping
        // the relock.
        try {
            file.emplace(path);
        } catch (const rawkit::Error&) {
        }
        const bool read = file.has_value();
        const bool parsed = read && ReadRawInfo(*file, e.info);
        call.lock().lock();
        // The old pointer must not be used after the unlocked stretch, so the source is looked up
        // afresh. A source closed meanwhile takes precedence over whatever the file itself turned
        // out to be.
        s = w.Source(source);
        if (!s || source->handle != sourceHandle)
            return PDC_ERR_NOT_OPEN;
        if (!read)
            return PDC_ERR_NOT_FOUND;
        if (!parsed)
            return PDC_ERR_BAD_FILE;
        e.raw = std::make_shared<ImageRaw>(std::move(*file));
        shortName = name;
        // Files on disk are opened by name, so whatever index was passed is replaced by -1 in the
        // record.
        index = -1;
    } else {
        // Pictures on a camera are chosen by index and `name` is ignored. Their bytes are already
        // in memory, so the lock is kept throughout.
        Camera* c = w.CameraAt(s->camera);
        if (!c || c->unplugged)
            return PDC_SBP2_AGENT_STATE_DEAD;
        std::vector<Bytes>* store = w.Store(*s);
        if (!store)
            return PDC_PSLR_NO_CARD;
        if (index < 0 || size_t(index) >= store->size())
            return PDC_ERR_NOT_FOUND;
        const Bytes& bytes = (*store)[size_t(index)];
        e.raw = std::make_shared<ImageRaw>(bytes);
        // The name is made up from the position: index 5 becomes DCS1005.TIF.
        shortName = "DCS" + std::to_string(1000 + index) + ".TIF";
        if (!ReadRawInfo(*bytes, e.info))
            return PDC_ERR_BAD_FILE;
    }
    e.model = e.info.model;
    e.serialNumber = e.info.serialNumber;
    // Starts as the whole picture. The window's fields are 16 bits wide, so a side longer than
    // 65535 is cut to that instead of wrapping round to a small number.
    e.window = {0, 0, uint16_t(std::min<uint32_t>(e.info.width, 0xFFFF)),
                uint16_t(std::min<uint32_t>(e.info.height, 0xFFFF))};
    uint32_t handle = w.nextHandle++;
    // `e` is moved from here on, so everything below reads `stored`.
    ImageEntry& stored = w.images[handle] = std::move(e);
    std::memset(image, 0, sizeof *image);
    image->handle = handle;
    image->sourceHandle = source->handle;
    image->index = index;
    CopyText(image->fileName, sizeof image->fileName, shortName);
    // These pointers lead into the stored entry's strings and are valid only while the image is
    // open. The strings must not be changed while the entry exists.
    image->model = stored.model.c_str();
    image->serialNumber = stored.serialNumber.c_str();
    const std::tm& t = stored.info.captured;
    uint16_t date[6] = {uint16_t(t.tm_sec),  uint16_t(t.tm_min), uint16_t(t.tm_hour + 1),
                        uint16_t(t.tm_mday), uint16_t(t.tm_mon), uint16_t(t.tm_year)};
    std::memcpy(image->date, date, sizeof date);
    image->channels = 3;
    image->width = stored.info.width;
    image->height = stored.info.height;
    // Fills in the settings and sizes from the entry's defaults, so the caller can allocate
    // buffers straight after opening.
    Update(image, stored);
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCloseImage(PdcImage* image) try {
    Call call("DCCloseImage", {Arg(image)});
    if (call.Failed())
        return call.status();
    if (!W().Image(image))
        return PDC_ERR_NOT_OPEN;
    // A development already running is not disturbed: it works on its own copy of the entry, which
    // shares ownership of the raw. The strings behind `model` and `serialNumber` go with the
    // entry, so the record's pointers are cleared below.
    W().images.erase(image->handle);
    image->handle = 0;
    image->model = nullptr;
    image->serialNumber = nullptr;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetImageType(PdcImage* image, uint32_t type) try {
    return OnImage("DCSetImageType", {Arg(image), type}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!KnownType(type))
                           return PDC_ERR_BAD_PARAMETER;
                       // Changing between 8 and 16 bits changes the row length, so buffers sized
                       // before this call no longer match the record.
                       e.type = type;
                       Update(image, e);
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetImageType(PdcImage* image, uint32_t* type) try {
    return OnImage("DCGetImageType", {Arg(image), Arg(type)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!type)
                           return PDC_ERR_BAD_PARAMETER;
                       *type = e.type;
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetRotateType(PdcImage* image, uint32_t rotation) try {
    return OnImage(
        "DCSetRotateType", {Arg(image), rotation}, image, [&](Call&, ImageEntry& e) -> PdcStatus {
            if (rotation != 0)
                return PDC_ERR_BAD_PARAMETER;  // pictures are developed as the sensor saw them
            e.rotation = rotation;
            Update(image, e);
            return PDC_OK;
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetRotateType(PdcImage* image, uint32_t* rotation) try {
    return OnImage("DCGetRotateType", {Arg(image), Arg(rotation)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!rotation)
                           return PDC_ERR_BAD_PARAMETER;
                       *rotation = e.rotation;
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetSubSample(PdcImage* image, uint32_t factor) try {
    return OnImage("DCSetSubSample", {Arg(image), factor}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       // DevelopInto asks for a half-size development at 2. The output window
                       // stays in full-size pixels either way, so it need not be set again.
                       if (factor != 1 && factor != 2)
                           return PDC_ERR_BAD_PARAMETER;
                       e.subSample = factor;
                       Update(image, e);
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetSubSample(PdcImage* image, uint32_t* factor) try {
    return OnImage("DCGetSubSample", {Arg(image), Arg(factor)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!factor)
                           return PDC_ERR_BAD_PARAMETER;
                       *factor = e.subSample;
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetImagePadBytes(PdcImage* image, uint8_t pad) try {
    return OnImage("DCSetImagePadBytes", {Arg(image), pad}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       // Any value of the byte is accepted, 0 meaning packed rows. The pad applies
                       // to the thumbnail's rows as well as the picture's.
                       e.pad = pad;
                       Update(image, e);
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetImagePadBytes(PdcImage* image, uint8_t* pad) try {
    return OnImage("DCGetImagePadBytes", {Arg(image), Arg(pad)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!pad)
                           return PDC_ERR_BAD_PARAMETER;
                       *pad = uint8_t(e.pad);
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetOutputWindow(PdcImage* image, const PdcWindow16* window) try {
    return OnImage("DCSetOutputWindow", {Arg(image), Arg(window)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       // Right and bottom are exclusive, so they may equal the width and height.
                       // Empty and reversed windows are refused because OutWidth and OutHeight
                       // subtract without checking.
                       if (!window || window->left >= window->right ||
                           window->top >= window->bottom || window->right > e.info.width ||
                           window->bottom > e.info.height)
                           return PDC_ERR_BAD_PARAMETER;
                       e.window = *window;
                       Update(image, e);
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetOutputWindow(PdcImage* image, PdcWindow16* window) try {
    return OnImage("DCGetOutputWindow", {Arg(image), Arg(window)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!window)
                           return PDC_ERR_BAD_PARAMETER;
                       *window = e.window;
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetThumbnail(PdcImage* image, void* buffer) try {
    return OnImage("DCGetThumbnail", {Arg(image), Arg(buffer)}, image,
                   [&](Call& call, ImageEntry& e) -> PdcStatus {
                       // No size is passed in, so the caller must provide at least the record's
                       // thumbBytes as they stand after the last setting.
                       if (!buffer)
                           return PDC_ERR_BAD_PARAMETER;
                       // Developed without the lock: other calls go on meanwhile.
                       ImageEntry copy = e;
                       call.lock().unlock();
                       return DevelopInto(copy, true, static_cast<uint8_t*>(buffer));
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetImage(PdcImage* image, const PdcBuffer* buffer,
                                PdcProgressProc progress) try {
    return OnImage("DCGetImage", {Arg(image), Arg(buffer), Arg(progress)}, image,
                   [&](Call& call, ImageEntry& e) -> PdcStatus {
                       // The needed size is the one Update last wrote to the record; a buffer
                       // allocated before a later change of type, window, subsampling or padding
                       // may be refused here.
                       if (!buffer || !buffer->data || buffer->size < image->imageBytes)
                           return PDC_ERR_BAD_PARAMETER;
                       // The copy fixes the settings for this development, so a setter called
                       // meanwhile affects only the next one. The total is read before unlocking
                       // for the same reason.
                       ImageEntry copy = e;
                       uint32_t total = image->imageBytes;
                       call.lock().unlock();
                       PdcStatus status =
                           DevelopInto(copy, false, static_cast<uint8_t*>(buffer->data));
                       // Progress is reported once, when the picture is complete, and not at all
                       // on failure. The lock is already released at this point.
                       if (status == PDC_OK && progress)
                           progress(total, total, nullptr);
                       return status;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetWhiteBalance(PdcImage* image, uint32_t mode,
                                       const PdcWhiteBalance* custom) try {
    return OnImage("DCSetWhiteBalance", {Arg(image), mode, Arg(custom)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (mode > PDC_WB_AUTO || mode == 4)
                           return PDC_ERR_BAD_PARAMETER;
                       e.wbMode = mode;
                       // Passing no custom values switches back from custom multipliers to the
                       // given mode.
                       e.wbCustom = custom != nullptr;
                       if (custom) {
                           if (custom->red <= 0 || custom->green <= 0 || custom->blue <= 0)
                               return PDC_ERR_BAD_PARAMETER;
                           // Full scale is 65535, so 32767, the largest value DCGetWhiteBalance
                           // gives out, becomes about 0.5. The proportions between the channels
                           // are kept.
                           e.custom[0] = custom->red / 65535.0f;
                           e.custom[1] = custom->green / 65535.0f;
                           e.custom[2] = custom->blue / 65535.0f;
                       }
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetWhiteBalance(PdcImage* image, uint32_t* mode,
                                       PdcWhiteBalance* custom) try {
    return OnImage("DCGetWhiteBalance", {Arg(image), Arg(mode), Arg(custom)}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (!mode)
                           return PDC_ERR_BAD_PARAMETER;
                       *mode = e.wbMode;
                       if (custom) {
                           float m[3];
                           // Reports the multipliers in effect, scaled so that the largest becomes
                           // 32767. Nothing is measured here: for PDC_WB_AUTO without custom
                           // values, these are the as-shot multipliers.
                           Multipliers(e, m);
                           float top = std::max({m[0], m[1], m[2]});
                           custom->red = int16_t(32767 * m[0] / top);
                           custom->green = int16_t(32767 * m[1] / top);
                           custom->blue = int16_t(32767 * m[2] / top);
                           custom->reserved = 0;
                       }
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCalculateWhiteBalance(PdcImage* image, const PdcRegion* region,
                                             PdcWhiteBalance* result) try {
    // The region is recorded by its fields: tests check the window the binding chose.
    return OnImage(
        "DCCalculateWhiteBalance",
        {Arg(image), Arg(region ? region->left : -1), Arg(region ? region->top : -1),
         Arg(region ? region->width : -1), Arg(region ? region->height : -1), Arg(result)},
        image, [&](Call& call, ImageEntry& e) -> PdcStatus {
            // Position and size are checked for sign first, since a negative sum would turn into a
            // huge number in the unsigned comparisons that follow.
            if (!region || !result || region->width <= 0 || region->height <= 0 ||
                region->left < 0 || region->top < 0 ||
                uint32_t(region->left + region->width) > e.info.width ||
                uint32_t(region->top + region->height) > e.info.height)
                return PDC_ERR_BAD_PARAMETER;
            // The region is copied along with the entry, and the raw is then developed without the
            // lock. The image's own white balance is neither used nor changed; the caller applies
            // the result with DCSetWhiteBalance if wanted.
            ImageEntry copy = e;
            PdcRegion r = *region;
            call.lock().unlock();
            float m[3];
            if (!NeutralMultipliers(copy, r, m))
                return PDC_ERR_BAD_FILE;
            // Only the ratios matter, so the largest is set to 32767, which just fits int16_t:
            // 2.5, 1.0 and 1.5 become 32767, 13107 and 19660.
            float top = std::max({m[0], m[1], m[2]});
            result->red = int16_t(std::lround(32767.0 * m[0] / top));
            result->green = int16_t(std::lround(32767.0 * m[1] / top));
            result->blue = int16_t(std::lround(32767.0 * m[2] / top));
            result->reserved = 0;
            return PDC_OK;
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetExtension(PdcImage* image, uint32_t id, uint32_t count, uint32_t mode,
                                    uint32_t custom, uint32_t word1, uint32_t word2) try {
    return OnImage("DCSetExtension", {Arg(image), id, count, mode, custom, word1, word2}, image,
                   [&](Call&, ImageEntry& e) -> PdcStatus {
                       if (id != PDC_EXT_WHITE_BALANCE || count != 1)
                           return PDC_ERR_BAD_PARAMETER;
                       // Custom values are accepted only together with PDC_WB_FLASH. All checks
                       // come before the first write to the entry, so a refused call leaves the
                       // white balance as it was.
                       if (mode > PDC_WB_AUTO || mode == 4 || (custom && mode != PDC_WB_FLASH))
                           return PDC_ERR_BAD_PARAMETER;
                       if (custom) {
                           // Red is the low half of word1, green its high half and blue the low
                           // half of word2. A word1 of 0x80004000 gives 16384 for red and 32768
                           // for green, stored as about 0.25 and 0.5.
                           float r = float(word1 & 0xFFFF), g = float(word1 >> 16),
                                 b = float(word2 & 0xFFFF);
                           if (r <= 0 || g <= 0 || b <= 0)
                               return PDC_ERR_BAD_PARAMETER;
                           e.custom[0] = r / 65535.0f;
                           e.custom[1] = g / 65535.0f;
                           e.custom[2] = b / 65535.0f;
                       }
                       e.wbMode = mode;
                       e.wbCustom = custom != 0;
                       return PDC_OK;
                   });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetExtension(PdcImage* image, uint32_t id, void* value) try {
    return OnImage(
        "DCGetExtension", {Arg(image), id, Arg(value)}, image,
        [&](Call&, ImageEntry& e) -> PdcStatus {
            if (!value)
                return PDC_ERR_BAD_PARAMETER;
            const RawInfo& i = e.info;
            // Set by each case that leads past the switch; the exposure and default cases return
            // on their own, so it is never null when read below.
            const std::optional<double>* number = nullptr;
            switch (id) {
                case PDC_EXT_EXPOSURE_TIME:
                    number = &i.exposureTime;
                    break;
                case PDC_EXT_APERTURE:
                    number = &i.aperture;
                    break;
                case PDC_EXT_EXPOSURE_BIAS:
                    number = &i.exposureBias;
                    break;
                case PDC_EXT_FOCAL_LENGTH:
                    number = &i.focalLength;
                    break;
                case PDC_EXT_EXPOSURE: {
                    // The two facts are answered together as two 32-bit words, program first. If
                    // only one is known the other is given as 0; only when both are absent is it
                    // an error.
                    if (!i.exposureProgram && !i.iso)
                        return PDC_ERR_NOT_FOUND;
                    uint32_t words[2] = {i.exposureProgram.value_or(0), i.iso.value_or(0)};
                    std::memcpy(value, words, sizeof words);
                    return PDC_OK;
                }
                default:
                    return PDC_ERR_BAD_PARAMETER;
            }
            if (!number->has_value())
                return PDC_ERR_NOT_FOUND;
            double v = **number;
            // Copied bytewise, so `value` needs no particular alignment. It must have room for
            // eight bytes for each known id, whether a double or the two words above.
            std::memcpy(value, &v, sizeof v);
            return PDC_OK;
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)
