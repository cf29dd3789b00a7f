// Entry points for the driver, sources, cameras, their folders, capture and transfers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim_state.h"

using namespace pdc;

namespace {

// One shared World holds the driver flag, the open sources and images, the handle counter and the
// cameras. The helpers and entry points here work on that single instance, so a change made
// through one record shows through the others.
World& W() {
    return World::Get();
}

// Only bits 0 and 1 are accepted: 0x3 passes the check in DCOpenDriver, 0x4 is refused with
// PDC_ERR_CONTROL_BITS.
constexpr uint32_t kKnownControlBits = 0x3;

// A camera that answers: attached and not unplugged.
Camera* LiveCamera(int32_t index) {
    // Null covers two cases, an unknown number and an unplugged camera. A caller that must tell
    // them apart asks CameraAt again, as DCOpenSource does.
    Camera* c = W().CameraAt(index);
    return c && !c->unplugged ? c : nullptr;
}

bool IsCardPath(const std::string& path) {
    // The second test keeps the closing backslash in the prefix, so "\CARD0\MFLASH" is a card path
    // but "\CARD01" is not.
    return path == "\\CARD0" || path.rfind("\\CARD0\\", 0) == 0;
}

std::string FolderName(const std::string& path) {
    // "\CARD0\MFLASH" gives "MFLASH"; a path without a backslash is returned whole.
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FillFolder(const Camera& c, const std::string& path, PdcFolder* f) {
    // This also clears searchHandle, so the search functions must set it after calling here, not
    // before.
    std::memset(f, 0, sizeof *f);
    CopyText(f->name, sizeof f->name, FolderName(path));
    CopyText(f->path, sizeof f->path, path);
    // The lookup may miss: DCFindNextFolder works from a list of names taken earlier, and a folder
    // removed since then is reported with 0 images.
    auto it = c.folders.find(path);
    f->imageCount = it == c.folders.end() ? 0 : uint32_t(it->second.size());
}

// Writes an image to a file; a cut transfer writes only part of it.
PdcStatus WriteImage(Camera& c, const Bytes& image, const char* path, PdcProgressProc progress,
                     void* context) {
    size_t total = image->size();
    size_t count = total;
    PdcStatus status = PDC_OK;
    // The cut applies to one transfer only. The flag is cleared before the file is opened, so a
    // transfer that then fails to open its file has used it up as well. With 200000 image bytes
    // and cutBytes 100000, the loop writes 65536 and then 34464 bytes, and cutStatus is returned
    // once the file is closed.
    if (c.cutTransfer) {
        c.cutTransfer = false;
        count = std::min<size_t>(c.cutBytes, total);
        status = c.cutStatus;
    }
    // The path names the destination file itself, not a folder to put it in. An existing file is
    // emptied first, and O_NOFOLLOW makes the open fail if the last path component is a symbolic
    // link.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return PDC_ERR_FILE;
    size_t done = 0;
    // A write may take fewer bytes than asked for, so the loop advances by what was really
    // written. An empty image skips the loop and leaves an empty file.
    while (done < count) {
        size_t chunk = std::min<size_t>(64 * 1024, count - done);
        ssize_t n = ::write(fd, image->data() + done, chunk);
        // Zero counts as failure too, since a write that makes no progress would otherwise repeat
        // forever. Whatever was written up to then stays on disk.
        if (n <= 0) {
            ::close(fd);
            return PDC_ERR_FILE;
        }
        done += size_t(n);
        // The total reported is the size of the whole image even when the transfer is cut, so
        // progress then ends short of it. A non-zero answer ends the copy with PDC_ERR_FILE, even
        // after the last chunk.
        if (progress && progress(uint32_t(done), uint32_t(total), context) != 0) {
            ::close(fd);
            return PDC_ERR_FILE;
        }
    }
    // Closing can report a write error that was held back until now, so its result decides success
    // as well.
    if (::close(fd) != 0)
        return PDC_ERR_FILE;
    return status;
}

// The camera search: fills the record from the live camera at `number`.
PdcStatus FindCamera(const char* name, PdcSource* camera, bool next) {
    // The call object comes before any check, so an injected failure is answered before the driver
    // state or the record is looked at.
    Call call(name, {Arg(camera)});
    if (call.Failed())
        return call.status();
    if (!W().driverOpen)
        return PDC_ERR_NO_DRIVER;
    if (!camera)
        return PDC_ERR_BAD_PARAMETER;
    // The record itself carries the search position: after a hit on camera 0, the next search
    // tries number 1. The caller must therefore pass on the same record, or a copy of it, with
    // cameraNumber unchanged.
    uint32_t number = next ? camera->cameraNumber + 1 : 0;
    Camera* c = LiveCamera(int32_t(number));
    if (!c)
        return PDC_ERR_NOT_FOUND;
    // The record is written only after a camera was found, so a search that ends leaves the last
    // hit in place. Other fields, such as folderKind and eventProc, stay as the caller set them,
    // and DCOpenSource reads them later.
    camera->cameraNumber = number;
    CopyText(camera->model, sizeof camera->model, c->model);
    CopyText(camera->serialNumber, sizeof camera->serialNumber, c->serialNumber);
    return PDC_OK;
}

// A folder directly inside the folder `prefix` names (its path and a backslash).
bool IsChild(const std::string& path, const std::string& prefix) {
    // With the prefix "\CARD0\", the path "\CARD0\MFLASH" matches. "\CARD0\MFLASH\A" has a further
    // backslash and does not, nor does "\CARD0", which is shorter than the prefix.
    return path.rfind(prefix, 0) == 0 && path.find('\\', prefix.size()) == std::string::npos;
}

// Shared body of both copy entry points, which differ only in whether they pass a progress
// procedure. The store is looked up before the index, so a missing store is reported even when the
// index is bad too.
PdcStatus CopyImage(Call& call, Camera& c, SourceEntry& s, int32_t index, const char* path,
                    PdcProgressProc progress, void* context) {
    if (!path || !*path)
        return PDC_ERR_BAD_PARAMETER;
    std::vector<Bytes>* images = W().Store(s);
    if (!images)
        return PDC_PSLR_NO_CARD;
    // The negative test must come first, because the cast would turn -1 into a huge unsigned
    // number.
    if (index < 0 || size_t(index) >= images->size())
        return PDC_ERR_NOT_FOUND;
    PdcStatus status = WriteImage(c, (*images)[size_t(index)], path, progress, context);
    // Asked only after the file has been written: for a lost answer the picture is on disk
    // although the caller gets an error status, which also replaces the result of WriteImage.
    return call.LostAnswer() ? call.status() : status;
}

}  // namespace

PDC_EXPORT PdcStatus DCOpenDriver(const PdcDriverParams* params, uint32_t count) try {
    Call call("DCOpenDriver", {Arg(params), count});
    if (call.Failed())
        return call.status();
    if (!params || count != 1)
        return PDC_ERR_BAD_PARAMETER;
    // Only the major version is compared; versionMinor and clientId are not examined here.
    if (params->versionMajor != 1)
        return PDC_ERR_API_VERSION;
    if (params->controlBits & ~kKnownControlBits)
        return PDC_ERR_CONTROL_BITS;
    World& w = W();
    // A second open never changes the driver; it only compares control bits. After opening with 1,
    // opening again with 1 gives PDC_ALREADY_DONE and with 0 gives PDC_ERR_CONTROL_CHANGED. Opens
    // are not counted, so one DCCloseDriver ends them all.
    if (w.driverOpen)
        return params->controlBits == w.controlBits ? PDC_ALREADY_DONE : PDC_ERR_CONTROL_CHANGED;
    w.driverOpen = true;
    w.controlBits = params->controlBits;
    return PDC_OK;
}
// Handler of the function's try block: an exception from the body becomes this status and does not
// cross the C interface. The exception injected by sim_throw_next is the one meant to pass
// through.
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCloseDriver(void) try {
    Call call("DCCloseDriver", {});
    if (call.Failed())
        return call.status();
    World& w = W();
    if (!w.driverOpen)
        return PDC_ERR_NO_DRIVER;
    // Events are stopped while the sources still exist, and the tables are emptied only
    // afterwards. StopEvents is given the lock this call holds.
    w.StopEvents(call.lock());
    w.driverOpen = false;
    // Sources and images still open are dropped without touching the handle fields in the callers'
    // records. The handle counter is not rewound here, so later opens carry on with new numbers.
    w.sources.clear();
    w.images.clear();
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCOpenSource(PdcSource* source) try {
    Call call("DCOpenSource", {Arg(source)});
    if (call.Failed())
        return call.status();
    World& w = W();
    if (!w.driverOpen)
        return PDC_ERR_NO_DRIVER;
    if (!source)
        return PDC_ERR_BAD_PARAMETER;
    SourceEntry e;
    // The entry keeps the address of the caller's record, not a copy, so the record must stay in
    // place until the source is closed.
    e.record = source;
    e.folderKind = source->folderKind;
    // The path is about to be read as a C string, so the last of its 260 bytes is forced to zero
    // in the caller's record. At most 259 characters count.
    source->folderPath[PDC_PATH_MAX - 1] = 0;
    if (source->folderKind == PDC_FOLDER_DISK) {
        e.path = source->folderPath;
        // The folder must be readable and enterable by this process; an empty path is refused
        // without asking the system.
        if (e.path.empty() || ::access(e.path.c_str(), R_OK | X_OK) != 0)
            return PDC_ERR_NOT_FOUND;
    } else if (source->folderKind == PDC_FOLDER_CAMERA) {
        // The record came from a camera search.
        Camera* c = LiveCamera(int32_t(source->cameraNumber));
        // A number that is still known belongs to an unplugged camera and gives
        // PDC_SBP2_AGENT_STATE_DEAD; an unknown one gives PDC_ERR_NOT_FOUND.
        if (!c)
            return W().CameraAt(int32_t(source->cameraNumber)) ? PDC_SBP2_AGENT_STATE_DEAD
                                                               : PDC_ERR_NOT_FOUND;
        e.camera = int32_t(source->cameraNumber);
        // The procedure and its context are copied at open time, and only for a camera; the disk
        // branch does not read them.
        e.proc = source->eventProc;
        e.context = source->eventContext;
    } else {
        return PDC_ERR_BAD_PARAMETER;  // camera folders open through DCOpenCameraFolder
    }
    // The handle is assigned after the last check, so a failed open leaves the record's handle as
    // it was.
    source->handle = w.nextHandle++;
    w.sources[source->handle] = e;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCloseSource(PdcSource* source) try {
    Call call("DCCloseSource", {Arg(source)});
    if (call.Failed())
        return call.status();
    World& w = W();
    if (!w.Source(source))
        return PDC_ERR_NOT_OPEN;
    // Kept in a local because the wait below needs the number after the table entry is gone.
    uint32_t handle = source->handle;
    // The entry goes first so that no new delivery can find the source; after that, only one
    // already under way is left to wait for.
    w.sources.erase(handle);
    // No procedure of the source may run once its owner has closed it.
    w.WaitForDelivery(handle, call.lock());
    // Cleared after the wait, so a procedure still running sees the handle it was opened with.
    source->handle = 0;
    return PDC_OK;
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCFindFirstCamera(PdcSource* camera) try {
    return FindCamera("DCFindFirstCamera", camera, false);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCFindNextCamera(PdcSource* camera) try {
    return FindCamera("DCFindNextCamera", camera, true);
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCOpenCameraFolder(PdcSource* camera, PdcSource* folder) try {
    // OnCamera turns the record into its camera and source entry and hands both to the lambda,
    // which holds only the work specific to this call. The entry points below follow the same
    // pattern.
    return OnCamera("DCOpenCameraFolder", {Arg(camera), Arg(folder)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry& parent) -> PdcStatus {
                        if (!folder)
                            return PDC_ERR_BAD_PARAMETER;
                        folder->folderPath[PDC_PATH_MAX - 1] = 0;
                        std::string path = folder->folderPath;
                        // The camera's memory can be opened without a card. Any other path must
                        // match a folder key exactly, so "\CARD0\MFLASH\" with a closing backslash
                        // is not found.
                        if (path != "MEMORY") {
                            if (!c.card)
                                return PDC_PSLR_NO_CARD;
                            if (!c.folders.count(path))
                                return PDC_ERR_NOT_FOUND;
                        }
                        SourceEntry e;
                        e.record = folder;
                        e.camera = parent.camera;
                        // The entry's kind is fixed here; what the caller left in the record's
                        // folderKind is not consulted.
                        e.folderKind = PDC_FOLDER_CAMERA_FOLDER;
                        e.path = path;
                        e.proc = folder->eventProc;
                        e.context = folder->eventContext;
                        // The camera number comes from the parent's entry, so the caller need not
                        // fill it in.
                        folder->cameraNumber = uint32_t(parent.camera);
                        folder->handle = W().nextHandle++;
                        W().sources[folder->handle] = e;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCaptureImage(PdcSource* camera) try {
    return OnCamera(
        "DCCaptureImage", {Arg(camera)}, camera, CameraRecords::kAny,
        [&](Call& call, Camera& c, SourceEntry& s) -> PdcStatus {
            // The "saveEnable" property picks the destination; a camera without that property
            // stores to memory.
            PropertyState* save = c.Property("saveEnable");
            bool toCard = save && save->value != 0;
            std::string storePath = toCard ? "\\CARD0\\MFLASH" : "MEMORY";
            // The destination is checked before a picture is requested or an event posted, so a
            // refused capture leaves nothing pending. It can still disappear before the picture
            // lands.
            if (toCard && (!c.card || !c.folders.count(storePath)))
                return c.card ? PDC_ERR_NOT_FOUND : PDC_PSLR_NO_CARD;
            std::shared_future<Bytes> picture = CaptureBytes(c);
            // A capture file read whole is there at once; only a file that cannot be had fails.
            if (picture.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                (!picture.get() || picture.get()->empty()))
                return PDC_ERR_FILE;
            // The number is copied because the posted work runs after this call has returned. That
            // work looks the camera up again instead of keeping a reference to it.
            int32_t number = s.camera;
            // With the default times of 20 and 80 ms the camera is busy for 100 ms, the moment the
            // picture is due in its store.
            c.busyUntil = Clock::now() + std::chrono::milliseconds(c.shutterMs + c.storeMs);
            World& w = W();
            w.Post(number, PDC_EVENT_SHUTTER_OPEN, c.shutterMs);
            // The work that stores the picture travels with this event, so a successful return
            // means the capture has started, not that the picture can be copied yet.
            w.Post(number, PDC_EVENT_FOLDER_CONTENT_CHANGED, c.shutterMs + c.storeMs,
                   [&w, number, storePath, picture] {
                       Camera* cam = w.CameraAt(number);
                       if (!cam || cam->unplugged)
                           return;
                       // A scene that could not be made never lands.
                       if (!picture.get() || picture.get()->empty())
                           return;
                       std::vector<Bytes>* store =
                           storePath == "MEMORY" ? &cam->memory : &cam->folders[storePath];
                       // The memory keeps the newest pictures: a full one lets its oldest go.
                       PropertyState* keep = cam->Property("maxMemoryImages");
                       // At least one picture is kept, whatever the property says. The limit is
                       // read when the picture lands, so a change made after the capture began
                       // still counts.
                       size_t limit = size_t(std::max(1, keep ? keep->value : 1));
                       // Room is made before the new picture is added. With a limit of 3 and 3
                       // stored, one goes and the store ends at 3 again; with the limit lowered to
                       // 2 and 5 stored, four go and it ends at 2. Card folders have no limit.
                       if (storePath == "MEMORY")
                           while (store->size() >= limit) store->erase(store->begin());
                       store->push_back(picture.get());
                       cam->storeChanged = true;
                   });
            // By now the picture and both events are scheduled, so a lost answer does not undo the
            // capture; a caller that simply retries gets a second picture.
            return call.LostAnswer() ? call.status() : PdcStatus(PDC_OK);
        });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCPollImages(PdcSource* store, PdcPollInfo* info) try {
    return OnCamera("DCPollImages", {Arg(store), Arg(info)}, store, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry& s) -> PdcStatus {
                        if (!info)
                            return PDC_ERR_BAD_PARAMETER;
                        std::vector<Bytes>* images = W().Store(s);
                        if (!images)
                            return PDC_PSLR_NO_CARD;
                        std::memset(info, 0, sizeof *info);
                        info->imageCount = uint32_t(images->size());
                        size_t used = 0;
                        // The bytes are summed before dividing, so rounding costs less than one
                        // kilobyte in total, not per image: 1500000 bytes give 1464.
                        for (const Bytes& b : *images) used += b->size();
                        info->bytesUsed = uint32_t(used / 1024);
                        // A fixed figure in kilobytes, 65536, which does not shrink as images are
                        // stored.
                        info->bytesFree = 64 * 1024;
                        PropertyState* max = c.Property("maxMemoryImages");
                        // Only the memory can be full, by the same limit DCCaptureImage uses. The
                        // flag does not block a capture, which drops the oldest picture to make
                        // room.
                        info->storeFull = s.path == "MEMORY" && max &&
                                                  int32_t(images->size()) >= std::max(1, max->value)
                                              ? 1
                                              : 0;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCopyImageToFolder(PdcSource* store, int32_t index, const char* path,
                                         uint32_t flags, uint32_t reserved) try {
    // flags and reserved are passed on in the argument list only; the copy does not depend on
    // them.
    return OnCamera("DCCopyImageToFolder", {Arg(store), Arg(index), Arg(path), flags, reserved},
                    store, CameraRecords::kAny, [&](Call& call, Camera& c, SourceEntry& s) {
                        return CopyImage(call, c, s, index, path, nullptr, nullptr);
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCCopyImageToFolderWithProgressCB(PdcSource* store, int32_t index,
                                                       const char* path, PdcProgressProc progress,
                                                       void* context) try {
    return OnCamera("DCCopyImageToFolderWithProgressCB",
                    {Arg(store), Arg(index), Arg(path), Arg(progress), Arg(context)}, store,
                    CameraRecords::kAny, [&](Call& call, Camera& c, SourceEntry& s) {
                        return CopyImage(call, c, s, index, path, progress, context);
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCDeleteImage(PdcSource* store, int32_t index, uint32_t flags) try {
    return OnCamera("DCDeleteImage", {Arg(store), Arg(index), flags}, store, CameraRecords::kAny,
                    [&](Call& call, Camera& c, SourceEntry& s) -> PdcStatus {
                        std::vector<Bytes>* images = W().Store(s);
                        if (!images)
                            return PDC_PSLR_NO_CARD;
                        // Only non-negative indexes are checked, because a negative one means the
                        // whole store. Clearing an empty store succeeds and posts the event too.
                        if (index >= 0 && size_t(index) >= images->size())
                            return PDC_ERR_NOT_FOUND;
                        // Deleting one image renumbers those behind it: after index 1 of four is
                        // removed, the former 2 and 3 are 1 and 2. Deleting several by number
                        // therefore works best from the highest down.
                        if (index < 0)
                            images->clear();
                        else
                            images->erase(images->begin() + index);
                        // The image is gone when the call returns, but the event follows deleteMs
                        // later, unlike a capture, where the change itself is delayed.
                        W().Post(s.camera, PDC_EVENT_FOLDER_CONTENT_CHANGED, c.deleteMs);
                        return call.LostAnswer() ? call.status() : PdcStatus(PDC_OK);
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCResetCamera(PdcSource* camera) try {
    return OnCamera("DCResetCamera", {Arg(camera)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        // An empty time point is the clock's epoch, long past, so the camera reads
                        // idle at once. Events already posted are not withdrawn, and a picture
                        // under way still lands.
                        c.busyUntil = {};
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCTestCamera(PdcSource* camera, uint32_t* result) try {
    return OnCamera("DCTestCamera", {Arg(camera), Arg(result)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera&, SourceEntry&) -> PdcStatus {
                        // The result is optional: a null pointer is accepted and the call still
                        // succeeds.
                        if (result)
                            *result = 0;  // every self-test passed
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCFindFirstFolder(PdcSource* camera, const char* parent,
                                       PdcFolder* folder) try {
    return OnCamera("DCFindFirstFolder", {Arg(camera), Arg(parent), Arg(folder)}, camera,
                    CameraRecords::kAny, [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!parent || !folder)
                            return PDC_ERR_BAD_PARAMETER;
                        if (!c.card)
                            return PDC_PSLR_NO_CARD;
                        std::string prefix = std::string(parent) + "\\";
                        // The search state belongs to the camera, not to the caller's record, so a
                        // new search on the same camera replaces one in progress. A search that
                        // finds nothing also leaves the list empty.
                        c.folderSearch.clear();
                        c.folderCursor = 0;
                        // The matching names are copied now, so folders created later do not
                        // appear in this search.
                        for (const auto& [path, images] : c.folders)
                            if (IsChild(path, prefix))
                                c.folderSearch.push_back(path);
                        if (c.folderSearch.empty())
                            return PDC_ERR_NOT_FOUND;
                        FillFolder(c, c.folderSearch[0], folder);
                        // Tells how many folders have been handed out so far. DCFindNextFolder
                        // does not read it back but goes by folderCursor.
                        folder->searchHandle = 1;
                        c.folderCursor = 1;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCFindNextFolder(PdcSource* camera, PdcFolder* folder) try {
    return OnCamera("DCFindNextFolder", {Arg(camera), Arg(folder)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!folder)
                            return PDC_ERR_BAD_PARAMETER;
                        // This also answers a call made before any search, when the list is still
                        // empty.
                        if (c.folderCursor >= c.folderSearch.size())
                            return PDC_ERR_NOT_FOUND;
                        FillFolder(c, c.folderSearch[c.folderCursor], folder);
                        // The cursor moves on before it is reported: the second folder is read at
                        // index 1 and leaves both cursor and searchHandle at 2.
                        folder->searchHandle = uint32_t(++c.folderCursor);
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetFolderList(PdcSource* camera, const char* parent, uint32_t* count,
                                     PdcFolder* folders) try {
    return OnCamera("DCGetFolderList", {Arg(camera), Arg(parent), Arg(count), Arg(folders)}, camera,
                    CameraRecords::kAny, [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!parent || !count)
                            return PDC_ERR_BAD_PARAMETER;
                        if (!c.card)
                            return PDC_PSLR_NO_CARD;
                        std::string prefix = std::string(parent) + "\\";
                        // count works both ways: on entry it is the room in folders, on return the
                        // number of folders that exist.
                        uint32_t capacity = *count;
                        uint32_t n = 0;
                        for (const auto& [path, images] : c.folders) {
                            if (!IsChild(path, prefix))
                                continue;
                            // Counting goes on past the capacity so the caller learns the size
                            // needed. With room for 3 and 5 folders, the first 3 are filled, count
                            // becomes 5 and the status is PDC_ERR_BAD_PARAMETER. With null folders
                            // the call only counts and succeeds.
                            if (folders && n < capacity)
                                FillFolder(c, path, &folders[n]);
                            ++n;
                        }
                        *count = n;
                        return folders && n > capacity ? PDC_ERR_BAD_PARAMETER : PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCModifyFolder(PdcSource* camera, const char* path, uint32_t operation,
                                    uint32_t reserved) try {
    return OnCamera("DCModifyFolder", {Arg(camera), Arg(path), operation, reserved}, camera,
                    CameraRecords::kAny, [&](Call&, Camera& c, SourceEntry& s) -> PdcStatus {
                        // The length limit leaves room for the terminator, so an accepted path
                        // fits whole into PdcFolder.path and PdcSource.folderPath.
                        if (!path || !IsCardPath(path) || std::strlen(path) >= PDC_PATH_MAX)
                            return PDC_ERR_BAD_PARAMETER;
                        if (!c.card)
                            return PDC_PSLR_NO_CARD;
                        std::string p = path;
                        if (operation == 0) {  // create
                            // Creating a folder that exists changes nothing and posts no event.
                            if (c.folders.count(p))
                                return PDC_ALREADY_DONE;
                            // Indexing alone creates the empty folder. Its parent is not required
                            // to exist.
                            c.folders[p];
                        } else if (operation == 1) {  // remove
                            // Removing a folder discards the images in it. Folders below it have
                            // entries of their own and stay.
                            if (!c.folders.erase(p))
                                return PDC_ERR_NOT_FOUND;
                        } else {
                            return PDC_ERR_BAD_PARAMETER;
                        }
                        W().Post(s.camera, PDC_EVENT_FOLDER_CHANGED, 30);
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetStatus(PdcSource* camera, PdcCameraStatus* status) try {
    return OnCamera("DCGetStatus", {Arg(camera), Arg(status)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!status)
                            return PDC_ERR_BAD_PARAMETER;
                        std::memset(status, 0, sizeof *status);
                        status->previewWidth = 160;
                        // The preview keeps the sensor's proportions: 160 * 1012 / 1524 gives 106.
                        // The inner limit prevents division by zero for a sensor of width 0, the
                        // outer one keeps the height at 1 or more.
                        status->previewHeight = uint16_t(std::max<uint32_t>(
                            1, 160 * c.sensorHeight / std::max(1u, c.sensorWidth)));
                        // The state is worked out from the deadline DCCaptureImage sets, so it
                        // returns to idle by itself as time passes.
                        status->state = Clock::now() < c.busyUntil ? 1 : 0;
                        status->sensorWidth = c.sensorWidth;
                        status->sensorHeight = c.sensorHeight;
                        status->batteryLevel = 87;
                        // Counts the camera's memory only; pictures in card folders are not
                        // included.
                        status->imagesInMemory = uint32_t(c.memory.size());
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCGetConfig(PdcSource* camera, PdcConfig* config) try {
    return OnCamera("DCGetConfig", {Arg(camera), Arg(config)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        if (!config)
                            return PDC_ERR_BAD_PARAMETER;
                        std::memset(config, 0, sizeof *config);
                        // The configuration is not stored separately: it is read from the two
                        // properties that DCCaptureImage obeys, with 1 image and no card saving
                        // where a property is missing.
                        PropertyState* max = c.Property("maxMemoryImages");
                        PropertyState* save = c.Property("saveEnable");
                        config->maxMemoryImages = max ? uint32_t(max->value) : 1;
                        config->saveToCard = save ? uint32_t(save->value) : 0;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)

PDC_EXPORT PdcStatus DCSetConfig(PdcSource* camera, const PdcConfig* config) try {
    return OnCamera("DCSetConfig", {Arg(camera), Arg(config)}, camera, CameraRecords::kAny,
                    [&](Call&, Camera& c, SourceEntry&) -> PdcStatus {
                        // The range 1 to 8 is checked before anything is written, so a refused
                        // configuration changes neither property.
                        if (!config || config->maxMemoryImages < 1 || config->maxMemoryImages > 8)
                            return PDC_ERR_BAD_PARAMETER;
                        // Lowering the limit removes nothing now; surplus pictures go when the
                        // next one is stored in memory. A camera without the property skips the
                        // setting and the call still succeeds.
                        if (PropertyState* max = c.Property("maxMemoryImages"))
                            max->value = int32_t(config->maxMemoryImages);
                        if (PropertyState* save = c.Property("saveEnable"))
                            save->value = config->saveToCard ? 1 : 0;
                        return PDC_OK;
                    });
}
SIM_CATCH_ALL(PDC_ERR_GENERIC)
