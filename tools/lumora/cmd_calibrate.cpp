// lumora calibrate FILE...: the camera each picture reports, its pixel size (in micrometres;
// the manager answers centimetres) and its focal length in pixels, from the library's
// calibration manager.
#include "tools/lumora/calibrate_host.h"

#include <cstdio>

#include <lumora/frame/string_sink.h>
#include <lumora/pictures/picture_interfaces.h>
#include <lumora/pictures/picture_with_serial.h>
#include "tools/lumora/cli/picture_facts.h"
#include "tools/lumora/host_interaction.h"

namespace lumora::host {

// The text describes the manager's latest failure, so ask right after the call that failed, before
// another one can replace it.
std::string LastError(ICalibrationManager* manager) {
    brx::cstring text;
    manager->GetLastError(StringSink(text));
    return text.str();
}

namespace {

// The pictures of a --json run, printed when the command ends.
cli::Json& JsonResults() {
    // One array for the whole process: CalibratePicture adds to it and RunCalibrate prints it once
    // after the last picture, so that stdout holds a single JSON value.
    static cli::Json results = cli::Json::Array();
    return results;
}

}  // namespace

ICalibrationManager* CalibrationManagerOf(Library& lib) {
    return lib.Create<ICalibrationManager>();  // process-wide: its references are not counted
}

// Works in three steps: open the picture, ask for the pixel size, then for the focal length. Both
// answers are needed for true. A file that cannot be opened is reported on stderr only; once
// opened, a picture gets its JSON object even when a step fails, with the reason under "error".
bool CalibratePicture(Library& lib, ICalibrationManager* manager, const std::string& file,
                      const std::string& givenSerial) {
    const bool json = Answers().json;
    // Checked first because the system's reason, such as a missing file, says more than the
    // library's result code.
    if (std::string why = WhyUnreadable(file); !why.empty()) {
        cli::Error("calibrate", file + ": " + why);
        return false;
    }
    ComPtr<IPicture> picture;
    // Adopt takes over the reference that Create returns, and the temporary releases the opener at
    // the end of this statement; the picture is held separately.
    HRESULT hr = ComPtr<IPictureOpener>::Adopt(lib.Create<IPictureOpener>())
                     ->OpenPicture(file.c_str(), picture.Out());
    if (hr != S_OK || !picture) {
        cli::Error("calibrate",
                   file + ": the library cannot open it as a picture: " + ResultText(hr));
        return false;
    }
    // The manager reads the camera through the picture's file part; a serial given on the
    // command line answers there where the picture has none.
    PictureWithSerial calibrated(picture.get(), givenSerial);
    brx::cstring model, serial;
    calibrated.GetModel(StringSink(model));
    calibrated.GetSerialNumber(StringSink(serial));
    cli::Json result = cli::Json::Object();
    result.Add("path", file).Add("model", model.view()).Add("serial", serial.view());
    if (!json) {
        std::printf("%s: camera '%s', serial number '%s'\n", file.c_str(), model.c_str(),
                    serial.c_str());
        // The manager may ask questions during the next call; flushing puts the picture's line out
        // before them even when stdout is a pipe or a file.
        std::fflush(stdout);
    }

    bool ok = true;
    float pixel = 0;
    hr = manager->GetPicturePixelSize(&calibrated, &pixel, nullptr);
    if (hr == S_OK) {
        const float micrometres = pixel * 10000;
        result.Add("pixel_size_um", cli::Json::Number(micrometres));
        if (!json)
            std::printf("  pixel size %g \u00b5m\n", micrometres);
    } else {
        std::string error = LastError(manager);
        result.Add("error", error.empty() ? "pixel size unknown" : error);
        if (!json)
            std::printf("  pixel size: %s\n", error.empty() ? "unknown" : error.c_str());
        ok = false;
    }
    std::fflush(stdout);
    float focal = 0;
    // Without a pixel size the manager is not asked again. E_FAIL then skips the success branch,
    // and the test of ok skips the failure branch, so the first error stays the only one; Json
    // would write a second "error" key beside it.
    hr = ok ? manager->GetPictureFocalLengthInPixels(&calibrated, &focal, nullptr) : E_FAIL;
    if (hr == S_OK && focal > 0) {
        result.Add("focal_length_px", cli::Json::Number(focal));
        if (!json)
            std::printf("  focal length %.1f pixels\n", focal);
    } else if (ok) {
        std::string error = LastError(manager);
        // An S_OK with a focal length of 0 also lands here. The manager reported no failure then,
        // so its last error could belong to an earlier call and is not used.
        result.Add("error", hr == S_OK || error.empty() ? "focal length unknown" : error);
        if (!json)
            std::printf("  focal length: %s\n",
                        hr == S_OK || error.empty() ? "unknown" : error.c_str());
        ok = false;
    }
    if (json)
        JsonResults().Push(std::move(result));
    return ok;
}

namespace {

int RunCalibrate(Library& lib, const cli::Parsed& options) {
    std::string error;
    // Must come before the first picture: CalibratePicture reads the json setting from Answers(),
    // and the manager's questions are answered from these options.
    if (!TakeAnswerOptions(options, error))
        throw cli::UsageError(error);
    const Args& args = options.operands();
    const std::string* serial = options.Value("serial");
    // An empty serial is how CalibratePicture is told that none was given, so an explicit empty
    // value is refused instead of being silently ignored.
    if (serial && serial->empty())
        throw cli::UsageError("--serial needs a serial number");
    ICalibrationManager* manager = CalibrationManagerOf(lib);
    int failed = 0;
    // A failure does not stop the run; the remaining pictures are still calibrated.
    for (const std::string& file : args)
        if (!CalibratePicture(lib, manager, file, serial ? *serial : std::string()))
            ++failed;
    manager = nullptr;
    if (Answers().json)
        JsonResults().Print();
    // The count is reduced to 0 or 1: returned as it is, two failures would look like the usage
    // error status 2.
    return failed ? 1 : 0;
}

// maxOperands keeps its default, so one run takes any number of files, and a single --serial
// applies to all of them that carry none.
const Command calibrate{
    {.name = "calibrate",
     .operands = "FILE...",
     .summary = "pixel size and focal length in pixels of each picture's camera",
     .description =
         "Hands each picture to the library's calibration manager, which reads its camera\n"
         "model, serial number and focal length, checks the catalogue and answers the\n"
         "pixel size (printed in micrometres, \u00b5m) and the focal length in pixels.\n"
         "Where the catalogue lacks data the manager asks; nobody waits for an answer\n"
         "here: the questions are printed and answered from the options, or refused.\n"
         "Many cameras write their serial number nowhere a reader finds it: --serial\n"
         "gives it for the pictures that carry none.\n"
         "The exit status is 1 when a picture could not be calibrated.\n"
         "\n"
         "With --json, one array of objects: path, model, serial, pixel_size_um,\n"
         "focal_length_px, and error where one is missing; questions go to stderr.",
     .options = WithAnswerOptions(
         {{"serial", 0, "SERIAL", "the camera's serial number, for pictures that carry none"}}),
     .minOperands = 1},
    RunCalibrate};

}  // namespace
}  // namespace lumora::host
