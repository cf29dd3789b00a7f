// The binding of the MAID module "D1_Mod.md3": loading it, the tree of open MAID objects
// (module, sources, items, data objects) with their capability lists, commands and the waits
// for their completion, and the callbacks installed on every object.
//
// Commands complete on the calling thread, inside the Async calls of the waits. The
// binding's mutex serialises every command: the host's thread takes it for a whole camera
// operation, the keep-alive only tries it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "brx/vendor_library.h"
#include "drivers/nikon/nikon_timings.h"
#include "maid/api.h"

namespace lumora::nikon {

class MaidBinding;

// One open MAID object, a node of the tree. Its record is the one handed to every command;
// the record's client field points back here.
struct MaidObjectRef {
    MaidObject object{};
    uint32_t id = 0;
    MaidObjectRef* parent = nullptr;                       // null for the module
    std::vector<std::unique_ptr<MaidObjectRef>> children;  // in opening order
    std::vector<MaidCapInfo> caps;
    MaidBinding* binding = nullptr;

    size_t childCount() const { return children.size(); }
    // 0 module, 1 source, 2 item, 3 data object.
    int Depth() const;
};

// What a command's completion hands back. Shared by the waiter and the completion record, so
// that a completion arriving after the waiter gave up finds live memory.
struct CompletionState {
    int count = 0;
    int32_t result = 0;
    // When set, the wait ends as failed as soon as it reads true (a stop asked for from
    // another thread); the completion may still come later and finds this state alive.
    const std::atomic<bool>* stop = nullptr;
};

// A completion record: the callback stores the result, counts, and frees the record with the
// extra data it carries.
struct CompletionRecord {
    std::shared_ptr<CompletionState> state = std::make_shared<CompletionState>();
    std::unique_ptr<void, void (*)(void*)> extra{nullptr, [](void*) {}};
};

// How often EnumCapabilities reads a list again that the module answers changed (-124)
// before it gives up.
inline constexpr int kCapsChangedTries = 8;

class MaidBinding {
  public:
    MaidBinding() = default;
    ~MaidBinding();
    MaidBinding(const MaidBinding&) = delete;
    MaidBinding& operator=(const MaidBinding&) = delete;

    // Loads the module and finds its entry point; failures are diagnostic lines (nikon_log.h).
    bool LoadModule(const char* path);
    void UnloadModule();
    bool Loaded() const { return entry_ != nullptr; }

    // The module's node, made by NewModuleNode (id 0x8000); null before and after.
    MaidObjectRef* module() const { return module_.get(); }
    MaidObjectRef* NewModuleNode();
    void FreeModuleNode() { module_.reset(); }

    bool OpenModule(MaidObjectRef& ref);
    bool EnumCapabilities(MaidObjectRef& ref);
    bool SetCallbacks(MaidObjectRef& ref);
    bool ClearCallbacks(MaidObjectRef& ref);
    bool AddChild(MaidObjectRef& parent, uint32_t id);
    void RemoveChild(MaidObjectRef& parent, uint32_t id);
    static MaidObjectRef* FindChild(const MaidObjectRef& parent, uint32_t id);
    static const MaidCapInfo* FindCap(const MaidObjectRef& ref, uint32_t capId);
    static bool CapAllowed(const MaidObjectRef& ref, uint32_t capId, uint32_t operation);
    bool CapStartAndWait(MaidObjectRef& ref, uint32_t capId);
    bool CloseModule(MaidObjectRef& module);

    // One command with a completion callback, waited for. Answers the call's result when it
    // was refused, else 0 when the completion came with a success, else a failure.
    int32_t Command(MaidObjectRef& ref, uint32_t command, uint32_t param, uint32_t dataType,
                    intptr_t data, std::unique_ptr<CompletionRecord> record = nullptr);
    // Command's result under the rule for its command number: true when it succeeded.
    static bool Succeeded(uint32_t command, int32_t result);
    bool CapGet(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, void* data);
    bool CapGetArray(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, void* data);
    bool CapSet(MaidObjectRef& ref, uint32_t capId, uint32_t dataType, intptr_t data);
    // A single Async without completion.
    int32_t Async(MaidObjectRef& ref);

    // True once a command on the source or one of its objects was answered "device gone" (the
    // camera was disconnected); a source opened again under that id is not.
    bool DeviceGone(uint32_t sourceId) const { return goneSources_.count(sourceId) > 0; }

    // True while ref is a node of this tree (callbacks may free nodes under a caller).
    bool Alive(const MaidObjectRef* ref) const { return ref && live_.count(ref) > 0; }

    std::recursive_mutex& mutex() { return mutex_; }
    // Set by the data callback when the image's last file has arrived.
    bool imageDelivered = false;
    // The progress figure the progress callback keeps (0 .. 50).
    uint32_t progress = 0;

  private:
    bool WaitForCompletion(MaidObjectRef& ref, const CompletionState& state);
    int32_t Issue(MaidObjectRef* callOn, MaidObjectRef& waitOn, uint32_t command, uint32_t param,
                  uint32_t dataType, intptr_t data, std::unique_ptr<CompletionRecord> record);
    int32_t Call(MaidObjectRef* ref, uint32_t command, uint32_t param, uint32_t dataType,
                 intptr_t data, MaidCompletionProc completion, intptr_t reference);
    void Forget(MaidObjectRef& node);

    std::recursive_mutex mutex_;
    std::unique_ptr<brx::VendorLibrary> lib_;
    MaidEntryPointProc entry_ = nullptr;
    std::unique_ptr<MaidObjectRef> module_;
    std::unordered_set<const MaidObjectRef*> live_;
    std::unordered_set<uint32_t> goneSources_;
};

// The callbacks installed by SetCallbacks (nikon_sdk_callbacks.cpp).
void EventCallback(intptr_t reference, uint32_t event, uint32_t data);
void ProgressCallback(uint32_t command, uint32_t param, intptr_t reference, uint32_t done,
                      uint32_t total);
uint32_t UiRequestCallback(intptr_t reference, const MaidUiRequest* request);

// Marks the calling thread as one on which nobody can be asked (the keep-alive's): requests
// arriving there get the default answer at once.
class NoOneToAskScope {
  public:
    NoOneToAskScope();
    ~NoOneToAskScope();
    static bool Active();

  private:
    bool previous_;
};

}  // namespace lumora::nikon
