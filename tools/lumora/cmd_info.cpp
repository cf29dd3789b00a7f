// lumora info FILE...: what the library makes of each picture file.
#include <cstdio>

#include "tools/lumora/exposure_host.h"
#include "tools/lumora/pictures_host.h"

namespace lumora::host {
namespace {

int RunInfo(Library& lib, const cli::Parsed& args) {
    int status = cli::kExitOk;
    cli::Json all = cli::Json::Array();
    for (const std::string& path : args.operands()) {
        auto fail = [&](const std::string& why) {
            cli::Error("info", path + ": " + why);
            status = cli::kExitFailed;
        };
        if (std::string why = WhyUnreadable(path); !why.empty()) {
            fail(why);
            continue;
        }
        ComPtr<IPicture> picture;
        HRESULT hr = OpenPicture(lib, path, picture);
        if (hr != S_OK) {
            fail("the library cannot open it as a picture (" + ResultText(hr) + ")");
            continue;
        }
        PictureFacts f = ReadFacts(picture.get(), path);
        if (!f.decoded) {
            fail("does not decode as a picture (" + f.kind + ")");
            continue;
        }
        if (args.json()) {
            all.Push(FactsJson(f));
            continue;
        }
        std::printf("%s\n  kind:     %s\n  size:     %u x %u, %u channel%s\n", path.c_str(),
                    f.kind.c_str(), f.width, f.height, f.channels, f.channels == 1 ? "" : "s");
        std::printf("  model:    %s\n  serial:   %s\n  date:     %s\n",
                    f.model.empty() ? "-" : f.model.c_str(),
                    f.serial.empty() ? "-" : f.serial.c_str(), DateText(f.date).c_str());
        std::string capture = ExposureText(picture.get());
        if (!capture.empty())
            std::printf("  capture:  %s\n", capture.c_str());
    }
    if (args.json())
        all.Print();
    return status;
}

const Command info{
    {.name = "info",
     .operands = "FILE...",
     .summary = "kind, size, camera and date of picture files",
     .description = "Opens each FILE through the library's picture opener, as a host does,\n"
                    "and prints the kind that opened it, its size in pixels and channels,\n"
                    "the camera model and serial number and the capture date (local time).\n"
                    "A file that cannot be read or does not decode is reported on stderr\n"
                    "and makes the exit status 1; the other files are still printed.\n"
                    "\n"
                    "With --json, one array of objects: path, kind, size {width, height},\n"
                    "channels, bytes, model, serial, date and timestamp (null when unknown).",
     .options = {cli::kJsonOption},
     .minOperands = 1},
    RunInfo};

}  // namespace
}  // namespace lumora::host
