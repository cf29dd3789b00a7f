/*
 * Finds the cameras libgphoto2 can reach and hands them out by index. Init loads the library and
 * has to succeed before cameras can be listed. Asking for index 0 gathers addresses from
 * autodetection and the registry and rebuilds cameras_, while higher indexes read the list as it
 * stands. Load and open errors are logged and collected in errorText_.
 */
#include "drivers/gphoto2/gphoto2_driver.h"

#include <algorithm>

#include "brx/error.h"
#include "brx/registry.h"
#include "frame/boundary.h"

namespace lumora::gphoto2 {

Gphoto2Driver::~Gphoto2Driver() {
    Shutdown();
}

bool Gphoto2Driver::Init() {
    if (sdk_)
        return true;
    std::string why;
    sdk_ = LoadGphoto2(&why);
    if (!sdk_) {
        brx::LogLine(Log(), why);
        errorText_.Add(std::string_view(why));
        return false;
    }
    return true;
}

std::vector<CameraAddress> Gphoto2Driver::ListAddresses() {
    std::vector<CameraAddress> found;
    // The first entry for a port wins, so a detected camera takes precedence over a registry entry
    // with the same port. Entries lacking a model or port are dropped.
    auto add = [&](std::string model, std::string port) {
        if (model.empty() || port.empty())
            return;
        for (const CameraAddress& a : found)
            if (a.port == port)
                return;
        found.push_back({std::move(model), std::move(port)});
    };
    Gphoto2Sdk& gp = *sdk_;
    CameraList* list = nullptr;
    GPContext* context = gp.gp_context_new();
    if (gp.gp_list_new(&list) >= GP_OK) {
        {
            std::lock_guard lists(gp.listsMutex);
            gp.gp_camera_autodetect(list, context);
        }
        int count = gp.gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp.gp_list_get_name(list, i, &model);
            gp.gp_list_get_value(list, i, &port);
            add(model ? model : "", port ? port : "");
        }
        gp.gp_list_free(list);
    }
    gp.gp_context_unref(context);
    KeepDescriptorZeroTaken();

    brx::RegKey cameras;
    if (cameras.Open(brx::HKEY_CURRENT_USER, std::string(kSettingsKey) + "\\Cameras", false)) {
        for (const brx::cstring& subkey : cameras.SubkeyNames()) {
            brx::RegKey named;
            brx::cstring model, port;
            if (named.Open(cameras, subkey.view(), false) && named.GetString("Model", model) &&
                named.GetString("Port", port))
                add(model.str(), port.str());
        }
    }
    return found;
}

void Gphoto2Driver::OpenCameras() {
    bool keepOnCard = false;
    brx::RegKey settings;
    if (settings.Open(brx::HKEY_CURRENT_USER, kSettingsKey, false))
        settings.GetBool("KeepOnCard", keepOnCard);
    std::vector<ComPtr<Gphoto2Camera>> opened;
    for (const CameraAddress& address : ListAddresses()) {
        // A camera still open and answering is kept: its port cannot be opened twice.
        auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& c) {
            // Entries already moved to opened are null here, hence the check before the address is
            // read.
            return c && c->address().port == address.port;
        });
        if (it != cameras_.end() && (*it)->CheckConnection() == S_OK) {
            opened.push_back(std::move(*it));
            continue;
        }
        auto camera =
            ComPtr<Gphoto2Camera>::Adopt(MakeObject<Gphoto2Camera>(sdk_, address, keepOnCard));
        try {
            camera->Open();
        } catch (const brx::ErrorX& e) {
            brx::LogLine(Log(), e.what());
            errorText_.Add(std::string_view(e.what()));
            errorText_ << "\n";
            // One camera that can't be opened does not stop the others; it is left out, so later
            // cameras move up an index.
            continue;
        }
        camera->StartKeepAlive();
        opened.push_back(std::move(camera));
    }
    // Cameras not carried over lose the driver's reference here.
    cameras_ = std::move(opened);
}

// An index past the end gives S_OK with a null camera, which tells the caller that the list is
// finished. Start at 0, since other indexes do not trigger a search.
HRESULT Gphoto2Driver::GetCamera(ICamera** out, int32_t index) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Guard("Gphoto2Driver::GetCamera: ", [&] {
        if (!sdk_)
            return S_OK;
        // Each listing starts at 0: cameras are looked for again then.
        if (index == 0)
            OpenCameras();
        if (index < 0 || size_t(index) >= cameras_.size())
            return S_OK;
        ICamera* camera = cameras_[size_t(index)].get();
        // The caller receives a reference of its own, so the camera survives a later rebuild of
        // the list.
        camera->AddRef();
        *out = camera;
        return S_OK;
    });
}

// Drops the driver's references to cameras and library. A camera still held elsewhere keeps its
// own share of the Gphoto2Sdk.
HRESULT Gphoto2Driver::Shutdown() {
    cameras_.clear();
    // libgphoto2 itself stays loaded (see gphoto2_sdk.h).
    sdk_.reset();
    return S_OK;
}

// Returns a driver whose reference passes to the caller, or null when the library can't be loaded.
ICameraDriver* StartDriver() {
    auto* driver = MakeObject<Gphoto2Driver>();
    if (driver->Init())
        return driver;
    driver->Release();
    return nullptr;
}

}  // namespace lumora::gphoto2
