// The simulated module's state: cameras with their pictures and settings, the objects a
// client has open, and the callbacks waiting for an Async. One mutex guards all of it; no
// client callback is ever called with it held, so callbacks may issue commands again.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "maid/api.h"
#include "maid/sim.h"
#include "sdk/entry_guard.h"
#include "sdk/kept_state.h"

namespace maidsim {

using Clock = std::chrono::steady_clock;

struct Picture {
    uint32_t id = 0;
    uint32_t fileType = kMaidFileJpeg;
    std::string bytes;
};

// The settings a camera offers as enumerations (by capability) and the one range.
struct EnumSetting {
    uint32_t elementType = kMaidCapUnsigned;  // or kMaidCapString
    uint32_t elementSize = 4;                 // 4, 1 (packed strings) or 256
    std::vector<uint32_t> numbers;
    std::vector<std::string> texts;
    uint32_t current = 0;
    bool writable = true;
    uint32_t Count() const {
        return uint32_t(elementType == kMaidCapString ? texts.size() : numbers.size());
    }
};

struct Camera {
    uint32_t id = 0;
    std::string name;
    bool connected = true;
    std::vector<Picture> pictures;
    uint32_t nextItem = 0x100;
    uint32_t captureType = kMaidFileJpeg;
    int captureWidth = 160;
    int captureHeight = 120;
    int captureDelayMs = 500;
    std::vector<Clock::time_point> landings;  // captures waiting to land
    std::map<uint32_t, EnumSetting> enums;
    MaidRange wbTune{0, 3, 7, -3, 3};
};

struct Object;

// Installed client callbacks of one object.
struct Callbacks {
    MaidCallback progress{};
    MaidCallback event{};
    MaidCallback data{};
    MaidCallback ui{};
};

// A transfer started by acquire on a data object.
struct Transfer {
    std::string bytes;
    uint32_t fileType = kMaidFileJpeg;
    uint32_t offset = 0;
    uint32_t piece = 0;  // pieces delivered
    MaidCompletionProc completion = nullptr;
    intptr_t reference = 0;
    uint32_t param = 0;
};

// One open object; MaidObject::moduleData points here.
struct Object {
    uint32_t type = kMaidObjectModule;
    uint32_t id = 0;
    uint32_t camera = 0;  // source id (sources, items, data objects)
    uint32_t item = 0;    // item id (items, data objects)
    Object* parent = nullptr;
    MaidObject* record = nullptr;
    Callbacks callbacks;
    bool closed = false;    // kept until its close completion has been delivered
    bool extraCap = false;  // a capability added by the caps-changed fault
    std::unique_ptr<Transfer> transfer;
};

// A callback waiting for an Async. Completions go out in any Async; events and requests in
// an Async on their object or one of its ancestors.
struct Pending {
    enum Kind { kCompletion, kEvent, kUi } kind = kCompletion;
    Object* target = nullptr;
    // kCompletion
    MaidCompletionProc proc = nullptr;
    MaidObject* record = nullptr;
    uint32_t command = 0, param = 0, dataType = 0;
    intptr_t data = 0, reference = 0;
    int32_t result = 0;
    bool withheld = false;  // the no-completion fault: only a close lets it go, failed
    // kEvent
    uint32_t event = 0, eventData = 0;
    // kUi
    uint32_t uiKind = 0;
    std::string text, text2;
};

class World {
  public:
    static World& Get();

    std::recursive_mutex mutex;

    // Everything below is guarded by mutex.
    std::map<uint32_t, Camera> cameras;
    uint32_t nextCamera = 1;
    std::set<Object*> objects;  // live, including closed ones awaiting their completion
    std::deque<Pending> pending;
    uint32_t pieceSize = 4096;
    uint32_t fault = kMaidFaultNone;
    uint32_t faultParam = 0;
    uint32_t moduleMode = 0;
    uint32_t lastUiAnswer = 0xFFFFFFFFu;
    std::map<uint32_t, uint32_t> commandCounts;

    void Reset();
    Camera& AddCamera(const std::string& name);
    Camera* FindCamera(uint32_t id);
    Object* Module();
    Object* FindOpen(Object* parent, uint32_t id);
    // The object behind a record, or null when the record is not one of ours.
    Object* Resolve(MaidObject* record);
    bool IsWithin(const Object* object, const Object* ancestor) const;
    // Lands the captures whose time has come.
    void Tick();
    void PostEvent(Object* target, uint32_t event, uint32_t data);
    void PostCompletion(Object* target, MaidCompletionProc proc, MaidObject* record,
                        uint32_t command, uint32_t param, uint32_t dataType, intptr_t data,
                        intptr_t reference, int32_t result);
    // Marks object and its open descendants closed; their withheld completions and
    // unfinished transfers are let go with a failure.
    void Close(Object* object);
    // Frees the closed objects that have nothing pending any more, children first.
    void FreeClosed();

    ~World();

  private:
    friend class sim::KeptState<World>;
    World();
};

// The picture file bytes the simulated cameras store.
std::string MakePictureFile(uint32_t fileType, int width, int height, uint32_t seed);

}  // namespace maidsim
