// lumora thumb FILE OUT [--size N]: a picture's thumbnail as the library hands it over,
// written upright in its true colours, as PNG or JPEG by OUT's extension.
#include <algorithm>
#include <cstdio>

#include "brx/error.h"
#include "brx/image.h"
#include "brx/jpeg.h"
#include "brx/path.h"
#include "brx/resample.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

enum class Format { kPng, kJpeg };

// The format OUT's extension names; a usage error for any other.
Format FormatOf(const std::string& out) {
    brx::cstring ext = brx::GetFileExt(out);
    ext.MakeLower();
    if (ext == ".png")
        return Format::kPng;
    if (ext == ".jpg" || ext == ".jpeg")
        return Format::kJpeg;
    throw cli::UsageError("'" + out + "': write a .png or a .jpg file");
}

// The picture at `size` pixels on its longer side, upright: from the library's thumbnail
// when that is large enough, else from the full image.
std::unique_ptr<brx::Snap> Sized(IPicture* picture, std::unique_ptr<brx::Snap> thumb, int size,
                                 HRESULT& hr) {
    std::unique_ptr<brx::Snap> source = TopDown(*thumb);
    if (size > std::max(thumb->width(), thumb->height())) {
        if (auto image = FullImage(picture, hr))
            source = Upright(*TopDown(*image), Orientation(picture));
    }
    const double scale = double(size) / std::max(source->width(), source->height());
    const int w = std::max(1, int(source->width() * scale + 0.5));
    const int h = std::max(1, int(source->height() * scale + 0.5));
    return brx::ResampleSnap(*source, w, h);
}

int RunThumb(Library& lib, const cli::Parsed& args) {
    const std::string& in = args.operands()[0];
    const std::string& out = args.operands()[1];
    const Format format = FormatOf(out);
    int size = 0;
    if (const std::string* v = args.Value("size")) {
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        if (v->empty() || *end || n < 1 || n > 16384)
            throw cli::UsageError("--size needs a whole number of pixels from 1 to 16384");
        size = int(n);
    }
    if (std::string why = WhyUnreadable(in); !why.empty()) {
        cli::Error("thumb", in + ": " + why);
        return cli::kExitFailed;
    }
    ComPtr<IPicture> picture;
    HRESULT hr = OpenPicture(lib, in, picture);
    if (hr != S_OK) {
        cli::Error("thumb", in + ": the library cannot open it as a picture: " + ResultText(hr));
        return cli::kExitFailed;
    }
    auto snap = Thumbnail(picture.get(), hr);
    if (!snap) {
        cli::Error("thumb", in + ": no thumbnail: " + ResultText(hr));
        return cli::kExitFailed;
    }
    // Handed over as a bottom-up blue-green-red DIB; a sized one is made top-down.
    unsigned layout = brx::kSnapBGR | brx::kSnapBottomUp;
    if (size > 0) {
        snap = Sized(picture.get(), std::move(snap), size, hr);
        layout = brx::kSnapBGR;
    }
    try {
        if (format == Format::kPng)
            brx::write_png_snap(out.c_str(), *snap, layout);
        else
            brx::write_jpeg_snap(out.c_str(), *snap, 90, layout);
    } catch (const brx::ErrorX& e) {
        cli::Error("thumb", e.what());
        return cli::kExitFailed;
    }
    std::printf("%s: %d x %d thumbnail\n", out.c_str(), snap->width(), snap->height());
    return cli::kExitOk;
}

const Command thumb{
    {.name = "thumb",
     .operands = "FILE OUT.png|OUT.jpg",
     .summary = "write a picture's thumbnail as PNG or JPEG",
     .description = "Writes the thumbnail the library makes of FILE (the one the browser\n"
                    "shows) to OUT, upright and in its true colours: PNG for OUT.png, JPEG\n"
                    "for OUT.jpg or OUT.jpeg; any other name is refused. --size N makes it\n"
                    "N pixels on its longer side (from the full picture when the library's\n"
                    "thumbnail is smaller).",
     .options = {{"size", 's', "N", "the longer side in pixels (default: the library's size)"}},
     .minOperands = 2,
     .maxOperands = 2},
    RunThumb};

}  // namespace
}  // namespace lumora::host
