// lumora calibrate FILE...: the camera each picture reports, its pixel size in centimetres
// and its focal length in pixels, from the library's calibration manager.
#include "tools/lumora/calibrate_host.h"

#include <cstdio>

#include "frame/string_sink.h"
#include "pictures/picture_interfaces.h"
#include "tools/lumora/host_interaction.h"

namespace lumora::host {

namespace {

std::string LastError(ICalibrationManager* manager) {
    brx::cstring text;
    manager->GetLastError(StringSink(text));
    return text.str();
}

}  // namespace

ICalibrationManager* CalibrationManagerOf(Library& lib) {
    return lib.Create<ICalibrationManager>();  // process-wide: its references are not counted
}

bool CalibratePicture(Library& lib, ICalibrationManager* manager, const std::string& file) {
    IPictureOpener* opener = lib.Create<IPictureOpener>();
    IPicture* picture = nullptr;
    HRESULT hr = opener->OpenPicture(file.c_str(), &picture);
    opener->Release();
    if (hr != S_OK || !picture) {
        std::printf("%s: cannot open the picture (%s)\n", file.c_str(), ResultText(hr).c_str());
        return false;
    }
    brx::cstring model, serial;
    void* p = nullptr;
    if (picture->QueryInterface(IPictureFile::IID, &p) == S_OK) {
        auto* pf = static_cast<IPictureFile*>(p);
        pf->GetModel(StringSink(model));
        pf->GetSerialNumber(StringSink(serial));
        pf->Release();
    }
    std::printf("%s: camera '%s', serial number '%s'\n", file.c_str(), model.c_str(),
                serial.c_str());
    std::fflush(stdout);

    bool ok = true;
    float pixel = 0;
    hr = manager->GetPicturePixelSize(picture, &pixel, nullptr);
    if (hr == S_OK) {
        std::printf("  pixel size %g cm\n", pixel);
    } else {
        std::string error = LastError(manager);
        std::printf("  pixel size: %s\n", error.empty() ? "unknown" : error.c_str());
        ok = false;
    }
    std::fflush(stdout);
    float focal = 0;
    hr = ok ? manager->GetPictureFocalLengthInPixels(picture, &focal, nullptr) : E_FAIL;
    if (hr == S_OK && focal > 0) {
        std::printf("  focal length %.1f pixels\n", focal);
    } else if (ok) {
        std::string error = LastError(manager);
        std::printf("  focal length: %s\n",
                    hr == S_OK || error.empty() ? "unknown" : error.c_str());
        ok = false;
    }
    picture->Release();
    return ok;
}

namespace {

int RunCalibrate(Library& lib, const Args& given) {
    Args args = given;
    std::string error;
    if (!TakeAnswerOptions(args, error)) {
        std::fprintf(stderr, "lumora calibrate: %s\n", error.c_str());
        return 2;
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: lumora calibrate %s FILE...\n", AnswerOptionsUsage());
        return 2;
    }
    ICalibrationManager* manager = CalibrationManagerOf(lib);
    int failed = 0;
    for (const std::string& file : args)
        if (!CalibratePicture(lib, manager, file))
            ++failed;
    manager->Release();
    return failed ? 1 : 0;
}

const Command calibrate{"calibrate", "[--yes] [--lens-name NAME] [--add ...] FILE...",
                        "pixel size and focal length in pixels of each picture's camera",
                        RunCalibrate};

}  // namespace
}  // namespace lumora::host
