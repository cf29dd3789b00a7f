// lumora cameras: the camera hardware registry's drivers and cameras.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <lumora/frame/int_array.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/registry_interfaces.h>
#include "brx/error.h"
#include "brx/registry.h"
#include "tools/lumora/host.h"

namespace lumora::host {
namespace {

// The drivers built into the library, by the names they are registered under, with the
// vendor library each one loads.
constexpr struct {
    const char* name;
    const char* vendorLibrary;
    const char* linuxName;
} kBuiltinDrivers[] = {
    {"Kodak DCS315 Camera", "PDC_SDK.dll", "libPDC_SDK.so"},
    {"Nikon D1X Camera", "D1_Mod.md3", "libD1_Mod.so"},
    {"Kodak DCS7XX Camera", "DCSPro3SLR.dll", "libDCSPro3SLR.so"},
    {"gPhoto2 Camera", "libgphoto2.so.6", "libgphoto2.so.6"},
};

// Every property of a camera as the property interface gives it: its identifier, its text,
// and "*" for the short list (property set 1); printed, or added to out for --json.
void ListProperties(ICamera* camera, cli::Json* out) {
    try {
        ICameraProperties* properties = camera->GetProperties();
        if (!properties)
            return;
        IntArray* all = nullptr;
        IntArray* shortList = nullptr;
        if (properties->GetPropertyIds(&all, 0) != S_OK || !all)
            return;
        std::unique_ptr<IntArray> holdAll(all);
        if (properties->GetPropertyIds(&shortList, 1) != S_OK)
            shortList = nullptr;
        std::unique_ptr<IntArray> holdShort(shortList);
        cli::Json list = cli::Json::Array();
        if (!out)
            std::printf("     properties (* short list):\n");
        for (size_t i = 0; i < all->Count(); ++i) {
            uint32_t id = uint32_t((*all)[i]);
            brx::cstring text;
            try {
                properties->GetPropertyText(StringSink(text), id);
            } catch (const brx::ErrorX& e) {
                text = e.what();
            }
            bool marked = shortList && shortList->Find(int32_t(id)) >= 0;
            if (out) {
                cli::Json p = cli::Json::Object();
                p.Add("id", cli::Json::Int(id)).Add("text", text.c_str());
                p.Add("shortList", cli::Json::Bool(marked));
                list.Push(std::move(p));
            } else {
                std::printf("     %c %3u  %s\n", marked ? '*' : ' ', id, text.c_str());
            }
        }
        if (out)
            out->Add("properties", std::move(list));
    } catch (const brx::ErrorX& e) {
        if (out)
            out->Add("propertiesError", e.what());
        else
            std::printf("     properties: %s\n", e.what());
    }
}

// --gphoto2-camera MODEL=PORT: names a camera that autodetection cannot see (a network
// camera) in the gPhoto2 driver's setting, under a key named after its port.
void NameGphoto2Cameras(const cli::Parsed& args) {
    for (const std::string& given : args.Values("gphoto2-camera")) {
        const size_t equals = given.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size())
            throw cli::UsageError(
                "--gphoto2-camera takes MODEL=PORT (\"PTP/IP "
                "Camera=ptpip:192.168.1.20\"), not '" +
                given + "'");
        const std::string model = given.substr(0, equals);
        const std::string port = given.substr(equals + 1);
        std::string key = port;
        std::replace(key.begin(), key.end(), '\\', '_');
        brx::RegKey named(brx::HKEY_CURRENT_USER,
                          "Software\\Lumora\\gPhoto2 Camera\\Cameras\\" + key);
        named.SetString("Model", model);
        named.SetString("Port", port);
    }
}

int RunCameras(Library& lib, const cli::Parsed& args) {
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
            started = drivers->GetDriver(d.name) != nullptr;
            if (!started)
                state = std::string("not started: its vendor library ") + d.vendorLibrary + " (" +
                        d.linuxName + ") was not found in " + LibrarySearchText(lib);
        } catch (const brx::ErrorX& e) {
            state = e.what();
        }
        if (json) {
            cli::Json o = cli::Json::Object();
            o.Add("name", d.name).Add("started", cli::Json::Bool(started));
            o.Add("library", d.vendorLibrary);
            if (!started)
                o.Add("error", state);
            driverList.Push(std::move(o));
        } else {
            std::printf("  %-22s %s\n", d.name, state.c_str());
        }
    }

    int32_t count = cameras->GetCameraCount();
    cli::Json cameraList = cli::Json::Array();
    if (!json)
        std::printf("cameras: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        cli::Json o = cli::Json::Object();
        o.Add("number", cli::Json::Int(i + 1));
        try {
            ICamera* camera = cameras->GetCamera(i);
            const char* name = "?";
            const char* serial = "?";
            camera->GetName(&name);
            camera->GetSerialNumber(&serial);
            const char* extension = camera->GetFileExtension();
            o.Add("name", name).Add("serial", serial).Add("extension", extension);
            if (!json)
                std::printf("  #%d %s, serial %s, pictures %s\n", i + 1, name, serial, extension);
            ListProperties(camera, json ? &o : nullptr);
        } catch (const brx::ErrorX& e) {
            o.Add("error", e.what());
            if (!json)
                std::printf("  #%d %s\n", i + 1, e.what());
        }
        cameraList.Push(std::move(o));
    }
    if (json) {
        cli::Json all = cli::Json::Object();
        all.Add("drivers", std::move(driverList)).Add("cameras", std::move(cameraList));
        all.Print();
    }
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
                    "their current values (* marks the short list).\n\n"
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
