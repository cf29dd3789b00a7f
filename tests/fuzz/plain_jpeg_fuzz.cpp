// Any bytes through the plain JPEG kind, as the opener hands a ".jpg" file to it when the
// camera kind refuses: open, geometry, thumbnail and image, with the kind's own limits (the
// whole JPEG side range, the thumbnail budget, the decoder's pixel and memory budgets).
#include <cstddef>
#include <cstdint>

#include <lumora/frame/string_sink.h>
#include "fuzz/fuzz_sink.h"
#include "pictures/picture_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IPictureFormat* format = lumora::NewPlainJpegFormat();
    IPicture* picture = nullptr;
    if (format->OpenMemory(data, uint32_t(size), &picture) == S_OK) {
        IPictureFile* file = nullptr;
        if (picture->QueryInterface(IPictureFile::IID, reinterpret_cast<void**>(&file)) == S_OK) {
            brx::cstring text;
            file->GetModel(lumora::StringSink(text));
            file->GetSerialNumber(lumora::StringSink(text));
            uint32_t date = 0;
            file->GetDate(&date);
            file->Release();
        }
        uint32_t geometry[3];
        picture->GetGeometry(geometry);
        lumora::fuzz::Sink sink;
        ImageDesc d;
        picture->GetThumbnail(&d, &sink);
        picture->GetGeometry(geometry);
        picture->GetImage(&d, &sink);
        picture->FreeThumbnail();
        picture->GetThumbnail(&d, &sink);
        picture->Release();
    }
    format->Release();
    return 0;
}
