/*
 * Lays the pictures a series has taken out on one PNG grid, each cell a thumbnail with its angle
 * beneath. Entries that count as taken are gathered first, since their number fixes the sheet's
 * size before anything is drawn. Each file is then opened through the opener, its thumbnail turned
 * into top-down red-green-blue, scaled to the cell and copied in. A file that yields no thumbnail
 * gets a crossed-out cell instead, so one bad picture does not cost the sheet.
 */
#include "tools/series/contact_sheet.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/caller_image_sink.h>
#include "brx/image.h"
#include "brx/resample.h"
#include "tools/series/label_font.h"

namespace lumora::series {
namespace {

// The picture's thumbnail, upright red-green-blue, or null.
std::unique_ptr<brx::Snap> Thumbnail(IPictureOpener* opener, const std::filesystem::path& path) {
    ComPtr<IPicture> picture;
    if (opener->OpenPicture(path.c_str(), picture.Out()) != S_OK || !picture)
        return nullptr;
    SnapImageSink sink;
    ImageDesc d;
    HRESULT hr = picture->GetThumbnail(&d, &sink);
    picture = nullptr;
    if (hr != S_OK || !sink.snap)
        return nullptr;
    // Pictures hand over blue-green-red, bottom row first.
    sink.snap->swapcomp();
    sink.snap->flip();
    // The move has to be spelled out: a member of a local object is not moved from implicitly on
    // return.
    return std::move(sink.snap);
}

// Clips to the sheet, so callers may pass rectangles that reach over its edges.
void Fill(brx::Snap& s, int x0, int y0, int w, int h, const uint8_t rgb[3]) {
    for (int y = std::max(0, y0); y < std::min(s.height(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(s.width(), x0 + w); ++x)
            std::copy(rgb, rgb + 3, s.row(y) + 3 * x);
}

void Cross(brx::Snap& s, int x0, int y0, int w, int h, const uint8_t rgb[3]) {
    // Stepping along the longer side leaves no gaps in the strokes: in a 160 x 120 cell, 160 steps
    // move y by 0.75 each.
    for (int i = 0; i < std::max(w, h); ++i) {
        int x = x0 + i * w / std::max(w, h), y = y0 + i * h / std::max(w, h);
        Fill(s, x, y, 2, 2, rgb);
        Fill(s, x0 + w - 1 - (x - x0), y, 2, 2, rgb);
    }
}

}  // namespace

int WriteContactSheet(IPictureOpener* opener, const SeriesRecord& record,
                      const std::filesystem::path& folder, const std::filesystem::path& out,
                      const ContactSheetLayout& layout) {
    std::vector<const StopRecord*> taken;
    for (const StopRecord& r : record.pictures)
        if (r.taken())
            taken.push_back(&r);
    // Also keeps n at 1 or more, so the column count below, a divisor, cannot become 0 through n.
    if (taken.empty())
        throw std::runtime_error("no picture was taken, so there is no contact sheet");

    const int n = int(taken.size());
    const int columns = std::min(layout.columns, n);
    // Rounds up so that a part-filled last row counts: 10 pictures in 4 columns give 13 / 4 = 3
    // rows.
    const int rows = (n + columns - 1) / columns;
    const int labelHeight = kGlyphHeight * layout.labelScale + layout.margin;
    const int pitchX = layout.cellWidth + layout.margin;
    const int pitchY = layout.cellHeight + labelHeight + layout.margin;
    brx::Snap sheet(layout.margin + columns * pitchX, layout.margin + rows * pitchY, 3);
    static constexpr uint8_t kBackground[3] = {40, 40, 44};
    static constexpr uint8_t kEmpty[3] = {70, 70, 76};
    static constexpr uint8_t kText[3] = {235, 235, 235};
    static constexpr uint8_t kMissing[3] = {200, 60, 60};
    Fill(sheet, 0, 0, sheet.width(), sheet.height(), kBackground);

    int drawn = 0;
    for (int i = 0; i < n; ++i) {
        const int x0 = layout.margin + (i % columns) * pitchX;
        const int y0 = layout.margin + (i / columns) * pitchY;
        std::unique_ptr<brx::Snap> thumb = Thumbnail(opener, folder / taken[i]->file);
        if (thumb && thumb->width() > 0 && thumb->height() > 0) {
            // The smaller ratio keeps both sides within the cell, which the unclipped row copy
            // below relies on. A 160 x 120 thumbnail in a 200 x 200 cell is enlarged by 1.25 to
            // 200 x 150 and starts 25 rows down.
            double scale = std::min(double(layout.cellWidth) / thumb->width(),
                                    double(layout.cellHeight) / thumb->height());
            int w = std::max(1, int(thumb->width() * scale + 0.5));
            int h = std::max(1, int(thumb->height() * scale + 0.5));
            std::unique_ptr<brx::Snap> fit = brx::ResampleSnap(*thumb, w, h);
            const int ox = x0 + (layout.cellWidth - w) / 2, oy = y0 + (layout.cellHeight - h) / 2;
            for (int y = 0; y < h; ++y)
                std::copy(fit->row(y), fit->row(y) + 3 * w, sheet.row(oy + y) + 3 * ox);
            ++drawn;
        } else {
            Fill(sheet, x0, y0, layout.cellWidth, layout.cellHeight, kEmpty);
            Cross(sheet, x0, y0, layout.cellWidth, layout.cellHeight, kMissing);
        }
        char label[32];
        std::snprintf(label, sizeof label, "%.1f\u00b0", taken[i]->angleAsked);
        const int lw = LabelWidth(label, layout.labelScale);
        DrawLabel(sheet, x0 + (layout.cellWidth - lw) / 2,
                  y0 + layout.cellHeight + layout.margin / 2, label, layout.labelScale, kText);
    }
    brx::write_png_snap(out.c_str(), sheet);
    // Crossed-out cells are not counted, so the result can be below the number of pictures taken,
    // even 0.
    return drawn;
}

}  // namespace lumora::series
