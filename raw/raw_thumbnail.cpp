/*
 * Settles on one picture for a raw file and remembers how it is turned. The constructor asks the
 * store first; when Stored() is false, Read must succeed before the picture or its upright size is
 * asked for, since those dereference image_. Keep comes last and reuses the constructor's lookup.
 * PreviewThumbnail runs this sequence and turns a brx::ErrorX into an empty result, while direct
 * users of the source get the exception.
 */
#include "raw/raw_thumbnail.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "brx/error.h"
#include "brx/jpeg.h"
#include "frame/boundary.h"
#include "pictures/generic_picture.h"
#include "pictures/orientation.h"
#include "pictures/picture_formats.h"
#include "raw/camera_raw_picture.h"

namespace lumora {
namespace {

// Atomic because sources of different files may read on several threads at once.
std::atomic<uint64_t> gReads{0};

// Packed RGB rows, top row first, as a Snap.
std::unique_ptr<brx::Snap> SnapOf(const uint8_t* rows, int width, int height) {
    auto snap = std::make_unique<brx::Snap>(width, height, 3);
    for (int r = 0; r < height; ++r)
        std::memcpy(snap->row(r), rows + size_t(r) * width * 3, size_t(width) * 3);
    return snap;
}

// The preview decoded no larger than a thumbnail needs (twice its height, in the stored frame).
std::unique_ptr<brx::Snap> DecodePreview(const rawkit::Preview& preview, bool transposed) {
    if (!preview.jpeg)
        return SnapOf(preview.bytes.data(), preview.width, preview.height);
    // The limit applies to the stored side that becomes the upright height: for a transposed
    // preview, its width.
    brx::JpegDecodeOptions options;
    (transposed ? options.minWidth : options.minHeight) = int(2 * kThumbHeight);
    brx::cstring why;
    auto snap = brx::read_jpeg_snap(preview.bytes.data(), preview.bytes.size(), &why, options);
    if (!snap)
        brx::ThrowError("the embedded preview does not decode (" + why.str() + ")");
    return snap;
}

}  // namespace

RawThumbnailSource::RawThumbnailSource(ThumbnailStore* store, const std::string& path,
                                       uint32_t height)
    : store_(store), path_(path) {
    if (!store_)
        return;
    lookup_ = store_->Find(path_.c_str(), height);
    if (lookup_.failed)
        brx::ThrowError("the preview failed before and the file is unchanged");
    // A kept picture without its full size is passed over, so the caller goes on to Read.
    if (lookup_.image && lookup_.fullWidth && lookup_.fullHeight) {
        image_ = std::move(lookup_.image);
        stored_ = true;
    }
}

bool RawThumbnailSource::Read(int flip, bool develop) {
    try {
        ++gReads;
        const std::vector<uint8_t> file = RawKitCall([&] { return rawkit::ReadRawFile(path_); });
        std::optional<rawkit::Preview> preview =
            RawKitCall([&] { return rawkit::ExtractPreview(file, path_); });
        if (preview) {
            // The preview's own flip counts here; the argument is used only for the development
            // below.
            orientation_ = OrientationOfFlip(preview->flip);
            image_ = DecodePreview(*preview, Transposes(orientation_));
            return true;
        }
        if (!develop)
            return false;
        rawkit::DevelopOptions options;
        options.halfSize = true;
        // The development stays in the sensor's frame, so flip is still to be applied; orienting
        // here too would turn it twice.
        options.orient = false;
        const rawkit::Developed d = RawKitCall([&] { return rawkit::Develop(file, options); });
        orientation_ = OrientationOfFlip(flip);
        image_ = SnapOf(d.bytes.data(), d.width, d.height);
        return true;
    } catch (const brx::ErrorX&) {
        // Once this is kept, the constructor throws for the unchanged file instead of reading it
        // again.
        if (lookup_.usable)
            store_->KeepFailure(lookup_);
        throw;
    }
}

uint32_t RawThumbnailSource::uprightWidth() const {
    return uint32_t(Transposes(orientation_) ? image_->height() : image_->width());
}

uint32_t RawThumbnailSource::uprightHeight() const {
    return uint32_t(Transposes(orientation_) ? image_->width() : image_->height());
}

void RawThumbnailSource::Keep(uint32_t fullWidth, uint32_t fullHeight) {
    if (lookup_.usable && !stored_ && image_ && orientation_ == 1)
        store_->Keep(lookup_, *image_, fullWidth, fullHeight);
}

std::vector<uint8_t> PreviewThumbnail(const char* context, ThumbnailStore* store,
                                      const std::string& path, uint32_t W, uint32_t H,
                                      uint32_t fullWidth, uint32_t fullHeight) {
    try {
        RawThumbnailSource source(store, path, H);
        if (!source.Stored() && !source.Read(0, /*develop=*/false))
            return {};
        // A square counts as lying. An upright 1200 x 1600 preview for W x H of 160 x 120 gives
        // false against true, hence empty.
        if ((source.uprightWidth() >= source.uprightHeight()) != (W >= H))
            return {};
        source.Keep(fullWidth, fullHeight);
        // W x H is the shown size; a transposed picture needs it swapped into its stored frame,
        // 120 x 160 becoming 160 x 120.
        const bool transposed = Transposes(source.orientation());
        uint32_t w = transposed ? H : W, h = transposed ? W : H;
        return FitThumbnail(source.image(), w, h, source.orientation());
    } catch (const brx::ErrorX& e) {
        LogBoundaryError(context, e.message().view());
        return {};
    }
}

uint64_t RawThumbnailReads() {
    return gReads.load();
}

}  // namespace lumora
