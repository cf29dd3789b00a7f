/*
 * Asks a picture object for its thumbnail or full image through an image sink, and rearranges the
 * resulting pixels for display. Thumbnail and FullImage deliver rows bottom first, whereas
 * Upright's arithmetic counts rows from the top, so TopDown has to run before Upright. Orientation
 * supplies the number that Upright expects.
 */
#include "tools/lumora/pictures_host.h"

#include <algorithm>

#include <lumora/frame/string_sink.h>
#include <lumora/pictures/caller_image_sink.h>
#include <lumora/pictures/picture_details.h>

namespace lumora::host {

HRESULT OpenPicture(Library& lib, const std::string& path, ComPtr<IPicture>& out) {
    ComPtr<IPictureOpener> opener;
    opener.Attach(lib.Create<IPictureOpener>());
    return opener->OpenPicture(path.c_str(), out.Out());
}

std::unique_ptr<brx::Snap> Thumbnail(IPicture* picture, HRESULT& hr) {
    SnapImageSink sink;
    ImageDesc d;
    hr = picture->GetThumbnail(&d, &sink);
    // Another success code, such as S_FALSE, also gives null here, so callers should test the
    // pointer or compare hr with S_OK.
    if (hr != S_OK)
        return nullptr;
    return std::move(sink.snap);
}

std::unique_ptr<brx::Snap> FullImage(IPicture* picture, HRESULT& hr) {
    SnapImageSink sink;
    ImageDesc d;
    hr = picture->GetImage(&d, &sink);
    if (hr != S_OK)
        return nullptr;
    return std::move(sink.snap);
}

uint32_t Orientation(IPicture* picture) {
    ComPtr<IPictureDetails> details;
    uint32_t o = 1;
    if (picture->QueryInterface(IPictureDetails::IID, details.OutVoid()) == S_OK && details)
        details->GetOrientation(&o);
    // A picture without details keeps the initial 1, and a stored value such as 0 or 9 also
    // becomes 1, so Upright can rely on 1..8.
    return o >= 1 && o <= 8 ? o : 1;
}

std::unique_ptr<brx::Snap> Upright(const brx::Snap& in, uint32_t orientation) {
    const int w = in.width(), h = in.height(), c = in.channels();
    // Orientations 5 to 8 swap the sides: 800x600 stored becomes 600x800.
    const bool quarter = orientation >= 5;
    auto out = std::make_unique<brx::Snap>(quarter ? h : w, quarter ? w : h, c);
    for (int y = 0; y < out->height(); ++y) {
        for (int x = 0; x < out->width(); ++x) {
            int sx = x, sy = y;  // the stored pixel shown at (x, y)
            // For orientation 6 with w = 4, h = 3, output (2, 0) reads stored (0, 0): the top left
            // corner moves to the top right.
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                case 6:
                    sx = y, sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y, sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y, sy = x;
                    break;
                default:
                    break;
            }
            std::copy_n(in.row(sy) + size_t(sx) * c, c, out->row(y) + size_t(x) * c);
        }
    }
    return out;
}

std::unique_ptr<brx::Snap> TopDown(const brx::Snap& in) {
    auto out = std::make_unique<brx::Snap>(in.width(), in.height(), in.channels());
    // With three rows, the output takes stored rows 2, 1, 0.
    for (int y = 0; y < in.height(); ++y)
        std::copy_n(in.row(in.height() - 1 - y), size_t(in.width()) * in.channels(), out->row(y));
    return out;
}

}  // namespace lumora::host
