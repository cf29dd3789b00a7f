/*
 * Drives a MAID module through its single entry point and keeps a tree of the objects opened in
 * it. Commands pass through Issue, which hands the module a completion record and then polls with
 * Async until CompletionCallback has counted it or the wait gives up. Callbacks may run during
 * those polls and remove nodes, so a node pointer held across a command has to be checked with
 * Alive before it is used again. LoadModule comes first, then NewModuleNode and OpenModule;
 * capabilities, callbacks and children follow.
 */
#include "drivers/nikon/nikon_sdk.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>

#include "drivers/nikon/nikon_log.h"

namespace lumora::nikon {

namespace {

constexpr uint32_t kModuleId = 0x8000;
// Counted length of one completion poll and one picture poll, whatever the sleep.
constexpr int kCompletionStepCount = 10;

void CompletionCallback(MaidObject*, uint32_t, uint32_t, uint32_t, intptr_t, intptr_t reference,
                        int32_t result) {
    // Frees the record and its extra data; the waiter keeps the state alive.
    std::unique_ptr<CompletionRecord> record(reinterpret_cast<CompletionRecord*>(reference));
    // Stored before the count goes up, because a non-zero count tells the waiter that the result
    // can be read.
    record->state->result = result;
    ++record->state->count;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Counts the ancestors: 0 for the module, 1 for a source, 2 for a node below a source.
int MaidObjectRef::Depth() const {
    int depth = 0;
    for (const MaidObjectRef* p = parent; p; p = p->parent) ++depth;
    return depth;
}

// Frees the nodes without sending close commands; an orderly close is CloseModule's work and has
// to come earlier.
MaidBinding::~MaidBinding() {
    module_.reset();
    UnloadModule();
}

bool MaidBinding::LoadModule(const char* path) {
    lib_ = std::make_unique<brx::VendorLibrary>(brx::strptr(path),
                                                reinterpret_cast<const void*>(&Timings));
    if (!lib_->LoadedQ()) {
        Diagnostic("\"%s\" cannot be opened.\n", path);
        lib_.reset();
        return false;
    }
    // Without the entry point the library is of no use, so it is dropped again and entry_ stays
    // unset.
    if (!lib_->Bind({{MAID_ENTRY_POINT_NAME, entry_}})) {
        Diagnostic("MAIDEntryPoint cannot be found.\n");
        lib_.reset();
        return false;
    }
    return true;
}

void MaidBinding::UnloadModule() {
    // With entry_ null, a later Call answers kMaidResultInvalidObject instead of jumping into an
    // unloaded library.
    entry_ = nullptr;
    lib_.reset();
}

MaidObjectRef* MaidBinding::NewModuleNode() {
    module_ = std::make_unique<MaidObjectRef>();
    module_->id = kModuleId;
    module_->binding = this;
    // Lets code that is given only the MAID object find its node again.
    module_->object.client = module_.get();
    // Replaces the whole set, since the nodes of an earlier tree went with the old module node.
    live_ = {module_.get()};
    return module_.get();
}

int32_t MaidBinding::Call(MaidObjectRef* ref, uint32_t command, uint32_t param, uint32_t dataType,
                          intptr_t data, MaidCompletionProc completion, intptr_t reference) {
    if (!entry_)
        return kMaidResultInvalidObject;
    int32_t r =
        entry_(ref ? &ref->object : nullptr, command, param, dataType, data, completion, reference);
    // The entry point may have run a callback that removed ref, so its parents are followed only
    // while it is alive.
    if (r == kMaidResultDeviceGone && ref && Alive(ref)) {
        // The source is the node just below the module.
        const MaidObjectRef* source = ref;
        while (source->parent && source->parent->parent) source = source->parent;
        if (source->parent)
            goneSources_.insert(source->id);
    }
    return r;
}

int32_t MaidBinding::Async(MaidObjectRef& ref) {
    return Call(&ref, kMaidAsync, 0, kMaidDataNull, 0, nullptr, 0);
}

// Only these three commands may answer that they are pending; for the others anything but OK
// counts as refused.
bool MaidBinding::Succeeded(uint32_t command, int32_t result) {
    switch (command) {
        case kMaidCapStart:
        case kMaidGetCapCount:
        case kMaidGetCapInfo:
            return result == kMaidResultOk || result == kMaidResultPending;
        default:
            return result == kMaidResultOk;
    }
}

// Polls until the completion is counted. It gives up when the object is gone, a stop is requested,
// Async fails or the time limit is reached.
bool MaidBinding::WaitForCompletion(MaidObjectRef& ref, const CompletionState& state) {
    const NikonTimings& t = Timings();
    int counted = 0;
    while (state.count < 1) {
        // A callback may have closed the object under us: nothing more can complete on it.
        if (!Alive(&ref) || (state.stop && *state.stop))
            return false;
        int32_t r = Async(ref);
        if (r != kMaidResultOk && r != kMaidResultPending)
            return false;
        if (state.count >= 1)
            break;
        // The limit counts polls, not measured time: each sleep adds 10 whatever its real length.
        // A limit of 30 allows four Async calls with three sleeps between them.
        if (counted >= t.completionTimeoutMs)
            return false;
        Sleep(t.completionStepMs);
        counted += kCompletionStepCount;
    }
    return true;
}

int32_t MaidBinding::Command(MaidObjectRef& ref, uint32_t command, uint32_t param,
                             uint32_t dataType, intptr_t data,
                             std::unique_ptr<CompletionRecord> record) {
    return Issue(&ref, ref, command, param, dataType, data, std::move(record));
}

// Sends a command and waits for its completion. callOn is the object the command goes to, waitOn
// the one that is polled; they differ when the module is opened, as no open object exists yet.
// Buffers passed in data must stay valid until this returns.
int32_t MaidBinding::Issue(MaidObjectRef* callOn, MaidObjectRef& waitOn, uint32_t command,
                           uint32_t param, uint32_t dataType, intptr_t data,
                           std::unique_ptr<CompletionRecord> record) {
    if (!record)
        record = std::make_unique<CompletionRecord>();
    // A second owner of the state: the callback deletes the record, yet the result is still read
    // after the wait.
    std::shared_ptr<CompletionState> state = record->state;
    // The module completes the command inside a later Async only: until then it owns the
    // record.
    CompletionRecord* handed = record.release();
    int32_t r = Call(callOn, command, param, dataType, data, CompletionCallback,
                     reinterpret_cast<intptr_t>(handed));
    if (!Succeeded(command, r)) {
        delete handed;  // refused: no completion will come
        // A pending answer that was not allowed becomes an error code, so that callers can't take
        // it for work under way.
        return r == kMaidResultOk || r == kMaidResultPending ? kMaidResultParameter : r;
    }
    if (!WaitForCompletion(waitOn, *state))
        return kMaidResultNotReady;
    return state->result == kMaidResultOk || state->result == kMaidResultPending ? kMaidResultOk
                                                                                 : state->result;
}

bool MaidBinding::CapGet(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, void* data) {
    return Command(ref, kMaidCapGet, capId, dataType, reinterpret_cast<intptr_t>(data)) == 0;
}

bool MaidBinding::CapGetArray(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, void* data) {
    return Command(ref, kMaidCapGetArray, capId, dataType, reinterpret_cast<intptr_t>(data)) == 0;
}

bool MaidBinding::CapSet(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, intptr_t data) {
    return Command(ref, kMaidCapSet, capId, dataType, data) == 0;
}

bool MaidBinding::OpenModule(MaidObjectRef& ref) {
    // Issued on no object; the wait polls the module just opened.
    return Issue(nullptr, ref, kMaidOpen, ref.id, kMaidDataObjectPtr,
                 reinterpret_cast<intptr_t>(&ref.object), nullptr) == kMaidResultOk;
}

// Reads the count, then the descriptions. If the module reports a change in between, both are read
// again, since the buffer was sized for the old count. ref.caps is replaced only after a full
// read, so a failure keeps the former list.
bool MaidBinding::EnumCapabilities(MaidObjectRef& ref) {
    for (int attempt = 1;; ++attempt) {
        // A module whose list never holds still would keep us counting for ever.
        if (attempt > kCapsChangedTries) {
            Logf("The capabilities kept changing while they were read (-124, %d times).",
                 kCapsChangedTries);
            return false;
        }
        uint32_t count = 0;
        int32_t r = Command(ref, kMaidGetCapCount, 0, kMaidDataUnsignedPtr,
                            reinterpret_cast<intptr_t>(&count));
        if (r == kMaidResultCapsChanged)
            continue;
        if (r != kMaidResultOk)
            return false;
        std::vector<MaidCapInfo> caps(count);
        r = Command(ref, kMaidGetCapInfo, count, kMaidDataCapInfoPtr,
                    reinterpret_cast<intptr_t>(caps.data()));
        if (r == kMaidResultCapsChanged)
            continue;
        if (r != kMaidResultOk)
            return false;
        ref.caps = std::move(caps);
        return true;
    }
}

bool MaidBinding::SetCallbacks(MaidObjectRef& ref) {
    struct Installed {
        uint32_t cap;
        void* proc;
    };
    const Installed procs[] = {
        {kMaidCapProgressProc, reinterpret_cast<void*>(&ProgressCallback)},
        {kMaidCapEventProc, reinterpret_cast<void*>(&EventCallback)},
        {kMaidCapUiRequestProc, reinterpret_cast<void*>(&UiRequestCallback)},
    };
    for (const Installed& p : procs) {
        // A callback the module doesn't accept is skipped and isn't a failure.
        if (!CapAllowed(ref, p.cap, kMaidOpSet))
            continue;
        // The node's address is the reference, so it must not move or be freed while the callbacks
        // are installed. cb itself is a local, which lasts through the wait inside CapSet.
        MaidCallback cb{p.proc, reinterpret_cast<intptr_t>(&ref)};
        if (!CapSet(ref, p.cap, kMaidDataCallbackPtr, reinterpret_cast<intptr_t>(&cb)))
            return false;
    }
    return true;
}

bool MaidBinding::ClearCallbacks(MaidObjectRef& ref) {
    bool ok = true;
    for (uint32_t cap : {kMaidCapProgressProc, kMaidCapEventProc, kMaidCapUiRequestProc})
        if (CapAllowed(ref, cap, kMaidOpSet))
            ok = CapSet(ref, cap, kMaidDataNull, 0) && ok;
    return ok;
}

// Opens an object under parent and links it into the tree. On failure nothing remains: the node
// leaves live_ and is freed on return.
bool MaidBinding::AddChild(MaidObjectRef& parent, uint32_t id) {
    std::unique_ptr<MaidObjectRef> child(new (std::nothrow) MaidObjectRef);
    if (!child) {
        Diagnostic("There is not enough memory");
        return false;
    }
    child->id = id;
    child->parent = &parent;
    child->binding = this;
    child->object.client = child.get();
    live_.insert(child.get());
    if (Command(parent, kMaidOpen, id, kMaidDataObjectPtr,
                reinterpret_cast<intptr_t>(&child->object)) != kMaidResultOk) {
        live_.erase(child.get());
        Diagnostic("Failed in Opening an object.\n");
        return false;
    }
    MaidObjectRef* node = child.get();
    // goneSources_ holds source identifiers only, so an equal identifier deeper in the tree must
    // not clear a mark.
    if (&parent == module_.get())
        goneSources_.erase(id);  // connected again
    parent.children.push_back(std::move(child));
    // Their results are not checked: the child is open either way.
    EnumCapabilities(*node);
    // Reading the capabilities polls the module, and a callback may have removed the node
    // meanwhile.
    if (Alive(node))
        SetCallbacks(*node);
    return true;
}

// Takes a node and its descendants out of live_. It reads the children, so it has to run before
// the node is freed.
void MaidBinding::Forget(MaidObjectRef& node) {
    for (auto& c : node.children) Forget(*c);
    live_.erase(&node);
}

// Closes a child with everything below it and frees it; an unknown identifier does nothing. The
// results of the close commands are not checked, so the node goes even if the module refuses.
void MaidBinding::RemoveChild(MaidObjectRef& parent, uint32_t id) {
    MaidObjectRef* child = FindChild(parent, id);
    if (!child)
        return;
    // Bottom up: the descendants first.
    while (!child->children.empty()) RemoveChild(*child, child->children.front()->id);
    if (!Alive(child))
        return;
    ClearCallbacks(*child);
    if (Alive(child))
        Command(*child, kMaidClose, 0, kMaidDataNull, 0);
    // A callback inside the waits may have removed it already.
    if (!Alive(&parent) || !Alive(child))
        return;
    // Searched afresh, as callbacks during the close may have shifted the list.
    for (auto it = parent.children.begin(); it != parent.children.end(); ++it) {
        if (it->get() == child) {
            Forget(*child);
            parent.children.erase(it);
            return;
        }
    }
}

// Looks at direct children only, not at deeper descendants.
MaidObjectRef* MaidBinding::FindChild(const MaidObjectRef& parent, uint32_t id) {
    for (const auto& c : parent.children)
        if (c->id == id)
            return c.get();
    return nullptr;
}

// The pointer leads into ref.caps and is invalid once EnumCapabilities replaces that list.
const MaidCapInfo* MaidBinding::FindCap(const MaidObjectRef& ref, uint32_t capId) {
    for (const MaidCapInfo& c : ref.caps)
        if (c.id == capId)
            return &c;
    return nullptr;
}

// A capability the object doesn't have counts as not allowed, so callers need no separate test.
bool MaidBinding::CapAllowed(const MaidObjectRef& ref, uint32_t capId, uint32_t operation) {
    const MaidCapInfo* cap = FindCap(ref, capId);
    return cap && (cap->operations & operation);
}

bool MaidBinding::CapStartAndWait(MaidObjectRef& ref, uint32_t capId) {
    return Command(ref, kMaidCapStart, capId, kMaidDataNull, 0) == kMaidResultOk;
}

// Unlike RemoveChild, this checks each result. A child is dropped from the tree only after its own
// close succeeded, so after a failure the tree still holds what was not closed.
bool MaidBinding::CloseModule(MaidObjectRef& module) {
    // Bottom up; the first step that fails stops, leaving the rest open.
    std::function<bool(MaidObjectRef&)> close = [&](MaidObjectRef& node) {
        while (!node.children.empty()) {
            MaidObjectRef& child = *node.children.front();
            if (!close(child))
                return false;
            Forget(child);
            node.children.erase(node.children.begin());
        }
        if (!ClearCallbacks(node))
            return false;
        return Command(node, kMaidClose, 0, kMaidDataNull, 0) == kMaidResultOk;
    };
    if (!close(module))
        return false;
    // The node is no longer alive but still owned by module_, so its memory stays until that is
    // reset or replaced.
    live_.erase(&module);
    return true;
}

}  // namespace lumora::nikon
