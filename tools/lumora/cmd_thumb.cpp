// lumora thumb FILE OUT.png: a picture's thumbnail as the library hands it over, written
// upright in its true colours.
#include <cstdio>

#include "brx/error.h"
#include "brx/image.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

int RunThumb(Library& lib, const cli::Parsed& args) {
    const std::string& in = args.operands()[0];
    const std::string& out = args.operands()[1];
    if (std::string why = WhyUnreadable(in); !why.empty()) {
        cli::Error("thumb", in + ": " + why);
        return cli::kExitFailed;
    }
    ComPtr<IPicture> picture;
    HRESULT hr = OpenPicture(lib, in, picture);
    if (hr != S_OK) {
        cli::Error("thumb",
                   in + ": the library cannot open it as a picture (" + ResultText(hr) + ")");
        return cli::kExitFailed;
    }
    auto snap = Thumbnail(picture.get(), hr);
    if (!snap) {
        cli::Error("thumb", in + ": no thumbnail (" + ResultText(hr) + ")");
        return cli::kExitFailed;
    }
    try {
        // Handed over as a bottom-up blue-green-red DIB.
        brx::write_png_snap(out.c_str(), *snap, brx::kSnapBGR | brx::kSnapBottomUp);
    } catch (const brx::ErrorX& e) {
        cli::Error("thumb", e.what());
        return cli::kExitFailed;
    }
    std::printf("%s: %d x %d thumbnail\n", out.c_str(), snap->width(), snap->height());
    return cli::kExitOk;
}

const Command thumb{{.name = "thumb",
                     .operands = "FILE OUT.png",
                     .summary = "write a picture's thumbnail as PNG",
                     .description = "Writes the thumbnail the library makes of FILE (the one the\n"
                                    "browser shows) to OUT.png, upright and in its true colours.",
                     .minOperands = 2,
                     .maxOperands = 2},
                    RunThumb};

}  // namespace
}  // namespace lumora::host
