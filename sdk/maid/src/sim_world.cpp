/*
 * Keeps the simulated module's shared state and turns elapsed time and closes into queued
 * callbacks. Cameras and open objects are looked up by id, and events and completions wait in
 * pending. Tick makes pictures from due captures and queues an event if their source is open.
 * Objects end in two steps: Close marks a subtree closed and settles what it owes, then FreeClosed
 * deletes those that no queued entry or child still points to. Apart from Reset, the methods don't
 * take the mutex, so the caller must hold it.
 */
#include "sim_world.h"

#include <algorithm>

namespace maidsim {

namespace {

// current is an index into values, not a value: in AddCamera, sensitivity index 0 selects 125.
// Element type and size keep their defaults, 4-byte unsigned numbers.
EnumSetting Numbers(std::vector<uint32_t> values, uint32_t current, bool writable = true) {
    EnumSetting e;
    e.numbers = std::move(values);
    e.current = current;
    e.writable = writable;
    return e;
}

EnumSetting Texts(std::vector<std::string> values, uint32_t elementSize, uint32_t current,
                  bool writable = true) {
    EnumSetting e;
    e.elementType = kMaidCapString;
    e.elementSize = elementSize;
    e.texts = std::move(values);
    e.current = current;
    e.writable = writable;
    return e;
}

// Kept through the process's exit, destroyed on dlclose.
constinit sim::KeptState<World> theWorld;

__attribute__((destructor)) void UnloadWorld() {
    theWorld.Unload();
}

}  // namespace

World& World::Get() {
    return theWorld.Get();
}

World::World() {
    Reset();
}

World::~World() {
    for (Object* o : objects) delete o;
}

void World::Reset() {
    std::lock_guard lock(mutex);
    // Objects are deleted without going through Close, so completions they still owe are dropped,
    // not delivered. pending has to be cleared too, because its targets point at these objects.
    for (Object* o : objects) delete o;
    objects.clear();
    pending.clear();
    cameras.clear();
    nextCamera = 1;
    pieceSize = 4096;
    fault = kMaidFaultNone;
    faultParam = 0;
    moduleMode = 0;
    lastUiAnswer = 0xFFFFFFFFu;
    commandCounts.clear();
    AddCamera("NIKON D1X");
}

Camera& World::AddCamera(const std::string& name) {
    // A std::map keeps its elements in place, so the returned reference survives later additions
    // and ends only when this camera is erased.
    Camera& c = cameras[nextCamera];
    c.id = nextCamera++;
    c.name = name;
    // Shapes vary on purpose: unsigned numbers, fixed 256-byte texts and packed texts.
    c.enums[kMaidCapExposureMode] = Numbers({0, 1, 2, 3}, 3);
    c.enums[kMaidCapShutterSpeed] = Texts({"1/500", "1/250", "1/125", "1/60", "1/30"}, 256, 2);
    c.enums[kMaidCapAperture] = Texts({"f/2.8", "f/4", "f/5.6", "f/8", "f/11"}, 1, 3);
    c.enums[kMaidCapSensitivity] = Numbers({125, 200, 400, 800}, 0);
    c.enums[kMaidCapWhiteBalance] = Numbers({0, 1, 2, 3, 4, 5, 6}, 0);
    c.enums[kMaidCapPictureSize] = Texts({"3008x1960", "2000x1312"}, 1, 0, false);
    c.enums[kMaidCapColorAdjust] = Numbers({0, 1, 2}, 1);
    return c;
}

Camera* World::FindCamera(uint32_t id) {
    auto it = cameras.find(id);
    return it == cameras.end() ? nullptr : &it->second;
}

Object* World::Module() {
    for (Object* o : objects)
        if (o->type == kMaidObjectModule && !o->closed)
            return o;
    return nullptr;
}

Object* World::FindOpen(Object* parent, uint32_t id) {
    for (Object* o : objects)
        if (o->parent == parent && o->id == id && !o->closed)
            return o;
    return nullptr;
}

Object* World::Resolve(MaidObject* record) {
    if (!record)
        return nullptr;
    auto* o = static_cast<Object*>(record->moduleData);
    // The set lookup uses only the pointer's value, so a record left over from a deleted object is
    // rejected before o is read. The record check turns away a copied record, or a stale one whose
    // object address was reused. A closed object still resolves until it is freed.
    return objects.count(o) && o->record == record ? o : nullptr;
}

bool World::IsWithin(const Object* object, const Object* ancestor) const {
    for (const Object* o = object; o; o = o->parent)
        if (o == ancestor)
            return true;
    return false;
}

void World::Tick() {
    Clock::time_point now = Clock::now();
    for (auto& [id, camera] : cameras) {
        // Moves the due captures to the back, a time equal to now included. With landings at 10,
        // 30 and 20 and now at 20, the 30 stays and two land. partition may reorder them, which is
        // harmless as a landing carries nothing but its time.
        auto due = std::partition(camera.landings.begin(), camera.landings.end(),
                                  [&](Clock::time_point t) { return t > now; });
        size_t landed = size_t(camera.landings.end() - due);
        camera.landings.erase(due, camera.landings.end());
        for (size_t i = 0; i < landed; ++i) {
            Picture p;
            p.id = camera.nextItem++;
            p.fileType = camera.captureType;
            p.bytes = MakePictureFile(p.fileType, camera.captureWidth, camera.captureHeight, p.id);
            camera.pictures.push_back(std::move(p));
            Object* module = Module();
            if (Object* source = module ? FindOpen(module, id) : nullptr)
                PostEvent(source, kMaidEventAddChild, camera.pictures.back().id);
        }
    }
}

void World::PostEvent(Object* target, uint32_t event, uint32_t data) {
    Pending p;
    p.kind = Pending::kEvent;
    p.target = target;
    p.event = event;
    p.eventData = data;
    pending.push_back(std::move(p));
}

void World::PostCompletion(Object* target, MaidCompletionProc proc, MaidObject* record,
                           uint32_t command, uint32_t param, uint32_t dataType, intptr_t data,
                           intptr_t reference, int32_t result) {
    if (!proc)
        return;
    Pending p;
    p.kind = Pending::kCompletion;
    p.target = target;
    p.proc = proc;
    p.record = record;
    p.command = command;
    p.param = param;
    p.dataType = dataType;
    p.data = data;
    p.reference = reference;
    p.result = result;
    p.withheld = fault == kMaidFaultNoCompletion && faultParam == command;
    pending.push_back(std::move(p));
}

void World::Close(Object* object) {
    // Recursion closes descendants before their ancestors whatever the set's order, so a child's
    // failed transfer is queued ahead of its parent's.
    for (Object* o : std::vector<Object*>(objects.begin(), objects.end()))
        if (o != object && !o->closed && IsWithin(o, object))
            Close(o);
    object->closed = true;
    object->callbacks = Callbacks{};
    if (object->transfer && object->transfer->completion) {
        Transfer& t = *object->transfer;
        PostCompletion(object, t.completion, object->record, kMaidCapStart, t.param, kMaidDataNull,
                       0, t.reference, kMaidResultInvalidObject);
        // PostCompletion may have withheld this entry under the no-completion fault. No later
        // Close would release it, so it is let go here. back() is that entry because the
        // completion was checked to be non-null.
        pending.back().withheld = false;
    }
    object->transfer.reset();
    for (Pending& p : pending)
        if (p.target == object && p.withheld) {
            p.withheld = false;
            p.result = kMaidResultInvalidObject;
        }
    // Events and requests for a closed object have nobody to go to.
    std::erase_if(pending, [&](const Pending& p) {
        return p.target == object && p.kind != Pending::kCompletion;
    });
}

void World::FreeClosed() {
    bool freed = true;
    while (freed) {
        freed = false;
        for (Object* o : objects) {
            if (!o->closed)
                continue;
            bool busy = std::any_of(pending.begin(), pending.end(),
                                    [&](const Pending& p) { return p.target == o; }) ||
                        std::any_of(objects.begin(), objects.end(),
                                    [&](const Object* c) { return c->parent == o; });
            if (busy)
                continue;
            // Erasing invalidates the loop's iterator, so the scan starts again after a deletion.
            // That also frees chains: with a closed source under a closed module and nothing
            // pending, the source goes first, and the next pass finds the module without children.
            objects.erase(o);
            delete o;
            freed = true;
            break;
        }
    }
}

}  // namespace maidsim
