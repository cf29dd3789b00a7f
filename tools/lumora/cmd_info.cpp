// lumora info FILE...: what the library makes of each picture file.
#include <cstdio>

#include "tools/lumora/exposure_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

int RunInfo(Library& lib, const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: lumora info FILE...\n");
        return 2;
    }
    int status = 0;
    for (const std::string& path : args) {
        Held<IPicture> picture;
        HRESULT hr = OpenPicture(lib, path, picture);
        if (hr != S_OK) {
            std::printf("%s: not opened (%s)\n", path.c_str(), ResultText(hr).c_str());
            status = 1;
            continue;
        }
        PictureFacts f = ReadFacts(picture.p, path);
        std::printf("%s\n  kind:     %s\n  size:     %u x %u, %u channel%s\n", path.c_str(),
                    f.kind.c_str(), f.width, f.height, f.channels, f.channels == 1 ? "" : "s");
        std::printf("  model:    %s\n  serial:   %s\n  date:     %s\n",
                    f.model.empty() ? "-" : f.model.c_str(),
                    f.serial.empty() ? "-" : f.serial.c_str(), DateText(f.date).c_str());
        std::string capture = ExposureText(picture.p);
        if (!capture.empty())
            std::printf("  capture:  %s\n", capture.c_str());
    }
    return status;
}

const Command info{"info", "FILE...", "kind, size, camera and date of picture files", RunInfo};

}  // namespace
}  // namespace lumora::host
