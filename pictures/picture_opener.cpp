#include "pictures/picture_opener.h"

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "brx/path.h"
#include "frame/boundary.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"

namespace lumora {
namespace {

// True when the format is there and opens files of the extension.
bool Matches(const ComPtr<IPictureFormat>& format, const brx::cstring& ext) {
    if (!format)
        return false;
    brx::cstring own;
    if (FAILED(format->GetExtension(StringSink(own))))
        return false;
    return own == ext;
}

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
            auto camera = ComPtr<IPictureFormat>::Adopt(NewCameraJpegFormat());
            if (Matches(camera, ext)) {
                if (SUCCEEDED(camera->OpenFile(path, out)))
                    return S_OK;
                auto plain = ComPtr<IPictureFormat>::Adopt(NewPlainJpegFormat());
                return plain->OpenFile(path, out);
            }
        }
        {
            // The raw kinds the drivers brought (".tif" DCS315, ".dcr" DCS Pro), in the order
            // they were registered; one that cannot work here leaves the file to the generic.
            auto raw = ComPtr<IPictureFormat>::Adopt(NewRegisteredFormat(ext.view()));
            if (Matches(raw, ext))
                return raw->OpenFile(path, out);
        }
        auto generic = ComPtr<IPictureFormat>::Adopt(NewGenericFormat());
        return generic->OpenFile(path, out);
    });
}

IUnknown* NewPictureOpenerObject() {
    return static_cast<IPictureOpener*>(new PictureOpener);
}

}  // namespace lumora
