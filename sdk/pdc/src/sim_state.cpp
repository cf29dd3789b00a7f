/*
 * Holds the state of the simulated cameras and delivers their events. An entry point constructs a
 * Call, which holds the world's one mutex for its lifetime, records the call and applies any
 * injected fault; CameraOf then resolves the caller's record to a camera. Post queues timed
 * events, and EventLoop, on a thread that Post starts, runs an event's action and then the
 * procedures of the camera's sources. The lookups and Post take no lock themselves, so their
 * caller must hold the mutex.
 */
#include "sim_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "rawkit/rawkit.h"

namespace pdc {

PropertyState* Camera::Property(const std::string& key) {
    for (PropertyState& p : properties)
        if (p.def.name == key)
            return &p;
    return nullptr;
}

// Numbers start at 0x100, which is index 0: with three properties 0x102 is the last and 0x103
// gives null.
PropertyState* Camera::PropertyByNumber(uint32_t number) {
    if (number < 0x100 || number - 0x100 >= properties.size())
        return nullptr;
    return &properties[number - 0x100];
}

namespace {

// Kept through the process's exit, destroyed on dlclose (joining the event thread).
constinit sim::KeptState<World> theWorld;

__attribute__((destructor)) void UnloadWorld() {
    theWorld.Unload();
}

}  // namespace

World& World::Get() {
    return theWorld.Get();
}

World::World() {
    AttachDefaultCameras();
}

World::~World() {
    std::unique_lock<std::mutex> lock(mutex);
    StopEvents(lock);
}

void World::AttachDefaultCameras() {
    const char* env = std::getenv("PDC_SIM_CAMERAS");
    int n = env ? std::atoi(env) : 0;
    // Unset or non-numeric text gives no cameras, and 12 gives 8. The third camera gets serial
    // K315-1003.
    for (int i = 0; i < n && i < 8; ++i) {
        auto camera = std::make_unique<Camera>();
        camera->model = "DCS315C";
        camera->serialNumber = "K315-" + std::to_string(1001 + i);
        camera->folders["\\CARD0"];
        camera->properties = DefaultProperties(0);
        BuildPropertyBlock(*camera);
        cameras.push_back(std::move(camera));
    }
}

Camera* World::CameraAt(int32_t index) {
    if (index < 0 || size_t(index) >= cameras.size())
        return nullptr;
    return cameras[size_t(index)].get();
}

SourceEntry* World::Source(const PdcSource* record) {
    if (!record || record->handle == 0)
        return nullptr;
    auto it = sources.find(record->handle);
    return it == sources.end() ? nullptr : &it->second;
}

ImageEntry* World::Image(const PdcImage* record) {
    if (!record || record->handle == 0)
        return nullptr;
    auto it = images.find(record->handle);
    return it == images.end() ? nullptr : &it->second;
}

// A disk source has camera -1 and so gets null. Memory is tested before the card, so it stays
// reachable with the card out.
std::vector<Bytes>* World::Store(const SourceEntry& source) {
    Camera* camera = CameraAt(source.camera);
    if (!camera)
        return nullptr;
    if (source.path == "MEMORY")
        return &camera->memory;
    if (!camera->card)
        return nullptr;
    auto it = camera->folders.find(source.path);
    return it == camera->folders.end() ? nullptr : &it->second;
}

void World::Post(int32_t camera, uint32_t code, uint32_t afterMs, std::function<void()> action) {
    queue_.push_back({Clock::now() + std::chrono::milliseconds(afterMs), camera, code,
                      std::move(action), ++order_});
    // Also true after StopEvents has moved the thread away, so a later Post starts a new one;
    // stop_ is cleared first or that loop would end at once.
    if (!thread_.joinable()) {
        stop_ = false;
        thread_ = std::thread([this] { EventLoop(); });
    }
    wake_.notify_all();
}

void World::StopEvents(std::unique_lock<std::mutex>& lock) {
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() == eventThread_)
        return;  // a procedure closing the driver: the thread ends when it returns
    stop_ = true;
    wake_.notify_all();
    std::thread t = std::move(thread_);
    // The loop needs the mutex to wake and see stop_, so joining with it held would deadlock.
    lock.unlock();
    t.join();
    lock.lock();
    queue_.clear();
}

void World::WaitForDelivery(uint32_t sourceHandle, std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == eventThread_)
        return;
    // For handle 3 this blocks while delivering_ is 3 and passes at 0 or 5. Waiting releases the
    // mutex, which EventLoop needs to finish the delivery.
    delivered_.wait(lock, [&] { return delivering_ != sourceHandle; });
}

void World::Reset(std::unique_lock<std::mutex>& lock) {
    StopEvents(lock);
    cameras.clear();
    calls.clear();
    faults.clear();
    eventsDelivered = 0;
}

void World::EventLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    eventThread_ = std::this_thread::get_id();
    while (!stop_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Events due at the same instant go out in the order they were posted.
        auto next =
            std::min_element(queue_.begin(), queue_.end(), [](const Event& a, const Event& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next->due > Clock::now()) {
            Clock::time_point due = next->due;  // the queue may grow while we wait
            wake_.wait_until(lock, due);
            continue;
        }
        // Taken out of the queue before the action runs, because an action that posts could
        // invalidate the iterator.
        Event event = std::move(*next);
        queue_.erase(next);
        // Runs before the camera and drop checks, so a dropped event still has its effect. An
        // action must not lock the mutex again.
        if (event.action)
            event.action();
        Camera* camera = CameraAt(event.camera);
        if (!camera)
            continue;
        auto drop = camera->dropEvents.find(event.code);
        if (drop != camera->dropEvents.end() && drop->second > 0) {
            --drop->second;
            continue;
        }
        // Every open source of the camera that asked for events hears it.
        std::vector<uint32_t> targets;
        for (auto& [handle, source] : sources)
            if (source.camera == event.camera && source.proc)
                targets.push_back(handle);
        // The mutex is released during each procedure, so sources may change meanwhile; handles
        // are looked up afresh instead of keeping iterators.
        for (uint32_t handle : targets) {
            auto it = sources.find(handle);
            if (it == sources.end())
                continue;
            PdcEventProc proc = it->second.proc;
            PdcSource* record = it->second.record;
            void* context = it->second.context;
            // Set before unlocking so that WaitForDelivery cannot miss a procedure about to run.
            delivering_ = handle;
            ++eventsDelivered;
            lock.unlock();
            proc(event.code, record, context);
            lock.lock();
            delivering_ = 0;
            delivered_.notify_all();
        }
    }
    // Thread ids can be reused; a stale one could make another thread pass for this one.
    eventThread_ = {};
}

// A call meets at most one fault, tried in the order throw, out of memory, status. With throwNext
// and times 2, the first call throws and the next two get the status. A throw releases the mutex,
// as lock_ is already constructed.
Call::Call(const char* name, std::initializer_list<uint64_t> args) : lock_(World::Get().mutex) {
    World& w = World::Get();
    CallRecord& r = w.calls[name];
    ++r.count;
    r.args.assign(args.begin(), args.end());
    auto it = w.faults.find(name);
    if (it == w.faults.end())
        return;
    Fault& f = it->second;
    if (f.throwNext) {
        f.throwNext = false;
        throw sim::Escape(std::string("simulated fault inside ") + name);
    }
    if (f.outOfMemory) {
        f.outOfMemory = false;
        throw std::bad_alloc();
    }
    if (f.times > 0) {
        --f.times;
        status_ = f.status;
        bool lostAnswerKind =
            status_ == PDC_PSLR_OUT_OF_MEMORY || status_ == PDC_SBP_STATUS_TIMEOUT;
        bool worker = std::strcmp(name, "DCCaptureImage") == 0 ||
                      std::strcmp(name, "DCCopyImageToFolder") == 0 ||
                      std::strcmp(name, "DCCopyImageToFolderWithProgressCB") == 0 ||
                      std::strcmp(name, "DCDeleteImage") == 0;
        // DCDeleteImage with a timeout sets lost_; the same status on a name not listed above sets
        // failed_.
        if (lostAnswerKind && worker)
            lost_ = true;
        else
            failed_ = true;
    }
}

// Writes status only on failure and entry only on success. A disk source counts as not open, an
// unplugged camera as dead.
Camera* CameraOf(const PdcSource* record, CameraRecords records, SourceEntry** entry,
                 PdcStatus* status) {
    SourceEntry* s = World::Get().Source(record);
    if (!s || s->camera < 0 ||
        (records == CameraRecords::kCameraSourceOnly && s->folderKind != PDC_FOLDER_CAMERA)) {
        *status = PDC_ERR_NOT_OPEN;
        return nullptr;
    }
    Camera* c = World::Get().CameraAt(s->camera);
    if (!c || c->unplugged) {
        *status = PDC_SBP2_AGENT_STATE_DEAD;
        return nullptr;
    }
    *entry = s;
    return c;
}

// The size must be at least 1, or size - 1 wraps. Ten characters in an 8-byte field keep 7 and the
// NUL.
void CopyText(char* field, size_t size, const std::string& text) {
    size_t n = std::min(size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    try {
        out = rawkit::ReadRawFile(path);
        return true;
    } catch (const rawkit::Error&) {
        return false;
    }
}

std::shared_future<Bytes> CaptureBytes(const Camera& camera) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!camera.captureFile.empty() && ReadWholeFile(camera.captureFile, *bytes)) {
        // A promise already fulfilled gives the same kind of future as the drawn path below, which
        // also serves an unreadable capture file.
        std::promise<Bytes> ready;
        ready.set_value(std::move(bytes));
        return ready.get_future().share();
    }
    // Drawing and encoding the scene is the simulation's work, which a camera does not add to
    // its own time: it runs beside the camera's shutter and store times, not before them.
    const bool scene = !camera.scene.empty();
    // The lambda copies what it needs, so drawing never touches the camera and needs no lock.
    // Destroying the last copy of the future blocks until drawing ends.
    return std::async(std::launch::async,
                      [w = scene ? camera.sceneWidth : camera.sensorWidth,
                       h = scene ? camera.sceneHeight : camera.sensorHeight, model = camera.model,
                       serial = camera.serialNumber, view = camera.scene]() -> Bytes {
                          return std::make_shared<std::vector<uint8_t>>(
                              MakeSceneRaw(w, h, model, serial, view));
                      })
        .share();
}

}  // namespace pdc
