// A simulated capture: the raw file the camera stores, and the events that announce it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "sim_state.h"

namespace dcspro {
namespace {

// The light of each white-balance setting of the camera, as multipliers with green 1.
constexpr rawkit::Multipliers kPresets[] = {
    {2.0, 1.0, 1.5},   // daylight
    {1.25, 1.0, 2.9},  // tungsten
    {1.7, 1.0, 2.1},   // fluorescent
    {2.1, 1.0, 1.4},   // flash
    {2.0, 1.0, 1.5},   // custom: daylight
    {2.0, 1.0, 1.5},   // auto: daylight
};

std::string EnumText(Camera& c, const char* property) {
    Property* p = c.FindProperty(property);
    if (!p)
        return {};
    auto it = p->attrs.find(static_cast<uint32_t>(IntOf(p->attrs[kKpdcAttrPropValue])));
    return it == p->attrs.end() ? std::string() : StringOf(it->second);
}

struct Shot {
    rawkit::DngSpec spec;
    std::string file;  // a raw file to copy instead
    int width = 0, height = 0;
    std::vector<uint8_t> scene;  // what the camera sees; empty: the test card
};

// What the camera is set to, read under the lock.
Shot Settings(Camera& c) {
    Shot shot;
    shot.file = c.captureFile;
    shot.width = State().captureW;
    shot.height = State().captureH;
    if (!c.scene.empty()) {
        shot.scene = c.scene;
        shot.width = c.sceneW;
        shot.height = c.sceneH;
    }
    rawkit::DngSpec& spec = shot.spec;
    spec.make = "Kodak";
    spec.model = c.model;
    int wb = 0;
    if (Property* p = c.FindProperty("whiteBalance"))
        wb = static_cast<int>(IntOf(p->attrs[kKpdcAttrPropValue]));
    wb = std::clamp(wb, 0, 5);
    spec.balance = kPresets[wb];
    spec.values["serial"] = c.serial;
    spec.values["wb.capture"] = std::to_string(wb);
    spec.values["wb.daylight"] = rawkit::FormatMultipliers(kPresets[0]);
    spec.values["wb.tungsten"] = rawkit::FormatMultipliers(kPresets[1]);
    spec.values["wb.fluorescent"] = rawkit::FormatMultipliers(kPresets[2]);
    spec.values["wb.flash"] = rawkit::FormatMultipliers(kPresets[3]);
    spec.values["wb.auto"] = rawkit::FormatMultipliers(kPresets[5]);
    std::string shutter = EnumText(c, "cameraShutter");
    if (shutter.rfind("1/", 0) == 0) {
        spec.values["exposure"] = std::to_string(1.0 / std::atof(shutter.c_str() + 2));
    } else if (!shutter.empty()) {
        spec.values["exposure"] = shutter;
    }
    std::string aperture = EnumText(c, "cameraAperture");
    if (aperture.rfind("f/", 0) == 0)
        spec.values["aperture"] = aperture.substr(2);
    std::string iso = EnumText(c, "cameraIso");
    if (!iso.empty())
        spec.values["iso"] = iso;
    spec.values["focal"] = "50";
    spec.dateTime = rawkit::LocalTimeText(std::time(nullptr));
    spec.uniqueId = rawkit::NewUniqueId();
    return shot;
}

std::shared_ptr<const std::vector<uint8_t>> ReadAll(const std::string& path) {
    try {
        return std::make_shared<std::vector<uint8_t>>(rawkit::ReadRawFile(path));
    } catch (const rawkit::Error&) {
        return nullptr;
    }
}

std::shared_ptr<const std::vector<uint8_t>> Develop(const Shot& shot) {
    if (!shot.file.empty())
        return ReadAll(shot.file);
    std::vector<uint8_t> card =
        shot.scene.empty() ? rawkit::TestCard(shot.width, shot.height) : shot.scene;
    try {
        return std::make_shared<std::vector<uint8_t>>(rawkit::DngBytes(
            "capture", {card.data(), shot.width, shot.height, 3 * shot.width}, shot.spec));
    } catch (const rawkit::Error&) {
        return nullptr;
    }
}

}  // namespace

std::function<void()> Capture(const std::shared_ptr<Camera>& camera,
                              std::chrono::steady_clock::time_point due) {
    // The settings are the camera's at the shutter command; the file is made on the event
    // thread and stored when the camera's time is up: making it is the simulation's work,
    // which a camera does not add to its own.
    return [camera, shot = Settings(*camera), due] {
        auto bytes = Develop(shot);
        if (!bytes || bytes->empty())
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        Post(std::max(left, std::chrono::milliseconds(0)),
             [camera, bytes] { Store(camera, bytes); });
    };
}

void Store(const std::shared_ptr<Camera>& camera,
           const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
    std::string path;
    bool announce, twice;
    {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        if (camera->gone)
            return;
        std::shared_ptr<Node> memory = camera->Find("MEMORY");
        if (!memory)
            return;
        auto file = std::make_shared<Node>();
        char name[32];
        std::snprintf(name, sizeof name, "DCS%05d.DCR", ++camera->captures);
        file->name = name;
        file->data = bytes;
        file->parent = memory.get();
        file->failRead = camera->TakeFault(kSimReadFails);
        file->deleteOnRead = camera->TakeFault(kSimDeleteDuringTransfer);
        memory->children.push_back(file);
        path = PathOf(*file);
        announce = !camera->TakeFault(kSimNoAddedEvent);
        twice = camera->TakeFault(kSimDuplicateAddedEvent);
    }
    if (!announce)
        return;
    KPDCRef ref = NewRef(Kind::Camera, camera);
    Deliver(camera, ref, kKpdcEventImageAdded, path);
    if (twice)
        Deliver(camera, ref, kKpdcEventImageAdded, path);
    FreeRef(ref);
}

}  // namespace dcspro
