// The contact sheet of a series: the thumbnails of the pictures taken, in stop order, each with
// its angle under it, so that a person sees at a glance that the object turned.
#pragma once

#include <filesystem>

#include <lumora/pictures/picture_interfaces.h>
#include "tools/series/series_record.h"

namespace lumora::series {

struct ContactSheetLayout {
    int columns = 4;
    int cellWidth = 192, cellHeight = 128;  // the thumbnail's box; thumbnails keep their shape
    int margin = 8;
    int labelScale = 2;
};

// Writes the sheet as PNG to out (atomically); answers how many thumbnails it holds. A
// picture without a thumbnail keeps its cell, crossed out. Raises brx::ErrorX or
// std::runtime_error when nothing was taken or the file cannot be written.
int WriteContactSheet(IPictureOpener* opener, const SeriesRecord& record,
                      const std::filesystem::path& folder, const std::filesystem::path& out,
                      const ContactSheetLayout& layout = {});

}  // namespace lumora::series
