// Downloading the newest picture: the item and its image object are opened around one
// acquire, whose pieces the data callback collects into one buffer, writes to the temporary
// file and reads back as the camera's image.
#include <cstdio>
#include <cstring>
#include <new>

#include "brx/error.h"
#include "brx/image.h"
#include "brx/path.h"
#include "drivers/nikon/nikon_camera.h"
#include "drivers/nikon/nikon_private_temp.h"

namespace lumora::nikon {

namespace {

// Bigger announced totals are refused as memory we cannot honestly need.
constexpr uint32_t kMaxDownloadBytes = 1u << 30;

}  // namespace

// What the data callback collects into; freed with the acquire's completion record.
struct TransferRecord {
    // Resized to the announced total by the first piece; its size is then the limit for every
    // piece that follows.
    std::string buffer;
    // Bytes received so far. It never exceeds buffer.size(), so the subtraction in the length
    // check can't wrap.
    uint32_t offset = 0;
    bool started = false;
    uint32_t item = 0;
    // Not owned; the camera must outlive every call of Receive.
    NikonD1XCamera* camera = nullptr;

    static int32_t Receive(intptr_t reference, const MaidDataInfo* info, const void* data);
};

// Collects the pieces of one file and hands it to StoreDownload once complete. With 1000 bytes
// announced, a piece of 600 leaves offset at 600 and answers OK; a further 400 reaches 1000 and
// stores the file.
int32_t TransferRecord::Receive(intptr_t reference, const MaidDataInfo* info, const void* data) {
    auto& t = *reinterpret_cast<TransferRecord*>(reference);
    NikonD1XCamera& camera = *t.camera;
    // Data that isn't a file is acknowledged and dropped, so the module can carry on.
    if (!info || !(info->type & kMaidDataKindFile))
        return kMaidResultOk;
    // Only the first piece of a file allocates. An oversized total takes the same path as a failed
    // allocation; started stays true and the buffer empty, so a later piece with content is
    // refused below.
    if (!t.started) {
        t.started = true;
        try {
            if (info->totalLength > kMaxDownloadBytes)
                throw std::bad_alloc();
            t.buffer.resize(info->totalLength);
        } catch (const std::bad_alloc&) {
            camera.AddError("There is not enough memory.");
            return kMaidResultOutOfMemory;
        }
    }
    // A piece must fit what was announced: the buffer is exactly that long.
    if (info->length > t.buffer.size() - t.offset || (info->length && !data)) {
        // A piece that has a length but no data pointer ends here as well.
        camera.AddError("The camera delivered more data than it announced.");
        return kMaidResultFileError;
    }
    // memcpy may not be given a null pointer even for zero bytes, and an empty piece may come with
    // one.
    if (info->length)
        std::memcpy(t.buffer.data() + t.offset, data, info->length);
    t.offset += info->length;
    if (t.offset < t.buffer.size())
        return kMaidResultOk;
    // The record is reset before the file is stored, so the same acquire can deliver another file
    // into it. A moved-from string has unspecified content, hence the clear().
    std::string bytes = std::move(t.buffer);
    t.buffer.clear();
    t.started = false;
    t.offset = 0;
    return camera.StoreDownload(
        bytes, info->fileType, (info->type & kMaidDataKindImage) && (info->flags & kMaidDataFinal));
}

// Writes the file, then decodes it from disk into image_. The result goes back to the module as
// the data callback's answer.
int32_t NikonD1XCamera::StoreDownload(const std::string& bytes, uint32_t fileType,
                                      bool finalImage) {
    const char* extension = fileType == kMaidFileJpeg   ? ".jpg"
                            : fileType == kMaidFileTiff ? ".tif"
                            : fileType == kMaidFileNef  ? ".nef"
                                                        : ".dat";
    try {
        // Made again should it have gone (a cleaner emptying the temporary directory).
        tempPath_ = brx::DirFileJoin(PrivateTempFolder(), "tmpimg00");
    } catch (const brx::ErrorX& e) {
        // An empty path skips the write below, so written stays false and the call ends with a
        // file error.
        AddError(e.message().view());
        tempPath_.Flush();
    }
    lastFileBase_ = tempPath_;
    lastExtension_.Set(extension);
    brx::cstring path = LastFile();
    bool written = false;
    if (!tempPath_.empty()) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return kMaidResultFileError;
        written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first in the expression, so the file is closed even after a short write,
        // and an error that shows only when buffers are flushed counts as a failure.
        written = std::fclose(f) == 0 && written;
    }
    // Says that the last file has arrived, not that it could be stored: the checks of the write
    // and the decoding follow.
    if (finalImage)
        binding_->imageDelivered = true;
    if (!written || !brx::FileExistsQ(path)) {
        AddError("No image was saved on disk from camera");
        return kMaidResultFileError;
    }
    image_ = brx::ReadImage(path.c_str());
    if (!image_) {
        AddError("Error reading image file from disk");
        return kMaidResultFileError;
    }
    hasImage_ = true;
    return kMaidResultOk;
}

// Reads the source's child list in two steps, first its size and then the ids, and takes the last
// id as the newest.
bool NikonD1XCamera::NewestPicture(uint32_t* item) {
    MaidObjectRef* source = Source();
    MaidArray array{};
    // The element size must be 4 because the ids are read into a uint32_t vector.
    if (!source || !binding_->CapGet(*source, kMaidCapChildren, kMaidDataArrayPtr, &array) ||
        array.count == 0 || array.elementSize != 4) {
        AddError("There is no picture in the camera.\n");
        return false;
    }
    std::vector<uint32_t> ids(array.count);
    array.data = ids.data();
    // The source is looked up again because callbacks during the first read may have freed its
    // node. The list may also have changed: with room for 5 ids, a count of 4 gives ids[3], while
    // 6 is refused.
    if (!(source = Source()) ||
        !binding_->CapGetArray(*source, kMaidCapChildren, kMaidDataArrayPtr, &array) ||
        array.count == 0 || array.count > ids.size()) {
        AddError("There is no Item object.\n");
        return false;
    }
    *item = ids[array.count - 1];
    return true;
}

// Needs the item open before its image object, and closes both on every path once the item is
// found.
bool NikonD1XCamera::Acquire() {
    BusyScope busy(busy_);
    uint32_t itemId = 0;
    if (!NewestPicture(&itemId))
        return false;
    MaidObjectRef* source = Source();
    MaidObjectRef* item = source ? MaidBinding::FindChild(*source, itemId) : nullptr;
    if (!item && source && binding_->AddChild(*source, itemId))
        item = MaidBinding::FindChild(*source, itemId);
    if (!item) {
        AddError("Item object can't be opened.\n");
        return false;
    }
    // Closes what this download opened, whatever became of the tree meanwhile.
    auto closeItem = [&] {
        // Works from ids rather than kept pointers, since nodes may have been freed by now. The
        // image goes before the item that is its parent.
        MaidObjectRef* s = Source();
        if (MaidObjectRef* i = s ? MaidBinding::FindChild(*s, itemId) : nullptr)
            binding_->RemoveChild(*i, kMaidDataObjectImage);
        // Looked up anew, because removing the image may have changed the tree.
        if ((s = Source()))
            binding_->RemoveChild(*s, itemId);
    };
    uint32_t kinds = 0;
    const MaidCapInfo* offered = MaidBinding::FindCap(*item, kMaidCapDataTypes);
    // The capability must be present, unsigned and readable before its value is fetched into
    // kinds.
    if (!offered || offered->type != kMaidCapUnsigned || !(offered->operations & kMaidOpGet) ||
        !binding_->CapGet(*item, kMaidCapDataTypes, kMaidDataUnsignedPtr, &kinds) ||
        !(kinds & kMaidDataKindImageOffered)) {
        AddError("No Image object for this item exists");
        closeItem();
        return false;
    }
    // Cleared before the acquire, so a flag left by an earlier download can't pass for this one.
    binding_->imageDelivered = false;
    // The read of the data types may have run callbacks that freed the item. Alive only compares
    // the address, so a dangling pointer may be passed to it.
    item = binding_->Alive(item) ? item : nullptr;
    MaidObjectRef* image = item ? MaidBinding::FindChild(*item, kMaidDataObjectImage) : nullptr;
    if (!image && item && binding_->AddChild(*item, kMaidDataObjectImage))
        image = MaidBinding::FindChild(*item, kMaidDataObjectImage);
    if (!image) {
        AddError("Image object can't be opened.\n");
        closeItem();
        return false;
    }
    bool ok = IssueAcquire(*image, itemId);
    if (!ok)
        AddError("Error while issueing aquire.");
    closeItem();
    return ok;
}

// Installs the data callback, runs the acquire and removes the callback again. The old image is
// dropped first, so a failed acquire doesn't leave it behind.
bool NikonD1XCamera::IssueAcquire(MaidObjectRef& imageNode, uint32_t item) {
    image_.reset();
    if (!MaidBinding::CapAllowed(imageNode, kMaidCapDataProc, kMaidOpSet))
        return false;
    // Owned by this function until the completion record takes it over; the module only gets its
    // address.
    auto* transfer = new TransferRecord;
    transfer->item = item;
    transfer->camera = this;
    MaidCallback cb{reinterpret_cast<void*>(&TransferRecord::Receive),
                    reinterpret_cast<intptr_t>(transfer)};
    if (!binding_->CapSet(imageNode, kMaidCapDataProc, kMaidDataCallbackPtr,
                          reinterpret_cast<intptr_t>(&cb))) {
        // No completion record holds the transfer yet, so it has to be freed here.
        delete transfer;
        return false;
    }
    // The acquire's completion frees the transfer record with the completion record.
    auto record = std::make_unique<CompletionRecord>();
    // A stop asked for meanwhile ends the wait for a transfer that hangs.
    record->state->stop = &stopRequested_;
    record->extra = std::unique_ptr<void, void (*)(void*)>(
        transfer, [](void* p) { delete static_cast<TransferRecord*>(p); });
    // A wait given up early doesn't free the transfer: it stays with the completion record, which
    // a late completion still uses.
    bool acquired = binding_->Command(imageNode, kMaidCapStart, kMaidCapAcquire, kMaidDataNull, 0,
                                      std::move(record)) == kMaidResultOk;
    // Without this the module could still call into a record that is gone.
    bool removed = binding_->Alive(&imageNode) &&
                   binding_->CapSet(imageNode, kMaidCapDataProc, kMaidDataNull, 0);
    // A finished transfer still counts as failed when the image node is gone or the callback
    // couldn't be taken off.
    return acquired && removed;
}

}  // namespace lumora::nikon
