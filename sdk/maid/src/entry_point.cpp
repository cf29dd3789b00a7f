// MAIDEntryPoint: every command of the client reaches the simulated tree here. Commands
// answer at once and queue their completion; Async delivers completions, events,
// user-interface requests and the pieces of running transfers, each with the mutex released.
#include <algorithm>
#include <cstring>

#include "capabilities.h"
#include "sim_world.h"

// Carries out one client command at a time against the shared World. MAIDEntryPoint packs its
// arguments into a Call, and Dispatch takes the mutex, finds the object and picks the handler.
// Handlers that succeed queue the client's completion through Accept, while a refused command
// returns its code and queues nothing. An acquire is the exception: its completion waits in the
// object's Transfer until StepTransfer, driven by Async, ends it. Since client callbacks run
// unlocked and may change the tree, objects are looked up again after each one.
#define MAID_EXPORT extern "C" __attribute__((visibility("default")))

namespace maidsim {
namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// MAIDEntryPoint fills this by position, and three neighbouring fields share a type, so a change
// of order would compile and silently mix up the arguments.
struct Call {
    MaidObject* record;
    uint32_t command, param, dataType;
    intptr_t data;
    MaidCompletionProc completion;
    intptr_t reference;
};

// The queued completion carries kMaidResultOk whatever is returned: CapStart passes
// kMaidResultPending as the answer, and the client still sees success later.
int32_t Accept(World& w, Object* target, const Call& c, int32_t answer = kMaidResultOk) {
    w.PostCompletion(target, c.completion, c.record, c.command, c.param, c.dataType, c.data,
                     c.reference, kMaidResultOk);
    return answer;
}

// The module belongs to no camera and so is never gone; a camera that can't be found counts as
// gone.
bool CameraGone(World& w, const Object& o) {
    if (o.type == kMaidObjectModule)
        return false;
    Camera* camera = w.FindCamera(o.camera);
    return !camera || !camera->connected;
}

// The caller holds the lock. The camera keeps its entry, so its open objects can still be resolved
// and told that it is gone. A second call returns early, which keeps the remove-child event from
// being posted twice.
void Disconnect(World& w, uint32_t cameraId) {
    Camera* camera = w.FindCamera(cameraId);
    if (!camera || !camera->connected)
        return;
    camera->connected = false;
    camera->landings.clear();
    if (Object* module = w.Module())
        w.PostEvent(module, kMaidEventRemoveChild, cameraId);
}

// A null parent opens the module, of which only one may be open. Otherwise param must name a
// current child that is not open yet. A data object has no children, so nothing can be opened
// below it.
int32_t Open(World& w, Object* parent, const Call& c) {
    if (c.dataType != kMaidDataObjectPtr || !c.data)
        return kMaidResultParameter;
    auto* child = reinterpret_cast<MaidObject*>(c.data);
    auto o = std::make_unique<Object>();
    if (!parent) {
        if (w.fault == kMaidFaultModuleOpenFails || w.Module())
            return kMaidResultNotSupported;
        o->type = kMaidObjectModule;
    } else {
        std::vector<uint32_t> ids = ChildrenOf(w, *parent);
        if (std::find(ids.begin(), ids.end(), c.param) == ids.end() || w.FindOpen(parent, c.param))
            return kMaidResultParameter;
        o->parent = parent;
        // Relies on the levels being numbered in tree order, 1 to 4.
        o->type = parent->type + 1;
        // Each object carries its whole path. Opening source 3, then item 7, then data object 1
        // gives the last one id 1, camera 3 and item 7, which is what CapStart needs to find the
        // picture.
        o->camera = parent->type == kMaidObjectModule ? c.param : parent->camera;
        o->item = parent->type == kMaidObjectSource ? c.param : parent->item;
    }
    o->id = c.param;
    o->record = child;
    child->type = o->type;
    child->id = o->id;
    child->moduleData = o.get();
    // From here the world's set holds the object through a raw pointer, and the client's record
    // points to it as well.
    Object* made = o.release();
    w.objects.insert(made);
    return Accept(w, made, c);
}

int32_t SetCallback(Object& o, uint32_t cap, const Call& c) {
    // Data type null leaves the callback zeroed, which is how a client removes one. A callback
    // type with a null address is refused instead.
    MaidCallback cb{};
    if (c.dataType == kMaidDataCallbackPtr && c.data)
        cb = *reinterpret_cast<const MaidCallback*>(c.data);
    else if (c.dataType != kMaidDataNull)
        return kMaidResultParameter;
    switch (cap) {
        case kMaidCapProgressProc:
            o.callbacks.progress = cb;
            break;
        case kMaidCapEventProc:
            o.callbacks.event = cb;
            break;
        case kMaidCapDataProc:
            o.callbacks.data = cb;
            break;
        // CapSet sends only callback capabilities here, so the UI request procedure is the one
        // left.
        default:
            o.callbacks.ui = cb;
            break;
    }
    return kMaidResultOk;
}

// The checks go from general to specific. Module mode has to be handled before the camera lookup,
// because the module object has no camera.
int32_t CapSet(World& w, Object& o, const MaidCapInfo& info, const Call& c) {
    if (!(info.operations & kMaidOpSet))
        return kMaidResultNotSupported;
    if (info.type == kMaidCapCallback)
        return SetCallback(o, info.id, c);
    if (info.id == kMaidCapModuleMode) {
        if (c.dataType != kMaidDataUnsigned && c.dataType != kMaidDataInteger)
            return kMaidResultParameter;
        w.moduleMode = uint32_t(c.data);
        return kMaidResultOk;
    }
    Camera* camera = w.FindCamera(o.camera);
    if (!camera)
        return kMaidResultInvalidObject;
    if (info.id == kMaidCapWbTune) {
        if (c.dataType != kMaidDataRangePtr || !c.data)
            return kMaidResultParameter;
        MaidRange r = *reinterpret_cast<const MaidRange*>(c.data);
        MaidRange& held = camera->wbTune;
        // The camera's own steps and bounds decide; those in the client's record are ignored. With
        // more than one step only the index is checked, otherwise only the value.
        if (held.steps > 1 ? r.stepIndex >= held.steps
                           : (r.value < held.lower || r.value > held.upper))
            return kMaidResultParameter;
        held.stepIndex = r.stepIndex;
        // The value is derived from the index: for bounds -3 to 3 and 7 steps, index 4 gives -3 +
        // 6 * 4 / 6 = 1.
        held.value = held.steps > 1
                         ? held.lower + (held.upper - held.lower) * r.stepIndex / (held.steps - 1)
                         : r.value;
        return kMaidResultOk;
    }
    auto e = camera->enums.find(info.id);
    if (e == camera->enums.end() || c.dataType != kMaidDataEnumPtr || !c.data)
        return kMaidResultParameter;
    // Only current is taken from the client's record; the elements themselves can't be changed
    // this way.
    const auto* in = reinterpret_cast<const MaidEnum*>(c.data);
    if (in->current >= e->second.Count())
        return kMaidResultParameter;
    e->second.current = in->current;
    return kMaidResultOk;
}

// With array false this fills a header with the element count, and with array true it copies the
// elements into the buffer the client then supplies. The caller queues the completion, so a
// failure here leaves none behind.
int32_t CapGet(World& w, Object& o, const MaidCapInfo& info, const Call& c, bool array) {
    if (!(info.operations & kMaidOpGet) || !c.data)
        return kMaidResultNotSupported;
    Camera* camera = w.FindCamera(o.camera);
    if (info.id == kMaidCapChildren) {
        if (c.dataType != kMaidDataArrayPtr)
            return kMaidResultParameter;
        if (o.type == kMaidObjectSource && w.fault == kMaidFaultChildrenUnreadable)
            return kMaidResultNotReady;
        auto* out = reinterpret_cast<MaidArray*>(c.data);
        std::vector<uint32_t> ids = ChildrenOf(w, o);
        if (!array) {
            out->elementType = kMaidCapUnsigned;
            out->elementSize = 4;
            out->count = uint32_t(ids.size());
            return kMaidResultOk;
        }
        if (!out->data)
            return kMaidResultBufferSize;
        // Children may come and go between the count and this read: as many as fit.
        out->count = std::min<uint32_t>(out->count, uint32_t(ids.size()));
        std::memcpy(out->data, ids.data(), size_t(out->count) * 4);
        return kMaidResultOk;
    }
    if (array && info.type != kMaidCapEnum)
        return kMaidResultNotSupported;
    switch (info.id) {
        case kMaidCapName: {
            if (c.dataType != kMaidDataStringPtr)
                return kMaidResultParameter;
            auto* out = reinterpret_cast<MaidString*>(c.data);
            const char* name = o.type == kMaidObjectModule ? "D1 Module"
                               : camera                    ? camera->name.c_str()
                                                           : "";
            // Clearing first and copying at most 255 bytes keeps the text terminated even when the
            // name is too long.
            std::memset(out->text, 0, sizeof out->text);
            std::strncpy(out->text, name, sizeof out->text - 1);
            return kMaidResultOk;
        }
        case kMaidCapDataTypes:
            if (c.dataType != kMaidDataUnsignedPtr)
                return kMaidResultParameter;
            *reinterpret_cast<uint32_t*>(c.data) =
                FindPicture(w, o.camera, o.id) ? uint32_t(kMaidDataKindImageOffered) : 0u;
            return kMaidResultOk;
        case kMaidCapModuleMode:
            if (c.dataType != kMaidDataUnsignedPtr)
                return kMaidResultParameter;
            *reinterpret_cast<uint32_t*>(c.data) = w.moduleMode;
            return kMaidResultOk;
        case kMaidCapWbTune:
            if (c.dataType != kMaidDataRangePtr || !camera)
                return kMaidResultParameter;
            *reinterpret_cast<MaidRange*>(c.data) = camera->wbTune;
            return kMaidResultOk;
        default:
            break;
    }
    // The count check also protects the [] below, which would add a setting that does not exist.
    if (!camera || !camera->enums.count(info.id) || c.dataType != kMaidDataEnumPtr)
        return kMaidResultParameter;
    const EnumSetting& e = camera->enums[info.id];
    auto* out = reinterpret_cast<MaidEnum*>(c.data);
    if (!array) {
        FillEnumHeader(e, *out);
        return kMaidResultOk;
    }
    std::string bytes = EnumBytes(e);
    MaidEnum expected{};
    FillEnumHeader(e, expected);
    // Unlike the children, an enumeration must be asked for with exactly the header's count and
    // element size, because the copy below writes all its bytes without looking at count again.
    if (!out->data || out->count != expected.count || out->elementSize != expected.elementSize)
        return kMaidResultBufferSize;
    std::memcpy(out->data, bytes.data(), bytes.size());
    return kMaidResultOk;
}

// Queues its own completions, so Dispatch returns its answer unchanged.
int32_t CapStart(World& w, Object& o, const MaidCapInfo& info, const Call& c) {
    if (!(info.operations & kMaidOpStart))
        return kMaidResultNotSupported;
    Camera* camera = w.FindCamera(o.camera);
    if (!camera)
        return kMaidResultInvalidObject;
    switch (info.id) {
        case kMaidCapCapture:
            // The completion is queued at once and does not wait for the picture, which is due
            // only after captureDelayMs. Under the fault the client gets the same answer, but no
            // landing is scheduled.
            if (w.fault != kMaidFaultCaptureNeverLands)
                camera->landings.push_back(Clock::now() +
                                           std::chrono::milliseconds(camera->captureDelayMs));
            return Accept(w, &o, c, kMaidResultPending);
        case kMaidCapClearItems:
            camera->pictures.clear();
            return Accept(w, &o, c, kMaidResultPending);
        case kMaidCapAcquire: {
            Picture* p = FindPicture(w, o.camera, o.item);
            // One transfer at a time per data object; the picture may also have been cleared since
            // the object was opened.
            if (!p || o.transfer)
                return kMaidResultNotReady;
            o.transfer = std::make_unique<Transfer>();
            // The transfer gets its own copy of the bytes, so clearing the camera's pictures does
            // not disturb it.
            o.transfer->bytes = p->bytes;
            o.transfer->fileType = p->fileType;
            o.transfer->completion = c.completion;
            o.transfer->reference = c.reference;
            o.transfer->param = c.param;
            return kMaidResultPending;
        }
        default:
            return kMaidResultNotSupported;
    }
}

// One piece of o's transfer; called with the lock held, which it releases around the client's
// callbacks.
void StepTransfer(World& w, Object* o, Lock& lock) {
    Transfer& t = *o->transfer;
    // Posts the acquire's completion before dropping the transfer, because t refers into it.
    // Nothing may use t after this.
    auto finish = [&](int32_t result) {
        w.PostCompletion(o, t.completion, o->record, kMaidCapStart, t.param, kMaidDataNull, 0,
                         t.reference, result);
        o->transfer.reset();
    };
    if (CameraGone(w, *o))
        return finish(kMaidResultDeviceGone);
    // The transfer stays in place without a completion, so later Asyncs stop here again while the
    // fault lasts.
    if (w.fault == kMaidFaultPieceNeverDelivered && t.piece == w.faultParam)
        return;
    MaidCallback data = o->callbacks.data;
    MaidCallback progress = o->callbacks.progress;
    if (!data.proc)
        return finish(kMaidResultNotReady);
    uint32_t total = uint32_t(t.bytes.size());
    // A piece size of 0 counts as 1, or the offset would never advance. With 2500 bytes and pieces
    // of 1000 the lengths are 1000, 1000 and 500, and the last is flagged final as 2000 + 500 ==
    // 2500. An empty file gives one final piece of length 0.
    uint32_t length = std::min<uint32_t>(std::max<uint32_t>(w.pieceSize, 1), total - t.offset);
    MaidDataInfo info{};
    info.type = kMaidDataKindImage | kMaidDataKindFile;
    info.fileType = t.fileType;
    info.totalLength = total;
    info.offset = t.offset;
    info.length = length;
    info.flags = t.offset + length == total ? uint32_t(kMaidDataFinal) : 0u;
    // A separate copy, because the client's callback runs unlocked and may end the transfer that
    // owns the bytes.
    std::string piece = t.bytes.substr(t.offset, length);
    if (w.fault == kMaidFaultOversizedPiece) {
        // Only the reported length grows. The local length stays true, so the offset and the
        // progress still add up.
        info.length += w.faultParam;
        piece.resize(info.length, '\0');  // the claim is false, but the bytes are readable
    }
    uint32_t pieceNumber = t.piece;
    uint32_t cameraId = o->camera;
    lock.unlock();
    int32_t answer = reinterpret_cast<MaidDataProc>(data.proc)(data.reference, &info, piece.data());
    if (progress.proc)
        reinterpret_cast<MaidProgressProc>(progress.proc)(
            kMaidCapStart, kMaidCapAcquire, progress.reference, info.offset + length, total);
    lock.lock();
    // The callbacks may have closed the object or ended its transfer, so both are checked before
    // either is touched, and the transfer is fetched anew.
    if (!w.objects.count(o) || !o->transfer)
        return;
    Transfer& now = *o->transfer;
    // Any other answer from the client ends the transfer and becomes the result of its completion.
    if (answer != kMaidResultOk)
        return finish(answer);
    now.offset += length;
    ++now.piece;
    // The piece still counts as delivered. If more remain, the next step finds the camera gone and
    // finishes with kMaidResultDeviceGone; if it was the last, the transfer ends well.
    if (w.fault == kMaidFaultRemovedMidTransfer && pieceNumber == w.faultParam)
        Disconnect(w, cameraId);
    if (now.offset >= total)
        finish(kMaidResultOk);
}

int32_t Async(World& w, Object* x, const Call& c, Lock& lock) {
    // An Async given a completion completes within itself.
    w.PostCompletion(x, c.completion, c.record, c.command, c.param, c.dataType, c.data, c.reference,
                     kMaidResultOk);
    // Works on a copy of the set, since callbacks may open or close objects during the loop, and
    // tests membership before touching each pointer. Every open transfer moves by at most one
    // piece here, whichever object the Async was called on.
    for (Object* o : std::vector<Object*>(w.objects.begin(), w.objects.end()))
        if (w.objects.count(o) && o->transfer && !o->closed)
            StepTransfer(w, o, lock);
    // Take what this Async delivers out of the queue first: callbacks may queue more.
    std::vector<Pending> due;
    for (auto it = w.pending.begin(); it != w.pending.end();) {
        // Completions go out on an Async of any object unless withheld, while events and UI
        // requests wait for an Async on their target or an ancestor.
        bool go = it->kind == Pending::kCompletion ? !it->withheld : w.IsWithin(it->target, x);
        if (go) {
            due.push_back(std::move(*it));
            it = w.pending.erase(it);
        } else {
            ++it;
        }
    }
    for (Pending& p : due) {
        // Only the client's own record and stored arguments are used, so a completion is delivered
        // even when its object has been closed meanwhile.
        if (p.kind == Pending::kCompletion) {
            lock.unlock();
            p.proc(p.record, p.command, p.param, p.dataType, p.data, p.reference, p.result);
            lock.lock();
            continue;
        }
        // An earlier callback in this loop may have closed or freed the target; its events and
        // requests are then dropped.
        if (!w.objects.count(p.target) || p.target->closed)
            continue;
        if (p.kind == Pending::kEvent) {
            MaidCallback cb = p.target->callbacks.event;
            if (!cb.proc)
                continue;
            lock.unlock();
            reinterpret_cast<MaidEventProc>(cb.proc)(cb.reference, p.event, p.eventData);
            lock.lock();
        } else {
            MaidCallback cb = p.target->callbacks.ui;
            if (!cb.proc)
                continue;
            MaidUiRequest request{};
            request.kind = p.uiKind;
            // The pointers refer to strings in due, which stay alive until the callback has
            // returned.
            request.text = p.text.empty() ? nullptr : p.text.c_str();
            request.text2 = p.text2.empty() ? nullptr : p.text2.c_str();
            lock.unlock();
            uint32_t answer = reinterpret_cast<MaidUiRequestProc>(cb.proc)(cb.reference, &request);
            lock.lock();
            w.lastUiAnswer = answer;
        }
    }
    w.FreeClosed();
    // FreeClosed may have deleted x, so membership is tested before x is read.
    if (!w.objects.count(x))
        return kMaidResultOk;  // a closed object, now gone
    // A lost camera is reported only after the deliveries, so queued completions still reach the
    // client.
    return !x->closed && CameraGone(w, *x) ? kMaidResultDeviceGone : kMaidResultOk;
}

// The order of the checks matters: Async is allowed on closed objects so that their last
// completions can be collected, and Close comes before the camera check so that a client can still
// close the objects of a disconnected camera.
int32_t Dispatch(const Call& c) {
    World& w = World::Get();
    Lock lock(w.mutex);
    ++w.commandCounts[c.command];
    if (w.fault == kMaidFaultOutOfMemory && c.command == w.faultParam) {
        // Cleared before the throw, so only one command fails. The exception releases the lock on
        // its way to the entry point's handler.
        w.fault = kMaidFaultNone;
        throw std::bad_alloc();
    }
    w.Tick();
    if (c.command == kMaidOpen && !c.record)
        return Open(w, nullptr, c);
    Object* o = w.Resolve(c.record);
    if (!o)
        return kMaidResultInvalidObject;
    if (c.command == kMaidAsync)
        return Async(w, o, c, lock);
    if (o->closed)
        return kMaidResultInvalidObject;
    if (c.command == kMaidClose) {
        w.Close(o);
        // Has to come before FreeClosed, which may delete o.
        Accept(w, o, c);
        w.FreeClosed();
        return kMaidResultOk;
    }
    if (CameraGone(w, *o))
        return kMaidResultDeviceGone;
    // info below points into this vector, so it must live until the handlers are done.
    std::vector<MaidCapInfo> caps = CapsOf(w, *o);
    switch (c.command) {
        case kMaidOpen:
            return Open(w, o, c);
        case kMaidGetCapCount:
            if (c.dataType != kMaidDataUnsignedPtr || !c.data)
                return kMaidResultParameter;
            *reinterpret_cast<uint32_t*>(c.data) = uint32_t(caps.size());
            if (w.fault == kMaidFaultCapsChangedOnce) {
                // The module learns of one more capability before it is asked for them.
                o->extraCap = true;
                w.fault = kMaidFaultNone;
            }
            return Accept(w, o, c);
        case kMaidGetCapInfo:
            if (c.dataType != kMaidDataCapInfoPtr || !c.data)
                return kMaidResultParameter;
            // The client's count must match the present list, as the copy fills exactly that many
            // records: 15 for a source take 15 * 272 = 4080 bytes.
            if (c.param != caps.size() || w.fault == kMaidFaultCapsKeepChanging)
                return kMaidResultCapsChanged;
            std::memcpy(reinterpret_cast<void*>(c.data), caps.data(),
                        caps.size() * sizeof(MaidCapInfo));
            return Accept(w, o, c);
        default:
            break;
    }
    const MaidCapInfo* info = FindCapIn(caps, c.param);
    if (!info)
        return kMaidResultNotSupported;
    int32_t r;
    switch (c.command) {
        case kMaidCapStart:
            return CapStart(w, *o, *info, c);
        case kMaidCapSet:
            r = CapSet(w, *o, *info, c);
            break;
        case kMaidCapGet:
        case kMaidCapGetDefault:
            r = CapGet(w, *o, *info, c, false);
            break;
        case kMaidCapGetArray:
            r = CapGet(w, *o, *info, c, true);
            break;
        default:
            return kMaidResultNotSupported;
    }
    // Only a successful set or get queues a completion; otherwise the returned code is all the
    // client receives.
    return r == kMaidResultOk ? Accept(w, o, c) : r;
}

}  // namespace

// Takes the mutex that Disconnect expects to be held, for callers outside this source.
void DisconnectCamera(uint32_t camera) {
    World& w = World::Get();
    std::lock_guard lock(w.mutex);
    Disconnect(w, camera);
}

}  // namespace maidsim

MAID_EXPORT int32_t MAIDEntryPoint(MaidObject* object, uint32_t command, uint32_t param,
                                   uint32_t dataType, intptr_t data, MaidCompletionProc completion,
                                   intptr_t reference) try {
    return maidsim::Dispatch({object, command, param, dataType, data, completion, reference});
}
// Running out of memory gets its own status and other exceptions become kMaidResultUnexpected, but
// a sim::Escape passes through to the client.
SIM_CATCH_ALL(kMaidResultOutOfMemory, kMaidResultUnexpected)
