// lumora thumb FILE OUT.png: a picture's thumbnail as the library hands it over, written
// upright in its true colours.
#include <cstdio>

#include "brx/error.h"
#include "brx/image.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

int RunThumb(Library& lib, const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lumora thumb FILE OUT.png\n");
        return 2;
    }
    Held<IPicture> picture;
    HRESULT hr = OpenPicture(lib, args[0], picture);
    if (hr != S_OK) {
        std::fprintf(stderr, "%s: not opened (%s)\n", args[0].c_str(), ResultText(hr).c_str());
        return 1;
    }
    auto snap = Thumbnail(picture.p, hr);
    if (!snap) {
        std::fprintf(stderr, "%s: no thumbnail (%s)\n", args[0].c_str(), ResultText(hr).c_str());
        return 1;
    }
    try {
        // Handed over as a bottom-up blue-green-red DIB.
        brx::write_png_snap(args[1].c_str(), *snap, brx::kSnapBGR | brx::kSnapBottomUp);
    } catch (const brx::ErrorX& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s: %d x %d thumbnail\n", args[1].c_str(), snap->width(), snap->height());
    return 0;
}

const Command thumb{"thumb", "FILE OUT.png", "write a picture's thumbnail as PNG", RunThumb};

}  // namespace
}  // namespace lumora::host
