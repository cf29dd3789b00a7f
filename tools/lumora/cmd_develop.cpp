// lumora develop FILE OUT.png [--wb NAME] [--type NAME]: a raw picture developed through the
// library at a white balance and an image type, written as PNG.
#include <cctype>
#include <cstdio>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "brx/image.h"
#include "tools/lumora/develop_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

// Brings names to one form for comparison by dropping spaces, hyphens and underscores and lowering
// the case: "As Shot", "as-shot" and "AS_SHOT" all become "asshot".
std::string Folded(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_')
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Sets the setting to the value whose name matches; lists the names when none does.
template <class Setting>
int Choose(IPicture* picture, const char* what, const std::string& name) {
    // No name means the option was not given: the picture keeps its own setting, and it need not
    // even have one.
    if (name.empty())
        return 0;
    ComPtr<Setting> setting;
    if (picture->QueryInterface(Setting::IID, setting.OutVoid()) != S_OK) {
        std::fprintf(stderr, "lumora: the picture has no %s setting (not a raw picture)\n", what);
        return 1;
    }
    ChoiceList* choices = ChoicesOf(setting.get());
    // "As shot" is the white balance that changes nothing of the camera's: the value None.
    std::string wanted = Folded(name);
    // Compared after folding, so every spelling of "as shot" is caught. It applies to whichever
    // setting is being chosen, not to the white balance alone.
    if (wanted == "asshot")
        wanted = "none";
    int32_t count = 0;
    choices->GetCount(&count);
    std::string names;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        choices->GetValueAt(i, &value);
        brx::cstring text;
        choices->GetValueName(value, StringSink(text));
        // Both sides are folded, and the first match is set and ends the search. The names
        // gathered so far are needed only for the message when nothing matches.
        if (Folded(text.str()) == wanted) {
            choices->SetValue(value);
            return 0;
        }
        names += (names.empty() ? "" : ", ") + text.str();
    }
    std::fprintf(stderr, "lumora: no %s named '%s' (choose one of: %s)\n", what, name.c_str(),
                 names.c_str());
    // An unknown name gives 2, like the usage errors in RunDevelop; a picture without the setting
    // gives 1.
    return 2;
}

int RunDevelop(Library& lib, const Args& args) {
    std::vector<std::string> files;
    DevelopRequest request;
    for (size_t i = 0; i < args.size(); ++i) {
        bool bad = false;
        // TakeDevelopOption moves i on to the option's value, and the loop's own ++i then steps
        // past it. It also returns true for an option without a value, so bad has to be checked
        // before going on.
        if (TakeDevelopOption(args, i, request, bad)) {
            if (bad)
                return 2;
            continue;
        }
        // A lone "-" is not taken for an option and counts as a file name.
        if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "lumora develop: unknown option %s\n", args[i].c_str());
            return 2;
        }
        files.push_back(args[i]);
    }
    if (files.size() != 2) {
        std::fprintf(
            stderr,
            "lumora develop: %s\nusage: lumora develop FILE OUT.png [--wb NAME] [--type NAME]\n",
            files.empty()       ? "missing FILE and OUT.png"
            : files.size() == 1 ? "missing OUT.png"
                                : ("unexpected argument '" + files[2] + "'").c_str());
        return 2;
    }
    return DevelopToPng(lib, files[0], files[1], request);
}

const Command develop{"develop", "FILE OUT.png [--wb NAME] [--type NAME]",
                      "develop a raw picture at a white balance and write it as PNG", RunDevelop,
                      kDevelopOptionsHelp};

}  // namespace

// Returns whether args[i] is one of the two options, not whether it was valid. For {"--wb",
// "Flash", "a.raw"} with i = 0 it stores "Flash" and leaves i at 1. An option given twice keeps
// the last value.
bool TakeDevelopOption(const Args& args, size_t& i, DevelopRequest& request, bool& bad) {
    const std::string& a = args[i];
    if (a != "--wb" && a != "--type")
        return false;
    if (i + 1 >= args.size()) {
        std::fprintf(stderr, "lumora: %s needs a value\n", a.c_str());
        bad = true;
        return true;
    }
    (a == "--wb" ? request.whiteBalance : request.imageType) = args[++i];
    return true;
}

std::unique_ptr<brx::Snap> Develop(Library& lib, const std::string& raw,
                                   const DevelopRequest& request, int& status) {
    // Callers use status only when the result is null, so it starts as a failure for the early
    // return below.
    status = 1;
    ComPtr<IPicture> picture;
    HRESULT hr = OpenPicture(lib, raw, picture);
    if (hr != S_OK) {
        std::fprintf(stderr, "lumora: %s: not opened: %s\n", raw.c_str(), ResultText(hr).c_str());
        return nullptr;
    }
    // The assignments inside the condition are intended: Choose gives 0 on success, so the first
    // non-zero result stops here and becomes the exit status. The settings must be in place before
    // FullImage develops the picture.
    if ((status =
             Choose<IWhiteBalanceSetting>(picture.get(), "white balance", request.whiteBalance)) ||
        (status = Choose<IImageTypeSetting>(picture.get(), "image type", request.imageType)))
        return nullptr;
    auto image = FullImage(picture.get(), hr);
    if (!image) {
        std::fprintf(stderr, "lumora: %s: not developed (%s; LUMORA_LOG tells why)\n", raw.c_str(),
                     ResultText(hr).c_str());
        // Needed because both calls of Choose have left status at 0 by now, which would make a
        // failed development look like success.
        status = 1;
        return nullptr;
    }
    // Upright gets a top-down copy of the image; without request.upright the rows stay bottom-up,
    // and DevelopToPng has to tell the writer so.
    if (request.upright)
        image = Upright(*TopDown(*image), Orientation(picture.get()));
    return image;
}

int DevelopToPng(Library& lib, const std::string& raw, const std::string& png,
                 const DevelopRequest& request) {
    int status = 0;
    auto image = Develop(lib, raw, request, status);
    if (!image)
        return status;
    try {
        // The row order flag must agree with what Develop did: an upright image is already
        // top-down, any other is written with kSnapBottomUp, without which the PNG would be upside
        // down.
        brx::write_png_snap(png.c_str(), *image,
                            brx::kSnapBGR | (request.upright ? 0u : unsigned(brx::kSnapBottomUp)));
    } catch (const brx::ErrorX& e) {
        std::fprintf(stderr, "lumora: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace lumora::host
