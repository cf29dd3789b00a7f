// The sim_maid_* control calls.
#include "maid/sim.h"
#include "sim_world.h"

#define MAID_EXPORT extern "C" __attribute__((visibility("default")))

namespace maidsim {
void DisconnectCamera(uint32_t camera);
}

using maidsim::World;

namespace {

std::unique_lock<std::recursive_mutex> Locked() {
    return std::unique_lock(World::Get().mutex);
}

}  // namespace

MAID_EXPORT void sim_maid_reset(void) {
    World::Get().Reset();
}

MAID_EXPORT void sim_maid_clear_cameras(void) {
    World& w = World::Get();
    auto lock = Locked();
    w.Reset();
    w.cameras.clear();
}

MAID_EXPORT uint32_t sim_maid_add_camera(const char* name, int notify) {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera& c = w.AddCamera(name ? name : "NIKON D1X");
    if (notify)
        if (maidsim::Object* module = w.Module())
            w.PostEvent(module, kMaidEventAddChild, c.id);
    return c.id;
}

MAID_EXPORT void sim_maid_remove_camera(uint32_t source) {
    maidsim::DisconnectCamera(source);
}

MAID_EXPORT uint32_t sim_maid_add_picture(uint32_t source, uint32_t fileType, int width, int height,
                                          int notify) {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera* c = w.FindCamera(source);
    if (!c)
        return 0;
    maidsim::Picture p;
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

MAID_EXPORT uint32_t sim_maid_picture_count(uint32_t source) {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Camera* c = w.FindCamera(source);
    return c ? uint32_t(c->pictures.size()) : 0;
}

MAID_EXPORT void sim_maid_set_capture(uint32_t source, uint32_t fileType, int width, int height,
                                      int delayMs) {
    World& w = World::Get();
    auto lock = Locked();
    if (maidsim::Camera* c = w.FindCamera(source)) {
        c->captureType = fileType;
        c->captureWidth = width;
        c->captureHeight = height;
        c->captureDelayMs = delayMs;
    }
}

MAID_EXPORT void sim_maid_set_piece_size(uint32_t bytes) {
    auto lock = Locked();
    World::Get().pieceSize = bytes ? bytes : 1;
}

MAID_EXPORT void sim_maid_set_fault(uint32_t fault, uint32_t param) {
    auto lock = Locked();
    World::Get().fault = fault;
    World::Get().faultParam = param;
}

MAID_EXPORT void sim_maid_post_event(uint32_t source, uint32_t item, uint32_t event,
                                     uint32_t data) {
    World& w = World::Get();
    auto lock = Locked();
    maidsim::Object* target = w.Module();
    if (target && source)
        target = w.FindOpen(target, source);
    if (target && item)
        target = w.FindOpen(target, item);
    if (target)
        w.PostEvent(target, event, data);
}

MAID_EXPORT void sim_maid_post_ui_request(uint32_t source, uint32_t kind, const char* text,
                                          const char* text2) {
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
    p.text = text ? text : "";
    p.text2 = text2 ? text2 : "";
    w.pending.push_back(std::move(p));
}

MAID_EXPORT uint32_t sim_maid_last_ui_answer(void) {
    auto lock = Locked();
    return World::Get().lastUiAnswer;
}

MAID_EXPORT uint32_t sim_maid_open_objects(void) {
    World& w = World::Get();
    auto lock = Locked();
    return uint32_t(w.objects.size());
}

MAID_EXPORT uint32_t sim_maid_pending_completions(void) {
    World& w = World::Get();
    auto lock = Locked();
    uint32_t n = 0;
    for (const maidsim::Pending& p : w.pending) n += p.kind == maidsim::Pending::kCompletion;
    for (const maidsim::Object* o : w.objects) n += o->transfer && o->transfer->completion;
    return n;
}

MAID_EXPORT uint32_t sim_maid_command_count(uint32_t command) {
    World& w = World::Get();
    auto lock = Locked();
    auto it = w.commandCounts.find(command);
    return it == w.commandCounts.end() ? 0 : it->second;
}

MAID_EXPORT uint32_t sim_maid_module_mode(void) {
    auto lock = Locked();
    return World::Get().moduleMode;
}
