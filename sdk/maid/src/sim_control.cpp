// The sim_maid_* control calls.
#include "maid/sim.h"
#include "sim_world.h"

#define MAID_EXPORT extern "C" __attribute__((visibility("default")))

namespace maidsim {
void DisconnectCamera(uint32_t camera);
}

using maidsim::World;

namespace {

// The returned lock has to be kept in a named variable, since a discarded one releases the mutex
// at once. The mutex is recursive, so a caller holding it can still enter World::Reset, which
// locks again.
std::unique_lock<std::recursive_mutex> Locked() {
    return std::unique_lock(World::Get().mutex);
}

}  // namespace

MAID_EXPORT void sim_maid_reset(void) try { World::Get().Reset(); }
SIM_CATCH_ALL()

MAID_EXPORT void sim_maid_clear_cameras(void) try {
    World& w = World::Get();
    auto lock = Locked();
    // Reset brings back the default camera, so the clear has to follow it, under the same lock so
    // that no other holder of the mutex sees that camera. Reset has already used id 1, so the next
    // camera added gets id 2.
    w.Reset();
    w.cameras.clear();
}
SIM_CATCH_ALL()

MAID_EXPORT uint32_t sim_maid_add_camera(const char* name, int notify) try {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera& c = w.AddCamera(name ? name : "NIKON D1X");
    if (notify)
        if (maidsim::Object* module = w.Module())
            w.PostEvent(module, kMaidEventAddChild, c.id);
    return c.id;
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT void sim_maid_remove_camera(uint32_t source) try { maidsim::DisconnectCamera(source); }
SIM_CATCH_ALL()

MAID_EXPORT uint32_t sim_maid_add_picture(uint32_t source, uint32_t fileType, int width, int height,
                                          int notify) try {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera* c = w.FindCamera(source);
    if (!c)
        return 0;
    maidsim::Picture p;
    // Ids come from the same counter as the captures landed by Tick, so the two kinds of picture
    // don't clash within a camera. The id also seeds the test pattern: 256 gives a background blue
    // of 0, 257 gives 37.
    p.id = c->nextItem++;
    p.fileType = fileType;
    p.bytes = maidsim::MakePictureFile(fileType, width, height, p.id);
    c->pictures.push_back(std::move(p));
    maidsim::Object* module = w.Module();
    maidsim::Object* open = module ? w.FindOpen(module, source) : nullptr;
    if (notify && open)
        w.PostEvent(open, kMaidEventAddChild, c->pictures.back().id);
    return c->pictures.back().id;
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT uint32_t sim_maid_picture_count(uint32_t source) try {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera* c = w.FindCamera(source);
    return c ? uint32_t(c->pictures.size()) : 0;
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT void sim_maid_set_capture(uint32_t source, uint32_t fileType, int width, int height,
                                      int delayMs) try {
    World& w = World::Get();
    auto lock = Locked();
    if (maidsim::Camera* c = w.FindCamera(source)) {
        // Tick reads the type and size when a capture lands, so captures already waiting take the
        // new values too, while their due times stay as stored.
        c->captureType = fileType;
        c->captureWidth = width;
        c->captureHeight = height;
        c->captureDelayMs = delayMs;
    }
}
SIM_CATCH_ALL()

MAID_EXPORT void sim_maid_set_piece_size(uint32_t bytes) try {
    auto lock = Locked();
    World::Get().pieceSize = bytes ? bytes : 1;
}
SIM_CATCH_ALL()

MAID_EXPORT void sim_maid_set_fault(uint32_t fault, uint32_t param) try {
    auto lock = Locked();
    World::Get().fault = fault;
    World::Get().faultParam = param;
}
SIM_CATCH_ALL()

MAID_EXPORT void sim_maid_post_event(uint32_t source, uint32_t item, uint32_t event,
                                     uint32_t data) try {
    World& w = World::Get();
    auto lock = Locked();
    // A zero id skips its level: both zero means the module, a source alone means that source, and
    // an item with source 0 is looked up directly under the module. Once a lookup fails, target
    // stays null and nothing is queued.
    maidsim::Object* target = w.Module();
    if (target && source)
        target = w.FindOpen(target, source);
    if (target && item)
        target = w.FindOpen(target, item);
    if (target)
        w.PostEvent(target, event, data);
}
SIM_CATCH_ALL()

MAID_EXPORT void sim_maid_post_ui_request(uint32_t source, uint32_t kind, const char* text,
                                          const char* text2) try {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Object* target = w.Module();
    if (target && source)
        target = w.FindOpen(target, source);
    if (!target)
        return;
    maidsim::Pending p;
    p.kind = maidsim::Pending::kUi;
    p.target = target;
    p.uiKind = kind;
    // Null becomes empty text, as building a std::string from a null pointer is undefined. The
    // entry holds copies, so the caller's buffers needn't outlive the call.
    p.text = text ? text : "";
    p.text2 = text2 ? text2 : "";
    w.pending.push_back(std::move(p));
}
SIM_CATCH_ALL()

MAID_EXPORT uint32_t sim_maid_last_ui_answer(void) try {
    auto lock = Locked();
    return World::Get().lastUiAnswer;
}
SIM_CATCH_ALL(uint32_t{0xFFFFFFFFu})

MAID_EXPORT uint32_t sim_maid_open_objects(void) try {
    World& w = World::Get();
    auto lock = Locked();
    return uint32_t(w.objects.size());
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT uint32_t sim_maid_pending_completions(void) try {
    World& w = World::Get();
    auto lock = Locked();
    uint32_t n = 0;
    // Withheld completions count as well, and the next loop adds transfers whose completion isn't
    // queued yet. Two queued completions, one event and one such transfer give 3. Close queues a
    // transfer's completion and drops the transfer, so it isn't counted twice.
    for (const maidsim::Pending& p : w.pending) n += p.kind == maidsim::Pending::kCompletion;
    for (const maidsim::Object* o : w.objects) n += o->transfer && o->transfer->completion;
    return n;
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT uint32_t sim_maid_command_count(uint32_t command) try {
    World& w = World::Get();
    auto lock = Locked();
    // find leaves the map alone, where operator[] would add a zero entry for a command not yet
    // counted.
    auto it = w.commandCounts.find(command);
    return it == w.commandCounts.end() ? 0 : it->second;
}
SIM_CATCH_ALL(uint32_t{0})

MAID_EXPORT uint32_t sim_maid_module_mode(void) try {
    auto lock = Locked();
    return World::Get().moduleMode;
}
SIM_CATCH_ALL(uint32_t{0})
