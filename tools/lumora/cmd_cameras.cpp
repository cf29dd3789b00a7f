// lumora cameras: the camera hardware registry's drivers and cameras.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lumora/frame/int_array.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include "brx/error.h"
#include "brx/registry.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// The drivers built into the library, by the names they are registered under, with the
// vendor library each one loads and the control call by which our stand-in for it is
// known (a vendor's own library has no such call).
constexpr struct {
    // Passed as it stands to GetDriver, so it must match the registered name to the letter.
    const char* name;
    // Shown to the user only, in the state text and as "library" in the JSON; the file search uses
    // linuxName.
    const char* vendorLibrary;
    // Compared with the last path component of each loaded library, so it has to be a bare file
    // name with no folder.
    const char* linuxName;
    // Null means there is no control call to look for, and Simulated then answers false without
    // opening the library.
    const char* simControl;
} kBuiltinDrivers[] = {
    {"Kodak DCS315 Camera", "PDC_SDK.dll", "libPDC_SDK.so", "sim_reset"},
    {"Nikon D1X Camera", "D1_Mod.md3", "libD1_Mod.so", "sim_maid_reset"},
    {"Kodak DCS7XX Camera", "DCSPro3SLR.dll", "libDCSPro3SLR.so", "sim_dcspro_reset"},
    {"gPhoto2 Camera", "libgphoto2.so.6", "libgphoto2.so.6", nullptr},  // the real library
};

// The file of a library this process has loaded under `name` (the plug-in loaded it), or "".
std::string LoadedLibrary(const char* name) {
    // The callback is a plain C function pointer, so its lambda cannot capture; the wanted name
    // and the path found travel through the data pointer in this struct.
    struct Search {
        std::string_view name;
        std::string path;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The name can be null or empty, as it is for the main program on Linux; either way it
            // becomes an empty text that matches no driver's library.
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            const size_t slash = path.rfind('/');
            // Compares only what follows the last slash: "/opt/cam/libPDC_SDK.so" has its slash at
            // 8, so "libPDC_SDK.so" is compared. A path without a slash is compared whole. The
            // match is exact, so a file with another version suffix is not found.
            if (path.substr(slash == std::string_view::npos ? 0 : slash + 1) == s->name) {
                s->path = std::string(path);
                // A non-zero result ends dl_iterate_phdr, so the first match wins.
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

// Whether the loaded library answers the stand-in's control call: its cameras are simulated.
bool Simulated(const std::string& path, const char* control) {
    if (!control)
        return false;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
    // loads it. The handle still counts as a reference, which the dlclose below gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    const bool answers = dlsym(handle, control) != nullptr;
    dlclose(handle);
    return answers;
}

// The names of the settings a driver maps the common settings to; the other properties
// are known by their identifiers alone.
std::map<uint32_t, const char*> SettingNames(ICameraProperties* properties) {
    static constexpr const char* kCommon[] = {"Shutter speed", "Aperture", "ISO", "Exposure mode"};
    std::map<uint32_t, const char*> names;
    // The index is both the common setting's number given to PropertyId and the position in
    // kCommon, so the order of the names there must follow that numbering.
    for (int32_t common = 0; common < 4; ++common) {
        // The try sits inside the loop, so a setting the driver refuses costs only its own name
        // and the remaining ones are still asked for.
        try {
            const uint32_t id = properties->PropertyId(common);
            // The all-ones identifier is treated as no property. If two settings share one
            // identifier, emplace keeps the earlier name.
            if (id != uint32_t(-1))
                names.emplace(id, kCommon[common]);
        } catch (const brx::ErrorX&) {
            // the driver has no such setting
        }
    }
    return names;
}

// Every property of a camera as the property interface gives it: its identifier, its text,
// and "*" for the short list (property set 1); printed, or added to out for --json.
void ListProperties(ICamera* camera, cli::Json* out) {
    try {
        ICameraProperties* properties = camera->GetProperties();
        if (!properties)
            return;
        // Both pointers start as null because they are filled through out parameters; each goes
        // into a unique_ptr as soon as its call is done, so the later returns and exceptions free
        // the arrays.
        IntArray* all = nullptr;
        IntArray* shortList = nullptr;
        if (properties->GetPropertyIds(&all, 0) != S_OK || !all)
            return;
        std::unique_ptr<IntArray> holdAll(all);
        // The short list is optional: if it cannot be had, the properties are still listed and
        // none is marked.
        if (properties->GetPropertyIds(&shortList, 1) != S_OK)
            shortList = nullptr;
        std::unique_ptr<IntArray> holdShort(shortList);
        const std::map<uint32_t, const char*> names = SettingNames(properties);
        cli::Json list = cli::Json::Array();
        if (!out)
            std::printf("     properties (* short list):\n");
        for (size_t i = 0; i < all->Count(); ++i) {
            uint32_t id = uint32_t((*all)[i]);
            brx::cstring text;
            // A property whose text cannot be read shows the error message in place of its value,
            // and the loop goes on with the next one.
            try {
                properties->GetPropertyText(StringSink(text), id);
            } catch (const brx::ErrorX& e) {
                text = e.what();
            }
            // The array holds signed numbers, so the identifier is cast back before the search;
            // Find gives a negative result when it is absent.
            bool marked = shortList && shortList->Find(int32_t(id)) >= 0;
            const auto named = names.find(id);
            const char* name = named == names.end() ? nullptr : named->second;
            if (out) {
                cli::Json p = cli::Json::Object();
                // A property without a common name gets a null "name" in the JSON, where the text
                // listing shows "#" and the number, such as "#42".
                p.Add("id", cli::Json::Int(id))
                    .Add("name", name ? cli::Json::String(name) : cli::Json())
                    .Add("text", text.c_str());
                p.Add("short_list", cli::Json::Bool(marked));
                list.Push(std::move(p));
            } else {
                std::printf("     %c %-14s %s\n", marked ? '*' : ' ',
                            name ? name : ("#" + std::to_string(id)).c_str(), text.c_str());
            }
        }
        if (out)
            out->Add("properties", std::move(list));
    } catch (const brx::ErrorX& e) {
        // Reached when something outside the reading of a single text throws. The finished list
        // was not added in that case, so the JSON carries "properties_error" instead of
        // "properties", and the other cameras are still listed.
        if (out)
            out->Add("properties_error", e.what());
        else
            std::printf("     properties: %s\n", e.what());
    }
}

// --gphoto2-camera MODEL=PORT: names a camera that autodetection cannot see (a network
// camera) in the gPhoto2 driver's setting, under a key named after its port.
void NameGphoto2Cameras(const cli::Parsed& args) {
    for (const std::string& given : args.Values("gphoto2-camera")) {
        // The first equals sign divides the two, so a port may contain more of them: "A=usb:1=2"
        // gives model "A" and port "usb:1=2". An empty model, an empty port or no equals sign at
        // all is a usage error.
        const size_t equals = given.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size())
            throw cli::UsageError(
                "--gphoto2-camera takes MODEL=PORT (\"PTP/IP "
                "Camera=ptpip:192.168.1.20\"), not '" +
                given + "'");
        const std::string model = given.substr(0, equals);
        const std::string port = given.substr(equals + 1);
        std::string key = port;
        // A backslash separates registry keys, so one inside the port would create nested keys.
        // Only the key name is altered; the "Port" value below keeps the port as given.
        std::replace(key.begin(), key.end(), '\\', '_');
        brx::RegKey named(brx::HKEY_CURRENT_USER,
                          "Software\\Lumora\\gPhoto2 Camera\\Cameras\\" + key);
        named.SetString("Model", model);
        named.SetString("Port", port);
    }
}

int RunCameras(Library& lib, const cli::Parsed& args) {
    // Comes before the registry is asked for, because the drivers are started on its first use and
    // the gPhoto2 driver's setting should hold the new cameras by then.
    NameGphoto2Cameras(args);
    auto* drivers = static_cast<IDriverRegistry*>(lib.Static(IDriverRegistry::IID));
    auto* cameras = static_cast<ICameraRegistry*>(lib.Static(ICameraRegistry::IID));
    if (!drivers || !cameras)
        throw std::runtime_error("the library has no camera registry");

    const bool json = args.json();
    cli::Json driverList = cli::Json::Array();
    if (!json)
        std::printf("drivers:\n");
    for (const auto& d : kBuiltinDrivers) {
        bool started = false;
        std::string state = "started";
        try {
            // There are two ways to fail: a null driver is reported as a missing vendor library
            // together with the folders searched, while an exception supplies its own message. In
            // both cases started stays false and the loop goes on.
            started = drivers->GetDriver(d.name) != nullptr;
            if (!started)
                state = std::string("not started: its vendor library ") + d.vendorLibrary + " (" +
                        d.linuxName + ") was not found in " + LibrarySearchText(lib);
        } catch (const brx::ErrorX& e) {
            state = e.what();
        }
        // Looked up after GetDriver, since that call is what brings the vendor library into the
        // process. A driver that did not start is not searched for.
        const std::string loaded = started ? LoadedLibrary(d.linuxName) : std::string();
        const bool simulated = !loaded.empty() && Simulated(loaded, d.simControl);
        if (started) {
            // If no loaded file matched, the expected Linux name stands in for the path. A
            // simulated Kodak DCS315 might read "started, simulated cameras: PDC_SDK.dll as
            // /opt/cam/libPDC_SDK.so".
            state = std::string(simulated ? "started, simulated cameras: " : "started: ") +
                    d.vendorLibrary + " as " + (loaded.empty() ? d.linuxName : loaded);
        }
        if (json) {
            cli::Json o = cli::Json::Object();
            o.Add("name", d.name).Add("started", cli::Json::Bool(started));
            o.Add("library", d.vendorLibrary);
            // Null in the JSON when no loaded file was found, which can be so for a started driver
            // too; "started" is the member that tells whether it runs.
            o.Add("loaded", loaded.empty() ? cli::Json() : cli::Json::String(loaded));
            o.Add("simulated", cli::Json::Bool(simulated));
            if (!started)
                o.Add("error", state);
            driverList.Push(std::move(o));
        } else {
            std::printf("  %-22s %s\n", d.name, state.c_str());
        }
    }

    // Asked after the driver loop, so the driver states are already printed or collected when the
    // cameras are counted.
    int32_t count = cameras->GetCameraCount();
    cli::Json cameraList = cli::Json::Array();
    if (!json)
        std::printf("cameras: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        cli::Json o = cli::Json::Object();
        // Users see numbers from 1 while the registry counts from 0. The number is added before
        // anything can throw, so a failing camera can still be told apart.
        o.Add("number", cli::Json::Int(i + 1));
        try {
            ICamera* camera = cameras->GetCamera(i);
            // The results of the two calls below are not checked; the question marks are what is
            // shown if a call leaves its pointer untouched.
            const char* name = "?";
            const char* serial = "?";
            camera->GetName(&name);
            camera->GetSerialNumber(&serial);
            const char* extension = camera->GetFileExtension();
            o.Add("name", name).Add("serial", serial).Add("extension", extension);
            if (!json)
                std::printf("  #%d %s, serial %s, pictures %s\n", i + 1, name, serial, extension);
            // Deals with its own brx errors, so the handler below is for the calls that open and
            // describe the camera.
            ListProperties(camera, json ? &o : nullptr);
        } catch (const brx::ErrorX& e) {
            o.Add("error", e.what());
            if (!json)
                std::printf("  #%d %s\n", i + 1, e.what());
        }
        cameraList.Push(std::move(o));
    }
    if (json) {
        // Everything is gathered first and printed once, so that stdout holds a single JSON
        // object; the text form prints as it goes.
        cli::Json all = cli::Json::Object();
        all.Add("drivers", std::move(driverList)).Add("cameras", std::move(cameraList));
        all.Print();
    }
    // Drivers that did not start and cameras that failed are part of the listing and do not change
    // the exit status.
    return cli::kExitOk;
}

const Command cameras{
    {.name = "cameras",
     .summary = "list the camera drivers, the cameras they see and their properties",
     .description = "Takes the library's camera hardware registry, which starts the\n"
                    "built-in drivers on first use, and lists each driver (started, or\n"
                    "why not: the vendor library it needs and the folders searched) and\n"
                    "the cameras the drivers see, with their serial numbers and the\n"
                    "kind of picture file they deliver, and each camera's properties with\n"
                    "their current values (* marks the short list), by name where the\n"
                    "driver maps a common setting (shutter speed, aperture, ISO, exposure\n"
                    "mode) to it. A driver says which library file it loaded, and whether\n"
                    "that is a stand-in whose cameras are simulated.\n\n"
                    "--gphoto2-camera names a camera for the gPhoto2 driver that\n"
                    "autodetection cannot see, such as a network camera; it is kept in\n"
                    "the registry (HKEY_CURRENT_USER\\Software\\Lumora\\gPhoto2\n"
                    "Camera\\Cameras) for every later run.",
     .options = {cli::kJsonOption,
                 {"gphoto2-camera", 0, "MODEL=PORT",
                  "keep a camera for the gPhoto2 driver: \"PTP/IP Camera=ptpip:192.168.1.20\""}},
     .maxOperands = 0},
    RunCameras};

}  // namespace
}  // namespace lumora::host
