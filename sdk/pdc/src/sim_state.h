// The stand-in's simulated world: attached cameras with their memory, card and properties,
// the sources and images opened through the entry points, injected faults, call records and
// the event thread. One mutex guards all of it; event procedures run without it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdc/api.h"
#include "raw_picture.h"
#include "sdk/entry_guard.h"
#include "sdk/kept_state.h"

#define PDC_EXPORT extern "C" __attribute__((visibility("default")))

namespace pdc {

using Clock = std::chrono::steady_clock;

struct PropertyDef {
    std::string name;
    std::string label;
    uint32_t type;
    uint8_t flags;
    int32_t a = 0;                   // range low, text size, enumeration highest index
    int32_t b = 0;                   // range high
    std::vector<std::string> names;  // enumeration value names
};

struct PropertyState {
    PropertyDef def;
    int32_t value = 0;
    std::string text;
    bool ignoreWrites = false;
};

struct Camera {
    std::string model;
    std::string serialNumber;
    uint32_t sensorWidth = 1524;
    uint32_t sensorHeight = 1012;
    bool unplugged = false;
    bool card = true;
    std::string captureFile;
    std::vector<uint8_t> scene;  // what captures see; empty: the test scene
    uint32_t sceneWidth = 0, sceneHeight = 0;
    std::vector<Bytes> memory;
    std::map<std::string, std::vector<Bytes>> folders;  // card folders by full path
    std::vector<PropertyState> properties;
    std::vector<uint8_t> propertyBlock;  // rebuilt from properties when they change shape
    int32_t style = 0;
    uint32_t shutterMs = 20;
    uint32_t storeMs = 80;
    uint32_t deleteMs = 50;
    Clock::time_point busyUntil{};
    std::map<uint32_t, int32_t> dropEvents;
    bool cutTransfer = false;
    uint32_t cutBytes = 0;
    uint32_t cutStatus = 0;
    size_t propertyCursor = 0;              // DCFindNextProperty
    std::vector<std::string> folderSearch;  // DCFindNextFolder
    size_t folderCursor = 0;
    bool storeChanged = false;

    PropertyState* Property(const std::string& key);
    PropertyState* PropertyByNumber(uint32_t number);
};

struct SourceEntry {
    PdcSource* record = nullptr;  // the caller's record, for event procedures
    int32_t camera = -1;          // -1: a folder on disk
    uint32_t folderKind = PDC_FOLDER_DISK;
    std::string path;  // disk folder, camera folder or "MEMORY"
    PdcEventProc proc = nullptr;
    void* context = nullptr;
};

struct ImageEntry {
    std::shared_ptr<ImageRaw> raw;
    RawInfo info;
    std::string model;
    std::string serialNumber;
    uint32_t type = PDC_IMAGE_PRODUCTION_8;
    uint32_t pad = 0;
    uint32_t subSample = 1;
    uint32_t rotation = 0;
    PdcWindow16 window{};
    uint32_t wbMode = 0xFFFFFFFF;  // none set: as shot
    bool wbCustom = false;
    float custom[3] = {1, 1, 1};
    uint32_t kcmsMode = 0;
    bool kcmsOpen = false;
    std::string profiles[2];
};

struct Event {
    Clock::time_point due;
    int32_t camera;
    uint32_t code;
    std::function<void()> action;  // run under the lock just before delivery
    uint64_t order;
};

struct CallRecord {
    int32_t count = 0;
    std::vector<uint64_t> args;
};

struct Fault {
    uint32_t status = 0;
    int32_t times = 0;
    bool throwNext = false;    // sim_throw_next: thrown out of the SDK
    bool outOfMemory = false;  // sim_out_of_memory_next: caught at the entry point
};

class World {
  public:
    static World& Get();

    std::mutex mutex;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::map<uint32_t, SourceEntry> sources;
    std::map<uint32_t, ImageEntry> images;
    std::map<std::string, CallRecord> calls;
    std::map<std::string, Fault> faults;
    bool driverOpen = false;
    uint32_t controlBits = 0;
    uint32_t nextHandle = 1;
    int32_t eventsDelivered = 0;
    uint32_t kcmsCache = 1 << 20;

    Camera* CameraAt(int32_t index);
    SourceEntry* Source(const PdcSource* record);
    ImageEntry* Image(const PdcImage* record);
    // The images of a camera store (memory or a card folder), or null.
    std::vector<Bytes>* Store(const SourceEntry& source);

    // Queues an event of a camera `afterMs` from now.
    void Post(int32_t camera, uint32_t code, uint32_t afterMs, std::function<void()> action = {});
    // Stops the event thread (closing the driver or unloading).
    void StopEvents(std::unique_lock<std::mutex>& lock);
    // Waits until no event procedure of the source runs (not when called from one).
    void WaitForDelivery(uint32_t sourceHandle, std::unique_lock<std::mutex>& lock);
    void Reset(std::unique_lock<std::mutex>& lock);
    void AttachDefaultCameras();

    ~World();

  private:
    friend class sim::KeptState<World>;
    World();
    void EventLoop();

    std::vector<Event> queue_;
    uint64_t order_ = 0;
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::thread thread_;
    bool stop_ = false;
    uint32_t delivering_ = 0;  // source handle whose procedure runs now
    std::thread::id eventThread_;
};

// Every entry point starts with one: it counts the call, keeps its arguments and applies an
// injected fault. `Failed` then tells whether to answer `status` at once.
class Call {
  public:
    Call(const char* name, std::initializer_list<uint64_t> args);
    bool Failed() const { return failed_; }
    uint32_t status() const { return status_; }
    // The lost-answer faults: the work is done and then this status is answered.
    bool LostAnswer() const { return lost_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }

  private:
    std::unique_lock<std::mutex> lock_;
    bool failed_ = false;
    bool lost_ = false;
    uint32_t status_ = 0;
};

template <class T>
uint64_t Arg(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else
        return static_cast<uint64_t>(v);
}

// Which records an entry point takes its camera from.
enum class CameraRecords { kAny, kCameraSourceOnly };

// The camera behind an open record (a camera source, or also one of its folders and stores
// under kAny); status says why there is none.
Camera* CameraOf(const PdcSource* record, CameraRecords records, SourceEntry** entry,
                 PdcStatus* status);

// Runs an entry point on the camera behind an open record: a faulted call answers its fault, a
// record without a live camera says why; only then does `body` do the entry point's own work,
// under the call's lock.
template <class Body>
PdcStatus OnCamera(const char* name, std::initializer_list<uint64_t> args, const PdcSource* record,
                   CameraRecords records, Body body) {
    Call call(name, args);
    if (call.Failed())
        return call.status();
    PdcStatus status = PDC_OK;
    SourceEntry* s = nullptr;
    Camera* c = CameraOf(record, records, &s, &status);
    if (!c)
        return status;
    return body(call, *c, *s);
}

// Copies text into a fixed field, always terminated.
void CopyText(char* field, size_t size, const std::string& text);
// The property set of a camera in a style (sim_set_property_style).
std::vector<PropertyState> DefaultProperties(int32_t style);
void BuildPropertyBlock(Camera& camera);
// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// A raw picture for a capture of the camera: the capture file's bytes at once, or a scene
// drawn from the camera's settings now and ready later.
std::shared_future<Bytes> CaptureBytes(const Camera& camera);

}  // namespace pdc
