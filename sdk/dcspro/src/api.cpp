// The 32 KPDC entry points over the simulated model.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "image.h"
#include "sim_state.h"

using namespace dcspro;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The camera behind a reference, or the status that stops the call.
KPDCStatus CameraOf(KPDCRef ref, Kind kind, std::shared_ptr<Camera>* camera) {
    // Checked stands first so that a reference it rejects is never dereferenced; one that passes
    // but has no camera is refused in the same way.
    if (!Checked(ref, kind) || !ref->camera)
        return kKpdcErrBadRef;
    // A reference shares ownership of its camera, so the object outlives an unplug. The gone flag
    // is how such old references learn of it.
    if (ref->camera->gone)
        return kKpdcErrCameraGone;
    *camera = ref->camera;
    return kKpdcOk;
}

// The attributes of any reference that has some.
Attrs* AttrsOf(KPDCRef ref, KPDCStatus* status) {
    *status = kKpdcOk;
    // The lock must be held from here until the caller is done with the result: the pointer leads
    // into live camera or image data, or into the reference's own scratch map.
    if (!Alive(ref)) {
        *status = kKpdcErrBadRef;
        return nullptr;
    }
    // Images are made without a camera, so the pointer is tested first and their attributes stay
    // readable after the camera has gone.
    if (ref->camera && ref->camera->gone) {
        *status = kKpdcErrCameraGone;
        return nullptr;
    }
    // Made afresh from the camera or item at each call, under the lock.
    Attrs& scratch = ref->shown;
    // Properties and images give out their stored attributes, so a write through the pointer
    // lasts. Cameras and directory items give out scratch, which the next call clears, and that is
    // why KPDCSetAttributeValue refuses those two kinds.
    switch (ref->kind) {
        case Kind::Camera:
            scratch.clear();
            scratch[kKpdcAttrSerial] = StringAttr(ref->camera->serial);
            scratch[kKpdcAttrModel] = StringAttr(ref->camera->model);
            return &scratch;
        case Kind::Property:
            // A property reference holds a position in the camera's list, not a pointer. A
            // position past the end leaves the switch and ends as kKpdcErrNoAttribute.
            if (ref->index < ref->camera->properties.size())
                return &ref->camera->properties[ref->index].attrs;
            break;
        case Kind::DirItem:
            if (ref->node && !ref->node->deleted) {
                scratch.clear();
                scratch[kKpdcAttrFileName] = StringAttr(ref->node->name);
                scratch[kKpdcAttrFileSize] =
                    IntAttr(kKpdcUInt32, ref->node->data ? int64_t(ref->node->data->size()) : 0);
                scratch[kKpdcAttrIsFolder] = IntAttr(kKpdcBool, ref->node->folder ? 1 : 0);
                return &scratch;
            }
            *status = kKpdcErrNotFound;
            return nullptr;
        case Kind::Image:
            return &ref->image->attrs;
        default:
            break;
    }
    *status = kKpdcErrNoAttribute;
    return nullptr;
}

// The listing is taken once, when the iterator is made. Files stored later do not show up in it,
// and nodes deleted later stay in it until KPDCIteratorNext skips them.
KPDCRef NewListing(std::shared_ptr<Camera> camera, const Node& folder) {
    KPDCRef it = NewRef(Kind::DirIterator, std::move(camera));
    it->listing = folder.children;
    return it;
}

}  // namespace

extern "C" {

KPDCStatus KPDCInitialize(int32_t version, KPDCSession* session) try {
    if (!session)
        return kKpdcErrBadArgument;
    Guard hold(Lock());
    Sim& s = State();
    // The record is filled only while no session is set. KPDCTerminate leaves the session in
    // place, so a later call gets the same pointer and its version is not taken.
    if (!s.session) {
        s.sessionRecord.version = version;
        s.session = &s.sessionRecord;
        // Cameras set up through sim_dcspro_set_cameras before the first call are kept; the
        // simulation is reset only when there are none. The mutex is recursive, so the lock may
        // already be held here.
        if (s.cameras.empty())
            ResetSim();
    }
    *session = s.session;
    return kKpdcOk;
}
// Closes the function try block around the whole body, so that what the code throws is dealt with
// here and does not travel into a C caller.
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCTerminate(KPDCSession session) try {
    Guard hold(Lock());
    if (!session || session != State().session)
        return kKpdcErrBadArgument;
    return kKpdcOk;  // the session lives as long as the library; cameras stay simulated
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCFreeRef(KPDCRef ref) try {
    if (!Alive(ref))
        return kKpdcErrBadRef;
    FreeRef(ref);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSetCameraAddedNotification(KPDCSession, KPDCCameraAddedFn, void*) try {
    // The parameters are unnamed and nothing is kept, so the function is never called. A client
    // finds new cameras by walking a camera iterator.
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCIteratorNext(KPDCRef iterator, KPDCRef* out) try {
    // Once out is known to be usable it is set to null, so after a failure the caller never holds
    // a stale reference.
    if (!out)
        return kKpdcErrBadArgument;
    *out = nullptr;
    Guard hold(Lock());
    if (!Alive(iterator))
        return kKpdcErrBadRef;
    switch (iterator->kind) {
        case Kind::CameraIterator: {
            auto& cameras = State().cameras;
            // This reads the live camera list, not a snapshot: cameras added during the walk are
            // still reached, and a list that shrank to the index or below ends the walk.
            if (iterator->index >= cameras.size())
                return kKpdcErrEndOfList;
            *out = NewRef(Kind::Camera, cameras[iterator->index++]);
            return kKpdcOk;
        }
        case Kind::PropertyIterator: {
            if (iterator->camera->gone)
                return kKpdcErrCameraGone;
            if (iterator->index >= iterator->camera->properties.size())
                return kKpdcErrEndOfList;
            // The new reference takes the position just visited and the iterator moves on to the
            // next one. AttrsOf later uses that position to find the attributes.
            KPDCRef p = NewRef(Kind::Property, iterator->camera);
            p->index = iterator->index++;
            *out = p;
            return kKpdcOk;
        }
        case Kind::DirIterator: {
            if (iterator->camera->gone)
                return kKpdcErrCameraGone;
            // The index moves before the node is tested, so a skipped entry is not met again. With
            // three entries and the second deleted, the calls give the first, the third and then
            // kKpdcErrEndOfList.
            while (iterator->index < iterator->listing.size()) {
                auto node = iterator->listing[iterator->index++];
                if (node->deleted)
                    continue;
                KPDCRef item = NewRef(Kind::DirItem, iterator->camera);
                item->node = node;
                *out = item;
                return kKpdcOk;
            }
            return kKpdcErrEndOfList;
        }
        default:
            return kKpdcErrBadRef;
    }
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCIteratorFind(KPDCRef iterator, const char* name, KPDCRef* out) try {
    if (!out || !name)
        return kKpdcErrBadArgument;
    *out = nullptr;
    Guard hold(Lock());
    std::shared_ptr<Camera> camera;
    if (KPDCStatus s = CameraOf(iterator, Kind::PropertyIterator, &camera))
        return s;
    // The search covers the whole list each time and neither reads nor moves the iterator's index,
    // so a find in the middle of a walk does not disturb it.
    for (size_t i = 0; i < camera->properties.size(); ++i) {
        if (StringOf(camera->properties[i].attrs[kKpdcAttrPropName]) == name) {
            KPDCRef p = NewRef(Kind::Property, camera);
            p->index = i;
            *out = p;
            return kKpdcOk;
        }
    }
    return kKpdcErrNotFound;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCIteratorReset(KPDCRef iterator) try {
    Guard hold(Lock());
    if (!Alive(iterator))
        return kKpdcErrBadRef;
    // A directory iterator keeps the listing it was made with, so a second pass does not show
    // files stored since. That takes a new iterator.
    iterator->index = 0;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCGetAttributeInfo(KPDCRef ref, uint32_t attribute, uint32_t* type,
                                uint32_t* size) try {
    // One lock spans both the lookup and the copy, since the attributes found may belong to the
    // camera and be changed by another thread.
    Guard hold(Lock());
    KPDCStatus status;
    Attrs* attrs = AttrsOf(ref, &status);
    return attrs ? GetInfo(*attrs, attribute, type, size) : status;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCGetAttributeValue(KPDCRef ref, uint32_t attribute, uint32_t* size,
                                 void* buffer) try {
    Guard hold(Lock());
    KPDCStatus status;
    Attrs* attrs = AttrsOf(ref, &status);
    return attrs ? GetValue(*attrs, attribute, size, buffer) : status;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSetAttributeValue(KPDCRef ref, uint32_t attribute, uint32_t type, uint32_t size,
                                 const void* buffer) try {
    Guard hold(Lock());
    KPDCStatus status;
    Attrs* attrs = AttrsOf(ref, &status);
    if (!attrs)
        return status;
    // What AttrsOf returns for these kinds is rebuilt at each call, so a written value would be
    // lost without notice.
    if (ref->kind == Kind::Camera || ref->kind == Kind::DirItem)
        return kKpdcErrReadOnly;
    // A multiplier of 0 is taken here and refused by the development that would use it.
    return SetValue(*attrs, attribute, type, size, buffer);
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocCameraIterator(KPDCSession session, KPDCRef* iterator) try {
    if (!iterator)
        return kKpdcErrBadArgument;
    *iterator = nullptr;
    Guard hold(Lock());
    if (!session || session != State().session)
        return kKpdcErrBadArgument;
    *iterator = NewRef(Kind::CameraIterator);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSendCommand(KPDCRef camera, uint32_t command) try {
    // Both are declared outside the locked block because the job is posted after the lock is
    // released.
    std::shared_ptr<Camera> c;
    std::function<void()> shot;
    {
        Guard hold(Lock());
        if (KPDCStatus s = CameraOf(camera, Kind::Camera, &c))
            return s;
        if (command != kKpdcCommandCapture)
            return kKpdcErrCommand;
        // Faults are asked for only when the reference and the command are accepted, so a rejected
        // call does not use one up. With both faults set, the failed command is reported first and
        // the memory fault is left for a later capture.
        if (c->TakeFault(kSimCommandFails))
            return kKpdcErrCommand;
        // Thrown, not returned, so that it takes the same way out through the handler as a real
        // failed allocation.
        if (c->TakeFault(kSimOutOfMemory))
            throw std::bad_alloc();
        // The camera settings and the due time are fixed here, at the command. With a delay of 500
        // ms and 200 ms spent making the file, the file is stored after the remaining 300 ms; if
        // making it takes 600 ms, it is stored without further delay.
        shot = Capture(c, std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(State().captureDelayMs));
    }
    // The call returns without waiting for the picture. The client learns of it from
    // kKpdcEventImageAdded, or not at all if the file cannot be made.
    Post(std::chrono::milliseconds(0), std::move(shot));
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSetCameraEventNotification(KPDCRef camera, KPDCCameraEventFn fn, void* context) try {
    std::shared_ptr<Camera> c;
    {
        Guard hold(Lock());
        // Checked is used in place of CameraOf, which would turn away a camera that has gone
        // before fn could be looked at.
        if (!Checked(camera, Kind::Camera))
            return kKpdcErrBadRef;
        c = camera->camera;
        // A camera that went away still lets its callback be removed.
        if (c->gone && fn)
            return kKpdcErrCameraGone;
    }
    // The shared pointer keeps the camera alive after the lock is released, even if it is
    // unplugged or its reference freed in between.
    SetCallback(c, fn, context);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocPropertyIterator(KPDCRef camera, KPDCRef* iterator) try {
    if (!iterator)
        return kKpdcErrBadArgument;
    *iterator = nullptr;
    Guard hold(Lock());
    std::shared_ptr<Camera> c;
    if (KPDCStatus s = CameraOf(camera, Kind::Camera, &c))
        return s;
    *iterator = NewRef(Kind::PropertyIterator, c);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocDirectoryIterator(KPDCRef cameraOrFolder, KPDCRef* iterator) try {
    if (!iterator)
        return kKpdcErrBadArgument;
    *iterator = nullptr;
    Guard hold(Lock());
    std::shared_ptr<Camera> c;
    // The kind decides what is listed: a camera gives the contents of its root, a folder item its
    // own. References of other kinds fall through to the second CameraOf call, which answers
    // kKpdcErrBadRef.
    if (Checked(cameraOrFolder, Kind::Camera)) {
        if (KPDCStatus s = CameraOf(cameraOrFolder, Kind::Camera, &c))
            return s;
        *iterator = NewListing(c, *c->root);
        return kKpdcOk;
    }
    if (KPDCStatus s = CameraOf(cameraOrFolder, Kind::DirItem, &c))
        return s;
    // An item reference outlives the deletion of its node, so the flag has to be tested at each
    // use.
    if (!cameraOrFolder->node->folder || cameraOrFolder->node->deleted)
        return kKpdcErrNotFound;
    *iterator = NewListing(c, *cameraOrFolder->node);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocDirItemByPath(KPDCRef camera, const char* path, KPDCRef* item) try {
    if (!item || !path)
        return kKpdcErrBadArgument;
    *item = nullptr;
    Guard hold(Lock());
    std::shared_ptr<Camera> c;
    if (KPDCStatus s = CameraOf(camera, Kind::Camera, &c))
        return s;
    std::shared_ptr<Node> node = c->Find(path);
    // The root is no item of its own. It stands behind the camera reference, which
    // KPDCAllocDirectoryIterator takes directly.
    if (!node || node == c->root)
        return kKpdcErrNotFound;
    KPDCRef ref = NewRef(Kind::DirItem, c);
    ref->node = node;
    *item = ref;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCCreateDirItem(KPDCRef, const char*, KPDCRef* item) try {
    if (item)
        *item = nullptr;
    // Refused whatever the arguments. Nodes enter the tree through sim_dcspro_add_file or when a
    // capture is stored.
    return kKpdcErrCommand;
}
SIM_CATCH_ALL(kKpdcErrInternal)
KPDCStatus KPDCStartCaptureSession(KPDCRef camera) try {
    // Capture sessions keep no state here: starting and ending one only check the reference, and
    // KPDCSendCommand does not ask for one.
    return Checked(camera, Kind::Camera) ? kKpdcOk : kKpdcErrBadRef;
}
SIM_CATCH_ALL(kKpdcErrInternal)
KPDCStatus KPDCEndCaptureSession(KPDCRef camera) try {
    return Checked(camera, Kind::Camera) ? kKpdcOk : kKpdcErrBadRef;
}
SIM_CATCH_ALL(kKpdcErrInternal)
KPDCStatus KPDCSetDirectoryUpdateNotification(KPDCRef camera, KPDCCameraEventFn, void*) try {
    // The function and its context are not kept, so no directory update reaches them.
    return Checked(camera, Kind::Camera) ? kKpdcOk : kKpdcErrBadRef;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCDeleteDirItem(KPDCRef item) try {
    std::shared_ptr<Camera> c;
    std::shared_ptr<Node> node;
    {
        Guard hold(Lock());
        if (KPDCStatus s = CameraOf(item, Kind::DirItem, &c))
            return s;
        // A shared pointer of its own keeps the node valid after the lock is released, even if
        // another thread frees the item reference.
        node = item->node;
        if (node->deleted)
            return kKpdcErrNotFound;
        if (node->folder && !node->children.empty())
            return kKpdcErrCommand;  // empty it first
    }
    DeleteNode(c, node, true);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocIORef(KPDCRef item, KPDCRef* stream) try {
    if (!stream)
        return kKpdcErrBadArgument;
    *stream = nullptr;
    Guard hold(Lock());
    std::shared_ptr<Camera> c;
    if (KPDCStatus s = CameraOf(item, Kind::DirItem, &c))
        return s;
    if (item->node->folder || item->node->deleted || !item->node->data)
        return kKpdcErrNotFound;
    KPDCRef ref = NewRef(Kind::Stream, c);
    ref->node = item->node;
    // The stream shares the bytes with the file, so deleting the file does not take them away:
    // KPDCRead looks at the camera's gone flag but not at the node's deleted flag.
    ref->data = item->node->data;
    // The limit is half the file. For 1000 bytes it is 500: a read of 400 from the start succeeds,
    // and the next 400 would end at 800 and fails.
    if (item->node->failRead)
        ref->readFailsAt = static_cast<int32_t>(ref->data->size() / 2);
    ref->deleteOnRead = item->node->deleteOnRead;
    *stream = ref;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocIORefFromFileHandleRef(KPDCSession session, intptr_t fd, KPDCRef* stream) try {
    if (!stream)
        return kKpdcErrBadArgument;
    *stream = nullptr;
    {
        Guard hold(Lock());
        if (!session || session != State().session)
            return kKpdcErrBadArgument;
    }
    struct stat st {};
    // Only regular files are taken, because KPDCRead uses pread at a position of its own, which a
    // pipe or socket does not support.
    if (fd < 0 || fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode))
        return kKpdcErrIo;
    KPDCRef ref = NewRef(Kind::Stream);
    // The descriptor is stored, not duplicated. The caller must keep it open for as long as the
    // stream is read or used to open an image.
    ref->fd = static_cast<int>(fd);
    *stream = ref;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCRead(KPDCRef stream, uint32_t count, void* buffer) try {
    if (!buffer && count)
        return kKpdcErrBadArgument;
    // These stay empty except when the deletion fault fires. They carry the camera and the node
    // out of the locked block.
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Node> doomed;
    {
        Guard hold(Lock());
        if (!Checked(stream, Kind::Stream))
            return kKpdcErrBadRef;
        if (stream->camera && stream->camera->gone)
            return kKpdcErrCameraGone;
        if (stream->fd >= 0) {
            // pread leaves the descriptor's own offset alone, so several streams over one
            // descriptor do not disturb each other.
            ssize_t n = pread(stream->fd, buffer, count, stream->position);
            // A short read counts as a failure and leaves the position where it was. If 100 bytes
            // are asked for and 60 remain, the call returns kKpdcErrIo, though the buffer may
            // already have been written to.
            if (n != static_cast<ssize_t>(count))
                return kKpdcErrIo;
            stream->position += n;
            return kKpdcOk;
        }
        const auto& data = *stream->data;
        // The sum is made in 64 bits, so a large count cannot wrap. In a file of 100 bytes at
        // position 90, a count of 10 ends exactly at the end and passes; 20 fails and copies
        // nothing.
        if (stream->position < 0 || stream->position + int64_t(count) > int64_t(data.size()))
            return kKpdcErrIo;
        // A negative limit means that no read fault is set. Otherwise any read that would end past
        // the limit fails, wherever it starts.
        if (stream->readFailsAt >= 0 && stream->position + int64_t(count) > stream->readFailsAt)
            return kKpdcErrIo;
        std::memcpy(buffer, data.data() + stream->position, count);
        stream->position += count;
        if (stream->deleteOnRead) {
            // Cleared at the first successful read, so one stream triggers the deletion once,
            // however many pieces the file is fetched in.
            stream->deleteOnRead = false;
            camera = stream->camera;
            doomed = stream->node;
        }
    }
    if (doomed) {
        // Someone deletes the picture on the camera while it is being fetched: the deletion
        // and its event come from another thread, before this read returns.
        std::thread other([camera, doomed] {
            DeleteNode(camera, doomed, false);
            KPDCRef ref = NewRef(Kind::Camera, camera);
            Deliver(camera, ref, kKpdcEventImageDeleted, PathOf(*doomed));
            FreeRef(ref);
        });
        // The join has to come after the lock is released. The mutex is recursive only for the
        // thread that owns it, so if the other thread needed it, each would wait for the other.
        other.join();
    }
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCWrite(KPDCRef stream, uint32_t, const void*) try {
    // Streams over a file descriptor are read-only here too.
    return Checked(stream, Kind::Stream) ? kKpdcErrReadOnly : kKpdcErrBadRef;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSetPosition(KPDCRef stream, int32_t position) try {
    Guard hold(Lock());
    if (!Checked(stream, Kind::Stream))
        return kKpdcErrBadRef;
    if (position < 0)
        return kKpdcErrPosition;
    // A position past the end is accepted here and refused by the next read: position 200 in a
    // file of 100 bytes makes KPDCRead return kKpdcErrIo.
    stream->position = position;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCGetPosition(KPDCRef stream, int32_t* position) try {
    if (!position)
        return kKpdcErrBadArgument;
    Guard hold(Lock());
    if (!Checked(stream, Kind::Stream))
        return kKpdcErrBadRef;
    *position = static_cast<int32_t>(stream->position);
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCAllocImage(KPDCRef stream, KPDCRef* image) try {
    if (!image)
        return kKpdcErrBadArgument;
    *image = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int fd = -1;
    {
        Guard hold(Lock());
        if (!Checked(stream, Kind::Stream))
            return kKpdcErrBadRef;
        fd = stream->fd;
        // Sharing the bytes lets another thread free the stream while the file is being opened.
        bytes = stream->data;
    }
    // Opened without the lock, so that other images open and develop meanwhile. Only the
    // facts are read now; the picture waits for a development.
    std::unique_ptr<rawkit::RawFile> file;
    if (fd >= 0) {
        struct stat st {};
        // The sign is tested before the cast, so the comparison in unsigned 64 bits sees only
        // positive sizes. Empty files are refused as well.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
            uint64_t(st.st_size) > rawkit::kMaxRawFileBytes)
            return kKpdcErrIo;
        try {
            // The kit opens the file again: the descriptor is the caller's and goes with its
            // stream, which may be freed before the image.
            file = std::make_unique<rawkit::RawFile>(fd, "raw file");
        } catch (const rawkit::Error&) {
            return kKpdcErrIo;
        }
        bytes = nullptr;
    } else if (!bytes) {
        return kKpdcErrIo;
    } else {
        try {
            // The span only views the vector. The bytes go on to OpenImage together with the file,
            // so that the storage can outlive the stream.
            file = std::make_unique<rawkit::RawFile>(std::span(bytes->data(), bytes->size()),
                                                     "camera file");
        } catch (const rawkit::Error&) {
            // Camera files that the kit rejects are reported as not raw, while a file behind a
            // descriptor gives kKpdcErrIo for the same error.
            return kKpdcErrNotRaw;
        }
    }
    std::shared_ptr<Image> img;
    // The reference is made only after the image has opened, so a failure leaves nothing to free.
    if (KPDCStatus s = OpenImage(std::move(file), std::move(bytes), &img))
        return s;
    KPDCRef ref = NewRef(Kind::Image);
    ref->image = std::move(img);
    *image = ref;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCGetImageRectangle(KPDCRef image, int32_t mode, KPDCRect* rect,
                                 const KPDCBufferDesc* buffer, void*, void*) try {
    std::shared_ptr<Image> img;
    {
        Guard hold(Lock());
        if (!Checked(image, Kind::Image))
            return kKpdcErrBadRef;
        // The lock covers only the copy of the pointer. Rectangle then runs without it, so other
        // calls can go on meanwhile, and the copy keeps the image alive if its reference is freed.
        img = image->image;
    }
    return Rectangle(*img, mode, rect, buffer);
}
SIM_CATCH_ALL(kKpdcErrInternal)

namespace {
// Guarded by Lock(). It holds zeros until a sample is first made with an area.
KPDCRect gLastSampleArea{};
}  // namespace

KPDCStatus KPDCSampleBalance(KPDCRef image, int32_t resolution, const KPDCRect* area,
                             uint16_t multipliers[3], void*) try {
    std::shared_ptr<Image> img;
    {
        Guard hold(Lock());
        if (!Checked(image, Kind::Image))
            return kKpdcErrBadRef;
        img = image->image;
        // Noted before Sample judges it, so an area that is then refused is still recorded. A call
        // without an area leaves the previous one in place.
        if (area)
            gLastSampleArea = *area;
    }
    return Sample(*img, resolution, area, multipliers);
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCSavePersistentAttributes(KPDCRef camera) try {
    return Checked(camera, Kind::Camera) ? kKpdcOk : kKpdcErrBadRef;
}
SIM_CATCH_ALL(kKpdcErrInternal)

KPDCStatus KPDCCheckImage(KPDCRef stream, int32_t* valid) try {
    // The answer depends on the kind of reference alone; the bytes are not looked at until
    // KPDCAllocImage. A null valid is accepted.
    if (valid)
        *valid = Checked(stream, Kind::Stream) ? 1 : 0;
    return kKpdcOk;
}
SIM_CATCH_ALL(kKpdcErrInternal)

// Control.

void sim_dcspro_reset(void) try {
    // Pending work is waited for first, so that a capture already under way does not land in the
    // fresh state. The lock is not taken here because storing a capture needs it.
    WaitIdle(std::chrono::seconds(30));
    ResetSim();
}
SIM_CATCH_ALL()

void sim_dcspro_set_cameras(int32_t count) try {
    Guard hold(Lock());
    auto& cameras = State().cameras;
    // Cameras leave from the back, each marked gone before it is dropped, so references still held
    // answer kKpdcErrCameraGone. Going from three cameras to one removes the last two; a negative
    // count acts as 0.
    while (int32_t(cameras.size()) > std::max(count, 0)) {
        cameras.back()->gone = true;
        cameras.pop_back();
    }
    while (int32_t(cameras.size()) < count) cameras.push_back(NewCamera(int(cameras.size())));
}
SIM_CATCH_ALL()

void sim_dcspro_set_capture_delay_ms(int32_t ms) try {
    Guard hold(Lock());
    // This applies to later captures only, since the due time of one under way was fixed at its
    // command.
    State().captureDelayMs = std::max(ms, 0);
}
SIM_CATCH_ALL()

void sim_dcspro_set_capture_size(int32_t width, int32_t height) try {
    Guard hold(Lock());
    // Values outside the range are moved to its nearest end: 10 becomes 16 and 9000 becomes 8000.
    // A scene set for a camera brings its own size and overrides this one.
    State().captureW = std::clamp(width, 16, 8000);
    State().captureH = std::clamp(height, 16, 8000);
}
SIM_CATCH_ALL()

namespace {
// The caller must hold the lock. An index counts within the current list, so it may mean another
// camera after an unplug.
std::shared_ptr<Camera> SimCamera(int32_t index) {
    auto& cameras = State().cameras;
    return index >= 0 && index < int32_t(cameras.size()) ? cameras[index] : nullptr;
}
}  // namespace

void sim_dcspro_set_capture_file(int32_t camera, const char* path) try {
    Guard hold(Lock());
    // The path is only stored here; the file is read when a capture is developed. A null path goes
    // back to generated pictures.
    if (auto c = SimCamera(camera))
        c->captureFile = path ? path : "";
}
SIM_CATCH_ALL()

void sim_dcspro_set_capture_scene(int32_t camera, const uint8_t* rgb, int32_t width,
                                  int32_t height) try {
    Guard hold(Lock());
    if (auto c = SimCamera(camera)) {
        const bool given = rgb && width > 0 && height > 0;
        // The pixels are copied at three bytes each, so 4 by 2 takes 24 bytes, and the caller may
        // release its buffer afterwards. The cast makes the product a size_t. Without a usable
        // picture the scene ends up empty and captures show the test card.
        c->scene.assign(rgb, given ? rgb + size_t(width) * height * 3 : rgb);
        c->sceneW = given ? width : 0;
        c->sceneH = given ? height : 0;
    }
}
SIM_CATCH_ALL()

void sim_dcspro_fault(int32_t camera, int32_t fault, int32_t count) try {
    Guard hold(Lock());
    // The count replaces the one set before; it is not added to it.
    if (auto c = SimCamera(camera))
        c->faults[fault] = count;
}
SIM_CATCH_ALL()

void sim_dcspro_unplug(int32_t camera) try {
    Guard hold(Lock());
    auto& cameras = State().cameras;
    if (camera < 0 || camera >= int32_t(cameras.size()))
        return;
    // The camera is marked before it leaves the list, because references keep it alive and look at
    // this flag. Later cameras move down by one: after unplugging 0, the former 1 is 0.
    cameras[camera]->gone = true;
    cameras.erase(cameras.begin() + camera);
}
SIM_CATCH_ALL()

int32_t sim_dcspro_add_file(int32_t camera, const char* path, const void* bytes,
                            uint32_t size) try {
    Guard hold(Lock());
    auto c = SimCamera(camera);
    if (!c || !path)
        return 0;
    std::string p = path;
    std::shared_ptr<Node> folder = c->root;
    size_t start = 0;
    // Each part before a slash is a folder, and what follows the last slash is the file name. For
    // "MEMORY/A/x.dcr" the loop enters MEMORY and A and leaves start at 9, where "x.dcr" begins.
    for (size_t slash; (slash = p.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = p.substr(start, slash - start);
        std::shared_ptr<Node> next;
        for (auto& child : folder->children)
            if (child->name == part && child->folder)
                next = child;
        if (!next) {
            next = std::make_shared<Node>();
            // The parent is a plain pointer: children are owned by their folder, and an owning
            // link back would form a cycle that is never freed.
            next->name = part, next->folder = true, next->parent = folder.get();
            folder->children.push_back(next);
        }
        folder = next;
    }
    auto file = std::make_shared<Node>();
    file->name = p.substr(start);
    file->parent = folder.get();
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Null bytes give an empty file whatever the size. Its data pointer is still set, so
    // KPDCAllocIORef opens it, which it would not do for a node without data.
    file->data = std::make_shared<std::vector<uint8_t>>(b, b + (b ? size : 0));
    folder->children.push_back(file);
    return 1;
}
SIM_CATCH_ALL(int32_t{-1})

int32_t sim_dcspro_count_items(int32_t camera, const char* path) try {
    Guard hold(Lock());
    auto c = SimCamera(camera);
    if (!c)
        return -1;
    std::shared_ptr<Node> node = c->Find(path ? path : "");
    // The value -1 tells a missing camera or path apart from an empty folder, which gives 0.
    if (!node)
        return -1;
    // A std::function lets the lambda call itself by name. The start node is not counted: a folder
    // holding one file and a subfolder with two files gives 1 + (1 + 2) = 4.
    std::function<int32_t(const Node&)> count = [&](const Node& n) {
        int32_t total = 0;
        for (auto& child : n.children) total += 1 + count(*child);
        return total;
    };
    return count(*node);
}
SIM_CATCH_ALL(int32_t{-1})

int32_t sim_dcspro_wait_idle(int32_t timeoutMs) try {
    // No lock is held while waiting, since the work waited for may need it.
    return WaitIdle(std::chrono::milliseconds(timeoutMs)) ? 1 : 0;
}
SIM_CATCH_ALL(0)

KPDCRect sim_dcspro_last_sample_area(void) try {
    Guard hold(Lock());
    return gLastSampleArea;
}
SIM_CATCH_ALL(KPDCRect{})

int32_t sim_dcspro_live_refs(void) try { return State().liveRefs.load(); }
SIM_CATCH_ALL(int32_t{-1})

}  // extern "C"
