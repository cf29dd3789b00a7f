// Demo step: the camera catalogue. Another studio machine shares its catalogue as a master
// camera list; this machine imports it, calibrates the sample camera pictures against it
// (pixel size, focal length in pixels), exports the merged list, and a second, empty
// catalogue imports it back.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <lumora/frame/com_ptr.h>
#include "brx/symtab.h"
#include "tools/lumora/calibrate_host.h"
#include "tools/lumora/demo_registry.h"
#include "tools/lumora/host_interaction.h"
#include "tools/samples/sample_pictures.h"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// The other machine's catalogue: the models of the sample pictures, one camera each with
// its lens, and the lens table.
bool WriteSharedList(const fs::path& file) {
    // Truncation drops the list of an earlier run, so the file holds just the tables written
    // below; binary mode keeps their bytes as SaveSymTab emits them.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    auto record = [&](const char* kind, const char* name) {
        // The type entry goes in first and the name only when there is one: the lens table passes
        // null and gets no _ItemName_ entry.
        brx::SymTab t;
        t.setstr("_ItemType_", kind);
        if (name)
            t.setstr("_ItemName_", name);
        return t;
    };
    brx::SymTab lenses = record("Lenses", nullptr);
    lenses.setfloat("Nikkor 28mm f/2.8", 28);
    lenses.setfloat("Nikkor 50mm f/1.4", 50);
    brx::SymTab m620 = record("Camera_models", "DCS620x");
    m620.setfloat("PixelSizeMCM", 7.8);
    // The camera tables carry no model name. Their place after m620 is all that ties d620 and c620
    // to the DCS620x, as c760 follows m760, so the order of the write loop below is part of the
    // data.
    brx::SymTab d620 = record("SerialNumber", "<Default>");
    d620.setstr("Lens", "Nikkor 50mm f/1.4");
    d620.setbool("m_mod_first", true);
    brx::SymTab c620 = record("SerialNumber", "620123");
    c620.setstr("Name", "Turntable camera");
    brx::SymTab m760 = record("Camera_models", "DCS760");
    m760.setfloat("PixelSizeMCM", 9.0);
    brx::SymTab c760 = record("SerialNumber", "760042");
    c760.setstr("Name", "Copy stand");
    c760.setstr("Lens", "Nikkor 28mm f/2.8");
    // The lens table gives this lens 28 mm; the record keeps 28.4 beside the lens name, with
    // UseLens false.
    c760.setfloat("FocalLenMM", 28.4);  // measured on this camera
    c760.setbool("UseLens", false);
    for (const brx::SymTab* t : {&lenses, &m620, &d620, &c620, &m760, &c760})
        brx::SaveSymTab(*t, out);
    brx::SaveSymTab(brx::SymTab(), out);
    // A stream's failed state stays set, so this one test also covers a file that did not open and
    // a write that failed earlier.
    return static_cast<bool>(out);
}

// Camera JPEG pictures of the work folder (the pictures step's), else samples of our own.
std::vector<std::string> CameraPictures(const fs::path& work) {
    std::vector<std::string> found;
    std::error_code ec;
    // Both the constructor and increment() report through ec instead of throwing, so a folder that
    // cannot be read ends the walk with the pictures found so far.
    for (auto it = fs::recursive_directory_iterator(work, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Searching from position 0 makes rfind a prefix test: studio_1.jpg passes,
        // my_studio_1.jpg does not.
        if (it->is_regular_file() && name.rfind("studio_", 0) == 0)
            found.push_back(it->path());
    }
    if (found.empty()) {
        for (const auto& s : samples::WriteSamplePictures(work / "catalogue_pictures"))
            if (s.kind == "camera JPEG")
                found.push_back((work / "catalogue_pictures" / s.name));
    }
    // Directory order is unspecified; sorting makes the order of calibration, and so the printed
    // output, the same from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

// Each part sets Answers() before the call that needs it and clears it afterwards, so a file or
// focal length meant for one question is not given to a later one.
int RunCatalogueDemo(Library& lib, const fs::path& work) {
    const fs::path share = work / "master";
    fs::create_directories(share);
    if (!WriteSharedList(share / "MasterCameraList.dat")) {
        std::fprintf(stderr, "cannot write the shared master list\n");
        return 1;
    }
    // Built before the first use of the catalogue and before manager, so it is destroyed after
    // manager, and every return from here on puts LUMORA_REGISTRY back.
    DemoRegistry registry(work / "catalogue_registry.db");

    std::printf("-- this machine imports the shared list from %s\n", share.c_str());
    Answers().file = (share / "MasterCameraList.dat").string();
    int rc = ChangeCatalogue(lib, [](AllCamerasActions& a) {
        a.ChooseMasterDirectory();
        if (!Pressed(a, a.Import(), "import"))
            return false;
        PrintCatalogue(a);
        return true;
    });
    // Cleared before rc is tested, so that a failed import does not leave the file answer behind.
    Answers().file.reset();
    if (rc)
        return rc;

    std::printf("-- calibration of the sample pictures\n");
    auto manager = ComPtr<ICalibrationManager>::Adopt(CalibrationManagerOf(lib));
    int calibrated = 0;
    for (const std::string& file : CameraPictures(work))
        if (CalibratePicture(lib, manager.get(), file))
            ++calibrated;
    // A picture that fails is only left out of the count: with one of four calibrated the step
    // goes on, with none it stops.
    if (calibrated == 0) {
        std::fprintf(stderr, "no sample picture was calibrated\n");
        return 1;
    }

    std::printf("-- a new camera arrives: calibrated once its data are given\n");
    // The answers must stand before GetFocalLengthInPixels runs, since the camera is added within
    // that call.
    Answers().addCamera = true;
    Answers().focal = 50;
    float focal = 0;
    HRESULT hr = manager->GetFocalLengthInPixels("D1X", "5001234", &focal, nullptr);
    Answers() = HostAnswers();
    // A missing focal length is reported but does not end the step; the export still runs.
    if (hr == S_OK)
        std::printf("D1X 5001234: focal length %.1f pixels\n", focal);
    else
        std::printf("D1X 5001234: no focal length: %s\n", LastError(manager.get()).c_str());

    std::printf("-- this machine exports the merged list\n");
    // Unlike the two imports, this sets no file answer and does not call ChooseMasterDirectory.
    // The size printed below is that of the file the first import read.
    rc =
        ChangeCatalogue(lib, [](AllCamerasActions& a) { return Pressed(a, a.Export(), "export"); });
    if (rc)
        return rc;
    std::error_code ec;
    std::printf("%s: %ju bytes\n", (share / "MasterCameraList.dat").c_str(),
                uintmax_t(fs::file_size(share / "MasterCameraList.dat", ec)));

    std::printf("-- a second catalogue, empty, imports it back\n");
    // Another root in the same store file keeps the second catalogue apart from the one filled
    // above.
    manager->SetRegistryRoot("Software\\Quillon\\Tessary\\SecondMachine");
    Answers().file = (share / "MasterCameraList.dat").string();
    rc = ChangeCatalogue(lib, [](AllCamerasActions& a) {
        a.ChooseMasterDirectory();
        if (!Pressed(a, a.Import(), "import"))
            return false;
        PrintCatalogue(a);
        return true;
    });
    Answers() = HostAnswers();
    // The answers and the root are both put back before rc is returned, so a failed import leaves
    // neither changed.
    manager->SetRegistryRoot("Software\\Quillon\\Tessary\\Hardware");
    return rc;
}

// 40 comes after the pictures step's 20, whose files CameraPictures looks for first; without them
// it writes its own samples.
const DemoStep catalogueDemo{40, "Camera catalogue", RunCatalogueDemo};

}  // namespace
}  // namespace lumora::host
