// Demo step: sample pictures of each kind, opened through the library's picture opener, with
// what a host reads from them and their thumbnails written as PNG files.
#include <cstdio>

#include "brx/error.h"
#include "brx/image.h"
#include "tools/lumora/pictures_host.h"
#include "tools/samples/sample_pictures.h"

namespace lumora::host {
namespace {

int RunPicturesDemo(Library& lib, const std::filesystem::path& work) {
    std::filesystem::path folder = work / "pictures";
    std::filesystem::path thumbs = work / "thumbnails";
    // Made here because the PNG writer below is given only file paths; the sample folder is left
    // to WriteSamplePictures.
    std::filesystem::create_directories(thumbs);
    std::vector<samples::SampleFile> files = samples::WriteSamplePictures(folder);
    std::printf("%zu sample pictures in %s\n", files.size(), folder.c_str());
    // Counts files that went wrong at any stage. Each failure moves on to the next file, so one
    // bad picture does not hide the rest, yet the step returns 1 in the end.
    int failures = 0;
    for (const auto& file : files) {
        std::string path = (folder / file.name).string();
        // Lives for one round, so each picture is released before the next is opened.
        ComPtr<IPicture> picture;
        HRESULT hr = OpenPicture(lib, path, picture);
        if (hr != S_OK) {
            std::printf("  %-16s not opened: %s\n", file.name.c_str(), ResultText(hr).c_str());
            ++failures;
            continue;
        }
        PictureFacts f = ReadFacts(picture.get(), path);
        std::printf("  %-16s %-12s %4u x %-4u %-8s %-7s %s\n", file.name.c_str(), f.kind.c_str(),
                    f.width, f.height, f.model.empty() ? "-" : f.model.c_str(),
                    f.serial.empty() ? "-" : f.serial.c_str(), DateText(f.date).c_str());
        // hr is reused for the reason a thumbnail is missing.
        auto snap = Thumbnail(picture.get(), hr);
        if (!snap) {
            std::printf("  %-16s no thumbnail: %s\n", "", ResultText(hr).c_str());
            ++failures;
            continue;
        }
        // The whole name is kept before the new ending: a.jpg becomes a.jpg.png, so it cannot
        // collide with a.tif.
        std::filesystem::path out = thumbs / (file.name + ".png");
        try {
            brx::write_png_snap(out.c_str(), *snap, brx::kSnapBGR | brx::kSnapBottomUp);
        } catch (const brx::ErrorX& e) {
            std::printf("  %s\n", e.what());
            ++failures;
        }
    }
    std::printf("thumbnails in %s\n", thumbs.c_str());
    return failures ? 1 : 0;
}

// 20 puts this step before the browser (30) and catalogue (40) steps, which look for its pictures.
const DemoStep pictures{20, "Pictures", RunPicturesDemo};

}  // namespace
}  // namespace lumora::host
