// Any bytes as a raw file of the camera raw kind, opened by path as the browser opens them:
// facts, the thumbnail from the embedded preview (or the half-size development) and, for
// pictures of a sane size, the developed image.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_sink.h"
#include "raw/camera_raw_picture.h"

namespace {

const std::string& Path() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/camera_raw_fuzz_XXXXXX";
        if (!mkdtemp(t.data()))
            abort();
        return t + "/shot.nef";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    IPictureFormat* format = lumora::NewCameraRawFormat(".nef");
    IPicture* picture = nullptr;
    if (format->OpenFile(Path().c_str(), &picture) == S_OK) {
        lumora::fuzz::Sink thumb;
        ImageDesc d{};
        picture->GetThumbnail(&d, &thumb);
        uint32_t geometry[3] = {};
        if (picture->GetGeometry(geometry) == S_OK &&
            uint64_t(geometry[0]) * geometry[1] <= 4'000'000) {
            lumora::fuzz::Sink image;
            ImageDesc full{};
            picture->GetImage(&full, &image);
        }
        picture->Release();
    }
    format->Release();
    return 0;
}
