// ScanFormats: the picture formats a scan opens files with, chosen by the lower-cased
// extension. A format that cannot be set up is left out, and its files are skipped. Each is
// set up when the scan first meets one of its files: a raw kind's set-up loads its driver
// library (several milliseconds in a new process), which a folder without such files should
// not wait for before its first row. Used on the scan's own thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/cstring.h"

namespace lumora {

class ThumbnailStore;

class ScanFormats {
  public:
    // The kinds that decode for their thumbnails (the generic one, the raw kinds' previews)
    // keep them in the store.
    explicit ScanFormats(std::shared_ptr<ThumbnailStore> thumbnails);
    ~ScanFormats();
    ScanFormats(const ScanFormats&) = delete;
    ScanFormats& operator=(const ScanFormats&) = delete;

    // The format for a lower-cased extension ("" and unknown ones: null).
    IPictureFormat* For(std::string_view ext);
    // The same for a file, by its extension.
    IPictureFormat* ForPath(const brx::cstring& path);
    // Whether the format (one For answered) promises that its pictures load on every loader
    // thread; the others load on one.
    bool Concurrent(IPictureFormat* format) const;
    // The same for a picture, by its file's extension.
    bool ConcurrentQ(IPicture* picture);

  private:
    struct Slot {
        ComPtr<IPictureFormat> format;
        bool tried = false;
        bool concurrent = false;
    };
    template <class Create>
    static IPictureFormat* Get(Slot& slot, Create create);

    std::shared_ptr<ThumbnailStore> thumbnails_;
    Slot generic_;
    std::map<std::string, Slot, std::less<>> raw_;  // by extension
};

}  // namespace lumora
