// The callbacks every open object gets: events, progress and user-interface requests. They
// run inside the binding's Async calls, on the thread that issued them.
#include <chrono>
#include <string>

#include <lumora/frame/interaction.h>
#include "drivers/nikon/nikon_log.h"
#include "drivers/nikon/nikon_sdk.h"

namespace lumora::nikon {

namespace {

// Indexed by a node's depth in the tree. EventCallback clamps the index to 3, so a deeper node is
// named "Data" too.
constexpr const char* kLevelNames[] = {"Module", "Source", "Item", "Data"};

// One flag per thread, so a scope opened on one thread leaves requests arriving on another thread
// to be asked as usual.
thread_local bool noOneToAsk = false;

// The reference must be the address of a live node: it is cast back unchecked, so a node may not
// be freed while callbacks carrying it can still run.
MaidObjectRef& NodeOf(intptr_t reference) {
    return *reinterpret_cast<MaidObjectRef*>(reference);
}

}  // namespace

// The earlier value is kept and put back at the end, so leaving an inner scope doesn't switch off
// an outer one.
NoOneToAskScope::NoOneToAskScope() : previous_(noOneToAsk) {
    noOneToAsk = true;
}
NoOneToAskScope::~NoOneToAskScope() {
    noOneToAsk = previous_;
}
bool NoOneToAskScope::Active() {
    return noOneToAsk;
}

// The meaning of data depends on the event: the child's id when a child is added or removed, the
// capability's id when a value changed.
void EventCallback(intptr_t reference, uint32_t event, uint32_t data) {
    MaidObjectRef& ref = NodeOf(reference);
    MaidBinding& binding = *ref.binding;
    int depth = ref.Depth();
    const char* level = kLevelNames[depth < 3 ? depth : 3];
    bool dataObject = depth >= 3;
    switch (event) {
        case kMaidEventAddChild:
            // Data objects are the leaves of the tree. Of the other parents, only a module (0) or
            // a source (1) passes depth < 2, so a new data object under an item is opened without
            // the extra Async command.
            if (dataObject) {
                Diagnostic("Event_AddChild to Data object is not supported.\n");
            } else if (binding.AddChild(ref, data) && depth < 2) {
                // A new source or item gets time to settle before the call returns.
                if (MaidObjectRef* child = MaidBinding::FindChild(ref, data))
                    binding.Command(*child, kMaidAsync, 0, kMaidDataNull, 0);
            }
            break;
        case kMaidEventRemoveChild:
            if (dataObject)
                Diagnostic("Event_RemoveChild to Data object is not supported.\n");
            else
                binding.RemoveChild(ref, data);
            break;
        case kMaidEventWarmingUp:
            Diagnostic("Event_WarmingUp to %s object is not supported.\n", level);
            break;
        case kMaidEventWarmedUp:
            Diagnostic("Event_WarmedUp to %s object is not supported.\n", level);
            break;
        // The list is read again at every depth, because FindCap and CapAllowed answer for the
        // node from what was enumerated.
        case kMaidEventCapsChanged:
            binding.EnumCapabilities(ref);
            if (dataObject)
                Diagnostic("Event_OrphanedChildren to Data object is not supported.\n");
            break;
        case kMaidEventOrphanedChildren:
            if (dataObject)
                Diagnostic("Event_OrphanedChildren to Data object is not supported.\n");
            break;
        case kMaidEventCapValueChanged:
            Diagnostic("The value of Capability(CapID=0x%X) was changed.\n", data);
            break;
        default:
            Diagnostic("Detected unknown Event to the %s object.\n", level);
            break;
    }
}

// Keeps binding.progress within 0 .. 50, whether or not the module knows the total.
void ProgressCallback(uint32_t, uint32_t, intptr_t reference, uint32_t done, uint32_t total) {
    using Clock = std::chrono::steady_clock;
    // Shared by all objects reporting on this thread, so together they advance the figure at most
    // once per interval.
    static thread_local Clock::time_point lastUnknown{};
    MaidBinding& binding = *NodeOf(reference).binding;
    if (total == 0) {
        // Unknown total: a tick at most every 500 ms.
        Clock::time_point now = Clock::now();
        if (now - lastUnknown >= std::chrono::milliseconds(500)) {
            lastUnknown = now;
            // The remainder wraps 50 back to 0, so the figure keeps moving without leaving its
            // range.
            binding.progress = (binding.progress + 1) % 51;
        }
        return;
    }
    // Rounds up, so the first bytes already show: 1 of 200 gives (50 + 199) / 200 = 1. The sum is
    // 64 bits wide because 50 * done overflows 32 bits from about 86 million. A done beyond total
    // is cut to 50.
    uint64_t figure = (50ull * done + total - 1) / total;
    binding.progress = uint32_t(figure > 50 ? 50 : figure);
}

uint32_t UiRequestCallback(intptr_t, const MaidUiRequest* request) {
    static constexpr const char* kPrompts[] = {
        "\nPress 'O' key. ('O': OK)\n>",
        "\nPress 'O' or 'C' key. ('O': OK   'C': Cancel)\n>",
        "\nPress 'Y' or 'N' key. ('Y': Yes   'N': No)\n>",
        "\nPress 'Y' or 'N' or 'C' key. ('Y': Yes   'N': No   'C': Cancel)\n>",
    };
    // What a request gets when nobody can answer it: the choice that changes nothing.
    static constexpr uint32_t kDefaults[] = {kMaidUiAnswerOk, kMaidUiAnswerCancel, kMaidUiAnswerNo,
                                             kMaidUiAnswerCancel};
    // Also keeps kind inside kPrompts and kDefaults, which are both indexed by it and must stay in
    // the same order.
    if (!request || request->kind > kMaidUiYesNoCancel)
        return kMaidUiAnswerNone;
    uint32_t kind = request->kind;
    std::string text;
    for (const char* t : {request->text, request->text2})
        if (t)
            (text += "\n") += std::string(t) + "\n";
    text += kPrompts[kind];
    // Decided before any box is opened, so such a thread never waits for a person.
    if (NoOneToAskScope::Active())
        return kDefaults[kind];
    Interaction& ask = CurrentInteraction();
    const brx::cstring caption("Nikon D1X Camera");
    if (kind == kMaidUiOk) {
        ask.Message(nullptr, brx::cstring(text), caption);
        return kMaidUiAnswerOk;
    }
    bool yes = ask.AskYesNo(nullptr, brx::cstring(text), caption);
    switch (kind) {
        case kMaidUiOkCancel:
            return yes ? kMaidUiAnswerOk : kMaidUiAnswerCancel;
        case kMaidUiYesNo:
            return yes ? kMaidUiAnswerYes : kMaidUiAnswerNo;
        default:
            // A Yes/No box has no Cancel: No from a person, Cancel when nobody was there.
            if (yes)
                return kMaidUiAnswerYes;
            // Told apart by address: the silent interaction is one shared object.
            return &ask == &SilentInteraction() ? kMaidUiAnswerCancel : kMaidUiAnswerNo;
    }
}

}  // namespace lumora::nikon
