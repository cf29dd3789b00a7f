#include "pictures/picture_opener.h"

#include <lumora/frame/string_sink.h>
#include "brx/path.h"
#include "frame/boundary.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"

namespace lumora {
namespace {

// Releases a format when the step that took it ends.
struct FormatRef {
    explicit FormatRef(IPictureFormat* f) : format(f) {}
    ~FormatRef() {
        if (format)
            format->Release();
    }
    FormatRef(const FormatRef&) = delete;
    FormatRef& operator=(const FormatRef&) = delete;
    bool Matches(const brx::cstring& ext) const {
        if (!format)
            return false;
        brx::cstring own;
        if (FAILED(format->GetExtension(StringSink(own))))
            return false;
        return own == ext;
    }
    IPictureFormat* format;
};

}  // namespace

HRESULT PictureOpener::OpenPicture(const char* path, IPicture** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!path)
        return E_POINTER;
    return Guard("PictureOpener::OpenPicture: ", [&]() -> HRESULT {
        brx::cstring ext = brx::GetFileExt(path);
        ext.MakeLower();
        // ".jpeg" is a JPEG wherever ".jpg" is.
        if (ext == ".jpeg")
            ext = ".jpg";
        {
            FormatRef camera(NewCameraJpegFormat());
            if (camera.Matches(ext)) {
                if (SUCCEEDED(camera.format->OpenFile(path, out)))
                    return S_OK;
                FormatRef plain(NewPlainJpegFormat());
                return plain.format->OpenFile(path, out);
            }
        }
        {
            // The raw kinds the drivers brought (".tif" DCS315, ".dcr" DCS Pro), in the order
            // they were registered; one that cannot work here leaves the file to the generic.
            FormatRef raw(NewRegisteredFormat(ext.view()));
            if (raw.Matches(ext))
                return raw.format->OpenFile(path, out);
        }
        FormatRef generic(NewGenericFormat());
        return generic.format->OpenFile(path, out);
    });
}

IUnknown* NewPictureOpenerObject() {
    return static_cast<IPictureOpener*>(new PictureOpener);
}

}  // namespace lumora
