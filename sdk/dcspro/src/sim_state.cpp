// The simulated cameras, the references and the event thread.
#include "sim_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "sdk/kept_state.h"

namespace dcspro {
namespace {

// How many callbacks are running on this thread. Deliver counts it and SetCallback reads it; being
// per thread, it exempts the callback's own thread from waiting but no other.
thread_local int tInCallback = 0;

// The SDK's own thread: work in order of due time.
class EventThread {
  public:
    ~EventThread() {
        {
            // Set under the lock, so Run cannot miss it between testing stop_ and starting to
            // wait. Work in progress is finished by the join; work still queued is dropped.
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void Post(std::chrono::milliseconds delay, std::function<void()> work) {
        std::lock_guard<std::mutex> hold(lock_);
        // The thread starts with the first work posted. The lock keeps two first callers from each
        // starting one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
        // Entries with the same due time keep the order they were posted in, as a multimap inserts
        // equal keys after those present.
        queue_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
        wake_.notify_all();
    }
    bool WaitIdle(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock_);
        // Work not yet due counts as well, so a long delay can run into the timeout, which gives
        // false. running_ is needed because work leaves the queue before it runs; for the same
        // reason a call from inside posted work cannot succeed.
        return idle_.wait_for(hold, timeout, [this] { return queue_.empty() && !running_; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stop_) {
            // Both waits go back to the top of the loop, which looks at stop_ and the front of the
            // queue afresh. This handles spurious wakes and work posted with an earlier due time
            // than the one waited for.
            if (queue_.empty()) {
                wake_.wait(hold);
                continue;
            }
            auto due = queue_.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(hold, due);
                continue;
            }
            // Taken out of the queue before the lock is released, so the work is free to post
            // more.
            std::function<void()> work = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            running_ = true;
            // Work runs unlocked: it may call Post, which takes this same non-recursive mutex and
            // would otherwise deadlock.
            hold.unlock();
            work();
            hold.lock();
            running_ = false;
            idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> queue_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Everything the stand-in keeps: kept through the process's exit, destroyed on dlclose.
struct Globals {
    // Recursive, so that code already holding it can call NewRef, Checked or DeleteNode, which
    // take it again.
    std::recursive_mutex lock;
    std::set<KPDCRef> live;
    // The _any form, because a plain condition_variable cannot wait on a recursive mutex.
    std::condition_variable_any callbackDone;
    Sim sim;
    EventThread events;  // last, so stopped first: its work uses the rest
};

constinit sim::KeptState<Globals> theGlobals;

Globals& TheGlobals() {
    return theGlobals.Get();
}

std::set<KPDCRef>& LiveSet() {
    return TheGlobals().live;
}

std::condition_variable_any& CallbackDone() {
    return TheGlobals().callbackDone;
}

EventThread& Events() {
    return TheGlobals().events;
}

struct PropertySpec {
    const char* name;
    const char* display;
    uint32_t type;
    // An index into names for an enum, hundredths for a float (250 is 2.5), the plain number for
    // integer types. Strings and rectangles do not use it.
    int64_t value;
    uint32_t flags;  // kKpdcPropWritable, kKpdcPropShortList
    // Both 0 means no range, as for frameCounter.
    int64_t low, high;
    std::vector<const char*> names;  // Enum values
    const char* text = nullptr;      // String value
};

Property MakeProperty(const PropertySpec& p) {
    Property prop;
    Attrs& a = prop.attrs;
    bool writable = p.flags & kKpdcPropWritable;
    a[kKpdcAttrPropName] = StringAttr(p.name);
    a[kKpdcAttrPropDisplayName] = StringAttr(p.display);
    a[kKpdcAttrPropType] = IntAttr(kKpdcUInt32, p.type);
    a[kKpdcAttrPropFlags] = IntAttr(kKpdcUInt32, p.flags);
    a[kKpdcAttrPropHelp] = StringAttr(std::string("The camera's ") + p.display + " setting");
    Attr value;
    if (p.type == kKpdcString) {
        value = StringAttr(p.text ? p.text : "", writable);
    } else if (p.type == kKpdcGroupSeparator) {
        // A separator is a heading: it has a type but no value bytes.
        value.type = kKpdcGroupSeparator;
    } else if (p.type == kKpdcFloat) {
        // IntAttr supplies the type and the storage; the four bytes are then overwritten with the
        // float itself.
        value = IntAttr(kKpdcFloat, 0, writable);
        float f = static_cast<float>(p.value) / 100.0f;
        std::memcpy(value.bytes.data(), &f, 4);
    } else if (p.type == kKpdcRect) {
        value.type = kKpdcRect;
        // Fixed numbers, the same for any rectangle property in the table.
        const int32_t r[4] = {80, 100, 160, 200};
        value.bytes.resize(16);
        std::memcpy(value.bytes.data(), r, 16);
    } else {
        value = IntAttr(p.type, p.value, writable);
    }
    if (p.type == kKpdcEnum) {
        // The range follows from the names: the 13 shutter speeds allow 0 to 12.
        value.ranged = true, value.low = 0, value.high = int64_t(p.names.size()) - 1;
        a[kKpdcAttrPropMin] = IntAttr(kKpdcInt32, 0);
        a[kKpdcAttrPropMax] = IntAttr(kKpdcInt32, value.high);
        // The name of value i is stored as attribute number i of the property, so a shutter value
        // of 5 is looked up as attribute 5 and reads 1/125.
        for (size_t i = 0; i < p.names.size(); ++i) a[uint32_t(i)] = StringAttr(p.names[i]);
    } else if (Integral(p.type) && p.type != kKpdcBool && p.low <= p.high && (p.low || p.high)) {
        value.ranged = true, value.low = p.low, value.high = p.high;
        a[kKpdcAttrPropMin] = IntAttr(kKpdcInt32, p.low);
        a[kKpdcAttrPropMax] = IntAttr(kKpdcInt32, p.high);
    }
    // Stored last, because the map takes a copy: a range set on value after this would be lost.
    a[kKpdcAttrPropValue] = value;
    return prop;
}

// The order here is the order of a camera's property list. Fields are given by position: name,
// display name, type, value, flags, low, high, enum names, text.
std::vector<PropertySpec> MakePropertySpecs() {
    return {
        {"exposureGroup", "Exposure", kKpdcGroupSeparator, 0, 0, 0, 0, {}},
        {"cameraExposureMode",
         "Exposure mode",
         kKpdcEnum,
         0,
         3,
         0,
         0,
         {"Manual", "Program", "Aperture priority", "Shutter priority"}},
        {"cameraShutter",
         "Shutter speed",
         kKpdcEnum,
         5,
         3,
         0,
         0,
         {"1/4000", "1/2000", "1/1000", "1/500", "1/250", "1/125", "1/60", "1/30", "1/15", "1/8",
          "1/4", "1/2", "1"}},
        {"cameraAperture",
         "Aperture",
         kKpdcEnum,
         2,
         3,
         0,
         0,
         {"f/2.8", "f/4", "f/5.6", "f/8", "f/11", "f/16", "f/22"}},
        {"cameraIso", "ISO", kKpdcEnum, 0, 3, 0, 0, {"80", "100", "200", "400"}},
        {"whiteBalance",
         "White balance",
         kKpdcEnum,
         0,
         3,
         0,
         0,
         {"Daylight", "Tungsten", "Fluorescent", "Flash", "Custom", "Auto"}},
        {"exposureCompensation", "Exposure compensation (1/3 EV)", kKpdcInt16, 0, 1, -6, 6, {}},
        {"selfTimer", "Self-timer", kKpdcTime, 10, 1, 0, 30, {}},
        {"storageGroup", "Storage", kKpdcGroupSeparator, 0, 0, 0, 0, {}},
        {"storageFolderName", "Storage folder", kKpdcString, 0, 1, 0, 0, {}, "CARD"},
        {"saveEnable", "Save to card", kKpdcBool, 1, 1, 0, 0, {}},
        {"maxMemoryImages", "Pictures kept in memory", kKpdcUInt32, 10, 1, 1, 100, {}},
        {"focusDistance", "Focus distance (m)", kKpdcFloat, 250, 0, 0, 0, {}},
        {"colorSpace", "Colour space", kKpdc4CharCode, 0x73524742 /* sRGB */, 0, 0, 0, {}},
        {"focusArea", "Focus area", kKpdcRect, 0, 0, 0, 0, {}},
        {"batteryLevel", "Battery (%)", kKpdcUInt8, 87, 0, 0, 100, {}},
        {"frameCounter", "Frames taken", kKpdcInt32, 1234, 0, 0, 0, {}},
        {"shutterActuations", "Shutter actuations", kKpdcUInt16, 40000, 0, 0, 65535, {}},
        {"firmwareVersion", "Firmware", kKpdcString, 0, 0, 0, 0, {}, "3.2.1"},
    };
}

// Cameras are made at exit too (a reset at exit): kept as the rest is.
struct PropertySpecList {
    const std::vector<PropertySpec> specs = MakePropertySpecs();
};
constinit sim::KeptState<PropertySpecList> theSpecs;

const std::vector<PropertySpec>& PropertySpecs() {
    return theSpecs.Get().specs;
}

__attribute__((destructor)) void UnloadGlobals() {
    // The globals go before the table, since work on their event thread could still be making a
    // camera from it.
    theGlobals.Unload();
    theSpecs.Unload();
}

std::shared_ptr<Node> Folder(const std::string& name, Node* parent) {
    auto n = std::make_shared<Node>();
    n->name = name;
    n->folder = true;
    // A plain pointer upwards, as parents own their children through shared_ptr and a shared link
    // back would keep both alive for ever.
    n->parent = parent;
    return n;
}

}  // namespace

std::recursive_mutex& Lock() {
    return TheGlobals().lock;
}

Sim& State() {
    return TheGlobals().sim;
}

KPDCRef NewRef(Kind kind, std::shared_ptr<Camera> camera) {
    // Filled in before it joins the live set, so no other thread can find it half made. It holds a
    // share of the camera, which therefore outlasts its removal from the simulation. FreeRef ends
    // it.
    auto* ref = new KPDCObjectRec;
    ref->kind = kind;
    ref->camera = std::move(camera);
    std::lock_guard<std::recursive_mutex> hold(Lock());
    LiveSet().insert(ref);
    ++State().liveRefs;
    return ref;
}

bool Alive(KPDCRef ref) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // Compares the pointer without following it, so a reference already freed can be asked about.
    return ref && LiveSet().count(ref);
}

KPDCRef Checked(KPDCRef ref, Kind kind) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // The kind is read only after the set has shown that the reference is alive. The answer holds
    // until another thread frees it, so a caller that relies on it keeps Lock() held meanwhile.
    return ref && LiveSet().count(ref) && ref->kind == kind ? ref : nullptr;
}

void FreeRef(KPDCRef ref) {
    {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        // Erasing decides who frees: null, an unknown pointer or a second call finds nothing in
        // the set and returns.
        if (!LiveSet().erase(ref))
            return;
        --State().liveRefs;
    }
    // Outside the lock, as closing may take time. The reference has already left the set, so
    // Checked no longer gives it out.
    if (ref->fd >= 0)
        close(ref->fd);
    delete ref;
}

// The pointer leads into the properties vector and stays good until that vector changes size.
Property* Camera::FindProperty(const std::string& name) {
    for (Property& p : properties)
        if (StringOf(p.attrs[kKpdcAttrPropName]) == name)
            return &p;
    return nullptr;
}

// Accepts both slashes and skips empty parts, so "/CARD//" finds the same folder as "CARD". A part
// without a match gives null and ends the walk. It takes no lock itself.
std::shared_ptr<Node> Camera::Find(const std::string& path) {
    std::shared_ptr<Node> node = root;
    size_t start = 0;
    while (node && start < path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::shared_ptr<Node> next;
        // The search goes on after a match, so of two children with the same name the later one is
        // taken.
        for (auto& child : node->children)
            if (child->name == part)
                next = child;
        node = next;
    }
    return node;
}

bool Camera::TakeFault(int32_t fault) {
    auto it = faults.find(fault);
    // A positive count is used up: 2 gives true, true, then false. A negative count is never
    // lowered and so lasts.
    if (it == faults.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

std::string PathOf(const Node& node) {
    std::string path = node.name;
    // Stops before the root, whose name is empty, so a file F under MEMORY gives "MEMORY/F", a
    // form Find accepts. The parents must still exist.
    for (Node* p = node.parent; p && p->parent; p = p->parent) path = p->name + "/" + path;
    return path;
}

// The number alone decides model and serial: 0 gives serial K760-01001 and 1 gives K720-01002.
std::shared_ptr<Camera> NewCamera(int number) {
    auto c = std::make_shared<Camera>();
    c->model = number % 2 == 0 ? "DCS 760" : "DCS 720x";
    char serial[32];
    std::snprintf(serial, sizeof serial, "K%s-%05d", number % 2 == 0 ? "760" : "720",
                  1001 + number);
    c->serial = serial;
    c->root = Folder("", nullptr);
    c->root->children.push_back(Folder("MEMORY", c->root.get()));
    c->root->children.push_back(Folder("CARD", c->root.get()));
    for (const PropertySpec& p : PropertySpecs()) c->properties.push_back(MakeProperty(p));
    return c;
}

void ResetSim() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    Sim& s = State();
    // References and posted events may still share these cameras after the list is cleared; the
    // mark makes Deliver drop their events.
    for (auto& c : s.cameras) c->gone = true;
    s.cameras.clear();
    s.cameras.push_back(NewCamera(0));
    s.captureDelayMs = 300;
    s.captureW = 600, s.captureH = 400;
}

void Post(std::chrono::milliseconds delay, std::function<void()> work) {
    Events().Post(delay, std::move(work));
}

bool WaitIdle(std::chrono::milliseconds timeout) {
    return Events().WaitIdle(timeout);
}

void Deliver(const std::shared_ptr<Camera>& camera, KPDCRef cameraRef, int32_t event,
             const std::string& text) {
    KPDCCameraEventFn fn;
    void* context;
    {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        // Callback and context are read together, and the call is counted, in one hold of the
        // lock. SetCallback thus either comes first and the new setting is seen, or finds the call
        // counted and waits for it.
        fn = camera->callback;
        context = camera->context;
        if (!fn || camera->gone)
            return;
        ++camera->callbacksRunning;
    }
    ++tInCallback;
    // Called without the lock, so the callback may use the library. The text belongs to the caller
    // of Deliver and is promised for the duration of the call only.
    fn(cameraRef, event, text.c_str(), static_cast<int32_t>(text.size()), context);
    --tInCallback;
    std::lock_guard<std::recursive_mutex> hold(Lock());
    --camera->callbacksRunning;
    // Wakes any SetCallback waiting; each tests its own camera's count again.
    CallbackDone().notify_all();
}

// Removal of a callback waits for its running calls, so that the context may go away after;
// a callback that removes itself (or one on its thread) does not wait for itself.
void SetCallback(const std::shared_ptr<Camera>& camera, KPDCCameraEventFn fn, void* context) {
    std::unique_lock<std::recursive_mutex> hold(Lock());
    // Changed before the wait, so no new call can start with the old callback while the running
    // ones finish.
    camera->callback = fn;
    camera->context = context;
    // The wait releases one level of the recursive lock, so a caller removing a callback must not
    // hold Lock() itself, or Deliver could not count its call down. Replacing one callback with
    // another does not wait.
    if (!fn && tInCallback == 0)
        CallbackDone().wait(hold, [&] { return camera->callbacksRunning == 0; });
}

void DeleteNode(const std::shared_ptr<Camera>& camera, const std::shared_ptr<Node>& node,
                bool notify) {
    std::vector<std::string> files;
    {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        // Visits the contents before the folder itself and collects paths of files only: a folder
        // with two files leads to two events and none for the folder. The flag informs those who
        // still hold a deleted node.
        std::function<void(Node&)> mark = [&](Node& n) {
            for (auto& child : n.children) mark(*child);
            if (!n.folder)
                files.push_back(PathOf(n));
            n.deleted = true;
        };
        mark(*node);
        // The root has no parent: its tree is marked deleted but stays attached to the camera.
        if (Node* parent = node->parent) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        }
    }
    if (!notify)
        return;
    for (const std::string& path : files) {
        // Posted rather than called here, because our caller may hold the lock and callbacks must
        // run without it. The captured camera pointer keeps the camera alive until then.
        Post(std::chrono::milliseconds(0), [camera, path] {
            // A reference made for this one event and freed when the callback returns, so the
            // callback must not keep it.
            KPDCRef ref = NewRef(Kind::Camera, camera);
            Deliver(camera, ref, kKpdcEventImageDeleted, path);
            FreeRef(ref);
        });
    }
}

}  // namespace dcspro
