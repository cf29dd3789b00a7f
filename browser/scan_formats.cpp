/*
 * Picks a picture format by file extension and sets each one up at most once, on first use. For
 * finds the slot, Get fills it and notes whether the format can load on several threads, and
 * Concurrent later reads that note back. The pointers handed out are borrowed and last as long as
 * this object.
 */
#include "browser/scan_formats.h"

#include <lumora/frame/string_sink.h>
#include "browser/query_interface.h"
#include "brx/cstring.h"
#include "brx/path.h"
#include "pictures/concurrent_loading.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"
#include "pictures/thumbnail_store.h"

namespace lumora {

namespace {

// The interface serves as a mere marker here; a null format promises nothing.
bool Promises(IPictureFormat* format) {
    return Query<IConcurrentLoading>(format) != nullptr;
}

}  // namespace

ScanFormats::ScanFormats(std::shared_ptr<ThumbnailStore> thumbnails)
    : thumbnails_(std::move(thumbnails)) {}

ScanFormats::~ScanFormats() = default;

template <class Create>
IPictureFormat* ScanFormats::Get(Slot& slot, Create create) {
    if (!slot.tried) {
        // Set before the attempt, so a failed set-up is remembered and not repeated for every
        // further file.
        slot.tried = true;
        try {
            slot.format.Attach(create());
        } catch (...) {
            slot.format = nullptr;
        }
        slot.concurrent = Promises(slot.format.get());
    }
    return slot.format.get();
}

IPictureFormat* ScanFormats::For(std::string_view ext) {
    // A raw kind that a driver registered (".tif", ".dcr") keeps its files to itself: where
    // it cannot work, they are skipped rather than read as generic pictures.
    if (HasRegisteredFormat(ext)) {
        auto slot = raw_.try_emplace(std::string(ext)).first;
        return Get(slot->second, [&] { return NewRegisteredFormat(ext, thumbnails_); });
    }
    // These extensions share one slot: a ".bmp" after a ".jpg" gets the same format object.
    if (ext == ".jpg" || ext == ".bmp" || ext == ".tga" || ext == ".jpeg")
        return Get(generic_, [this] { return NewGenericFormat(thumbnails_); });
    return nullptr;
}

bool ScanFormats::Concurrent(IPictureFormat* format) const {
    if (!format)
        return false;
    if (generic_.format == format)
        return generic_.concurrent;
    for (const auto& [ext, s] : raw_)
        if (s.format == format)
            return s.concurrent;
    return false;
}

// Not const, since looking up the path may set up a format.
bool ScanFormats::ConcurrentQ(IPicture* picture) {
    brx::cstring path;
    ComPtr<IPictureFile> file = Query<IPictureFile>(picture);
    if (!file)
        return false;
    file->GetPath(StringSink(path));
    return Concurrent(ForPath(path));
}

IPictureFormat* ScanFormats::ForPath(const brx::cstring& path) {
    brx::cstring ext = brx::GetFileExt(path);
    ext.MakeLower();
    return For(ext.view());
}

}  // namespace lumora
