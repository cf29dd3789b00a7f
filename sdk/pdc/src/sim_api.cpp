// The sim_* control API.
#include <algorithm>
#include <cstring>

#include "pdc/sim.h"
#include "sim_state.h"

using namespace pdc;

namespace {

// Lets a test set up simulated cameras, inject faults and look at what the entry points did. Every
// function holds a Locked for its whole body, which keeps World's mutex until return and gives
// access through w. The mutex is not recursive, so one function here must not call another while
// holding it. Cameras are addressed by their index in World, and faults and call records by entry
// point name. Most changes only store state for the entry points to act on later.
struct Locked {
    Locked() : lock(World::Get().mutex) {}
    std::unique_lock<std::mutex> lock;
    World& w = World::Get();
};

}  // namespace

PDC_EXPORT void sim_reset(void) try {
    Locked l;
    // Reset receives the held lock itself, which a lock_guard could not offer in a form that can
    // be released and taken again.
    l.w.Reset(l.lock);
}
SIM_CATCH_ALL()

PDC_EXPORT int32_t sim_add_camera(const char* model, const char* serialNumber) try {
    Locked l;
    auto c = std::make_unique<Camera>();
    c->model = model ? model : "DCS315C";
    c->serialNumber = serialNumber ? serialNumber : "K315-1001";
    // Indexing creates the card's root folder, empty. sim_put_image accepts only folders that
    // exist, and sim_add_folder refuses the root.
    c->folders["\\CARD0"];
    c->properties = DefaultProperties(0);
    // Must follow the assignment of properties, because the find and list calls read the block and
    // not the properties.
    BuildPropertyBlock(*c);
    l.w.cameras.push_back(std::move(c));
    // The new camera's index is its handle: the first one gets 0.
    return int32_t(l.w.cameras.size()) - 1;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT void sim_unplug_camera(int32_t camera) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        // The camera is marked and not erased, so the indexes of the cameras after it stay valid.
        c->unplugged = true;
        l.w.Post(camera, PDC_EVENT_CAMERA_REMOVED, 0);
    }
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_sensor(int32_t camera, uint32_t width, uint32_t height) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        // Sizes below 16 are raised to 16, so a width of 0 becomes 16.
        c->sensorWidth = std::max(16u, width);
        c->sensorHeight = std::max(16u, height);
    }
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_capture_file(int32_t camera, const char* rawPath) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera))
        c->captureFile = rawPath ? rawPath : "";
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_capture_scene(int32_t camera, const uint8_t* rgb, uint32_t width,
                                      uint32_t height) try {
    const bool given = rgb && width > 0 && height > 0;
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        // The pixels are copied, 3 bytes each, so 4 x 2 takes 24 bytes. The size_t cast keeps a
        // large product from wrapping in 32 bits. Without a usable scene the range is empty, also
        // for a null pointer, which clears the old pixels while both sizes become 0.
        c->scene.assign(rgb, given ? rgb + size_t(width) * height * 3 : rgb);
        c->sceneWidth = given ? width : 0;
        c->sceneHeight = given ? height : 0;
    }
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_card(int32_t camera, int32_t present) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        c->card = present != 0;
        // The event is posted on every call, even if the card was already in that state. The
        // folders and their images are kept while the card is out.
        l.w.Post(camera, present ? PDC_EVENT_CARD_MOUNT : PDC_EVENT_CARD_UNMOUNT, 0);
    }
}
SIM_CATCH_ALL()

PDC_EXPORT int32_t sim_add_folder(int32_t camera, const char* path) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    // The 7 characters compared include the backslash after the card name, so the root alone is
    // refused. The length must leave room for a terminator within PDC_PATH_MAX.
    if (!c || !path || std::strncmp(path, "\\CARD0\\", 7) != 0 || std::strlen(path) >= PDC_PATH_MAX)
        return -1;
    // Adding an existing folder keeps its images. Parent folders are not created along with it.
    c->folders[path];
    return 0;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_has_folder(int32_t camera, const char* path) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    return c && path && c->folders.count(path) ? 1 : 0;
}
SIM_CATCH_ALL(int32_t{0})

PDC_EXPORT int32_t sim_put_image(int32_t camera, const char* store, const char* rawPath) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    if (!c || !store || !rawPath)
        return -1;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    // The file is read whole before any store is touched, so a failed read leaves the camera as it
    // was.
    if (!ReadWholeFile(rawPath, *bytes))
        return -1;
    if (std::strcmp(store, "MEMORY") == 0) {
        c->memory.push_back(bytes);
        return 0;
    }
    // Uses find and not indexing, so an unknown store name is refused and does not create a
    // folder.
    auto it = c->folders.find(store);
    if (it == c->folders.end())
        return -1;
    it->second.push_back(bytes);
    return 0;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_image_count(int32_t camera, const char* store) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    if (!c || !store)
        return -1;
    if (std::strcmp(store, "MEMORY") == 0)
        return int32_t(c->memory.size());
    auto it = c->folders.find(store);
    // An unknown folder gives -1, which tells it apart from an empty one, which gives 0.
    return it == c->folders.end() ? -1 : int32_t(it->second.size());
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT void sim_set_property_style(int32_t camera, int32_t style) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        c->style = style;
        // Replaces the whole set, so values and ignoreWrites flags set earlier are lost. The block
        // has to be rebuilt right after to match.
        c->properties = DefaultProperties(style);
        BuildPropertyBlock(*c);
    }
}
SIM_CATCH_ALL()

PDC_EXPORT int32_t sim_set_property(int32_t camera, const char* name, int32_t value) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    PropertyState* p = c && name ? c->Property(name) : nullptr;
    if (!p)
        return -1;
    // Goes round the checks of DCSetProperty: read-only properties, values out of range and
    // ignoreWrites do not stop it. Only the number is set, not a text property's text.
    p->value = value;
    return 0;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_get_property(int32_t camera, const char* name, int32_t* value) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    // Gives the stored number, so asyncCommandBusy does not follow sim_set_busy here as it does in
    // DCGetProperty.
    PropertyState* p = c && name ? c->Property(name) : nullptr;
    if (!p || !value)
        return -1;
    *value = p->value;
    return 0;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT void sim_ignore_writes(int32_t camera, const char* name, int32_t ignore) try {
    Locked l;
    Camera* c = l.w.CameraAt(camera);
    if (PropertyState* p = c && name ? c->Property(name) : nullptr)
        p->ignoreWrites = ignore != 0;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_capture_timing(int32_t camera, uint32_t shutterMs, uint32_t storeMs) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        c->shutterMs = shutterMs;
        c->storeMs = storeMs;
    }
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_delete_timing(int32_t camera, uint32_t ms) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera))
        c->deleteMs = ms;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_set_busy(int32_t camera, uint32_t ms) try {
    Locked l;
    // Sets a new deadline counted from now and does not add to the old one; 0 ends the busy state
    // at once.
    if (Camera* c = l.w.CameraAt(camera))
        c->busyUntil = Clock::now() + std::chrono::milliseconds(ms);
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_fail_next(const char* entryPoint, uint32_t status, int32_t times) try {
    Locked l;
    if (!entryPoint)
        return;
    // Creates the entry if needed. Only status and times are replaced, so a pending throwNext or
    // outOfMemory for the same name stays set.
    Fault& f = l.w.faults[entryPoint];
    f.status = status;
    f.times = times;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_throw_next(const char* entryPoint) try {
    Locked l;
    if (entryPoint)
        l.w.faults[entryPoint].throwNext = true;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_out_of_memory_next(const char* entryPoint) try {
    Locked l;
    if (entryPoint)
        l.w.faults[entryPoint].outOfMemory = true;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_drop_events(int32_t camera, uint32_t event, int32_t times) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera))
        c->dropEvents[event] = times;
}
SIM_CATCH_ALL()

PDC_EXPORT void sim_cut_transfer(int32_t camera, uint32_t bytes, uint32_t status) try {
    Locked l;
    if (Camera* c = l.w.CameraAt(camera)) {
        // The separate flag lets a cut after 0 bytes be told from no cut.
        c->cutTransfer = true;
        c->cutBytes = bytes;
        c->cutStatus = status;
    }
}
SIM_CATCH_ALL()

PDC_EXPORT int32_t sim_call_count(const char* entryPoint) try {
    Locked l;
    // A null name is treated like one never called and gives 0; looking up with find adds no
    // record.
    auto it = entryPoint ? l.w.calls.find(entryPoint) : l.w.calls.end();
    return it == l.w.calls.end() ? 0 : it->second.count;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_last_args(const char* entryPoint, uint64_t* args, int32_t capacity) try {
    Locked l;
    auto it = entryPoint ? l.w.calls.find(entryPoint) : l.w.calls.end();
    if (it == l.w.calls.end())
        return 0;
    int32_t n = int32_t(it->second.args.size());
    // Copies no more than capacity but returns the full number: with 6 recorded and room for 4, 4
    // are copied and 6 returned. Null args copies nothing, which serves to ask for the size first.
    for (int32_t i = 0; i < n && i < capacity && args; ++i) args[i] = it->second.args[size_t(i)];
    return n;
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_open_sources(void) try {
    Locked l;
    // Counts over the whole World, not for one camera.
    return int32_t(l.w.sources.size());
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_open_images(void) try {
    Locked l;
    return int32_t(l.w.images.size());
}
SIM_CATCH_ALL(int32_t{-1})

PDC_EXPORT int32_t sim_events_delivered(void) try {
    Locked l;
    return l.w.eventsDelivered;
}
SIM_CATCH_ALL(int32_t{-1})
