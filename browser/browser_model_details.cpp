// BrowserModel's details beyond the four columns (file size, size in pixels, camera) and
// the kind filter of its scans.
#include <sys/stat.h>

#include <cstdio>

#include <lumora/browser/picture_list_interface.h>
#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_details.h>
#include "browser/browser_model.h"
#include "browser/query_interface.h"

namespace lumora {

namespace {

// Decimal units, as file managers and cameras' cards count: "812 B", "24.5 kB", "2.4 MB".
brx::cstring FileSizeText(uint64_t bytes) {
    static constexpr const char* units[] = {"kB", "MB", "GB", "TB"};
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = double(bytes) / 1000;
    size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

int32_t BrowserModel::RowsLoaded() {
    int32_t loaded = 0;
    for (int32_t row = 0, count = ItemCount(); row < count; ++row) {
        if (ItemState(row, kStateThumbnailLoaded) == 1) {
            ++loaded;
            continue;
        }
        CriticalSectionLock hold(lock_);
        if (ComPtr<IPicture> picture = PictureAt(row))
            loaded += ThumbnailDroppedQ(picture.get());
    }
    return loaded;
}

brx::cstring BrowserModel::DetailText(int32_t index, int32_t detail) {
    CriticalSectionLock hold(lock_);
    if (!list_)
        return {};
    WaitForRows({index}, Reads::AllButThumbnail);
    brx::cstring text;
    switch (detail) {
        case kDetailFileSize: {
            // The size as the folder lists it: a stat of the path, the file is not opened.
            struct stat st {};
            if (FAILED(list_->GetPath(index, StringSink(text))) || stat(text.c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                return {};
            return FileSizeText(uint64_t(st.st_size));
        }
        case kDetailPixels: {
            ComPtr<IPicture> picture = PictureAt(index);
            uint32_t geometry[3] = {0, 0, 0};
            // Known once the picture was read for its row; nothing before.
            if (!picture || FAILED(picture->GetGeometry(geometry)) || geometry[0] == 0 ||
                geometry[1] == 0)
                return {};
            char size[48];
            std::snprintf(size, sizeof size, "%u \u00d7 %u", geometry[0], geometry[1]);
            return size;
        }
        case kDetailCamera:
            if (SUCCEEDED(list_->GetModel(index, StringSink(text))))
                return text;
            return {};
        default:
            return {};
    }
}

uint32_t BrowserModel::ItemOrientation(int32_t index) {
    CriticalSectionLock hold(lock_);
    WaitForRows({index}, Reads::AllButThumbnail);
    ComPtr<IPicture> picture = PictureAt(index);
    uint32_t orientation = 1;
    if (ComPtr<IPictureDetails> details = Query<IPictureDetails>(picture.get()))
        if (FAILED(details->GetOrientation(&orientation)) || orientation < 1 || orientation > 8)
            orientation = 1;
    return orientation;
}

void BrowserModel::SetKindFilter(KindFilter filter) {
    CriticalSectionLock hold(lock_);
    kinds_ = filter;
}

KindFilter BrowserModel::GetKindFilter() {
    CriticalSectionLock hold(lock_);
    return kinds_;
}

}  // namespace lumora
