// The PTP operations of a session, answered from the camera's card and settings.
#include <algorithm>
#include <ctime>
#include <exception>

#include "camera.h"
#include "pictures.h"
#include "ptpip/api.h"
#include "session.h"

namespace ptpip {

namespace {

// This list is both what DeviceInfo announces and the gate in Locked. A new case in the switch
// there is not reached until its code is added here as well.
constexpr uint16_t kOperations[] = {
    kGetDeviceInfo,      kOpenSession,        kCloseSession,     kGetStorageIDs,
    kGetStorageInfo,     kGetNumObjects,      kGetObjectHandles, kGetObjectInfo,
    kGetObject,          kDeleteObject,       kInitiateCapture,  kGetDevicePropDesc,
    kGetDevicePropValue, kSetDevicePropValue, kGetPartialObject,
};
constexpr uint16_t kEvents[] = {kEventObjectAdded, kEventObjectRemoved, kEventDevicePropChanged,
                                kEventStoreFull, kEventCaptureComplete};

Reply Code(uint16_t code) {
    Reply r;
    r.code = code;
    return r;
}

// Wraps a finished dataset as a successful reply. The buffer is taken over rather than copied, and
// lands in the same shared, read-only form in which the card keeps its objects.
Reply WithData(std::vector<uint8_t>&& bytes) {
    Reply r;
    r.code = kOK;
    r.hasData = true;
    // The length is read first, because the move on the next line empties the vector.
    r.length = bytes.size();
    r.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return r;
}

// "YYYYMMDDThhmmss", the date form of object datasets.
std::string DatasetTime(int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm local{};
    // The reentrant form fills our own struct instead of a static one shared by all threads. The
    // result is in the time zone of the process, not UTC.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local);
    return text;
}

// Builds the DeviceInfo dataset. Its fields carry no tags and are recognised by position alone, so
// an empty field must still be written and the order must not change.
std::vector<uint8_t> DeviceInfo(const Camera& c) {
    const Settings& s = c.settings();
    Writer w;
    w.U16(100);  // PTP 1.00
    w.U32(0);    // no vendor extension
    w.U16(0);
    w.String("");
    w.U16(0);  // standard functional mode
    w.Array16(kOperations);
    w.Array16(kEvents);
    w.Array16(c.properties.Codes());
    std::vector<uint16_t> formats = {kFormatExifJpeg};
    if (s.raw)
        formats.push_back(kFormatTiffEp);
    w.Array16(formats);
    w.Array16(std::vector<uint16_t>{kFormatExifJpeg, kFormatTiffEp});
    w.String(s.manufacturer);
    w.String(s.model);
    w.String("1.0");
    w.String(s.serial);
    return std::move(w.bytes());
}

// A host may name the card by its id, by the wildcard, or by 0, which is also what Locked reads
// for a missing parameter. GetStorageInfo does not use this and insists on the exact id.
bool StorageMatches(uint32_t storage) {
    return storage == kStorageId || storage == kAllObjects || storage == 0;
}

}  // namespace

// Summed afresh on each call, so adding and deleting objects need not keep a running total. Every
// stored object must have its bytes set.
uint64_t Camera::UsedBytes() const {
    uint64_t used = 0;
    for (const auto& o : objects) used += o.bytes->size();
    return used;
}

// Returns nullptr for an unknown handle. The pointer leads into the vector, so it must not be used
// after an object is added or erased, nor after the mutex is released.
StoredObject* Camera::FindObject(uint32_t handle) {
    auto it = std::find_if(objects.begin(), objects.end(),
                           [&](const StoredObject& o) { return o.handle == handle; });
    return it == objects.end() ? nullptr : &*it;
}

// Holds the camera mutex for the whole request, so checks and changes in Locked form one step as
// seen by other sessions and control calls. An exception, such as MakeDng failing to write its
// file, becomes a general error reply instead of leaving the session.
Reply Session::Handle(const Request& request) {
    std::lock_guard lock(camera_.mutex);
    try {
        return Locked(request);
    } catch (const std::exception&) {
        return Code(kGeneralError);
    }
}

// The caller must hold the camera mutex, which is not recursive. The order of the checks decides
// the answer: device info needs no session, an unlisted operation is reported as unsupported even
// without a session, and the rest require an open one.
Reply Session::Locked(const Request& q) {
    Camera& c = camera_;
    // Missing parameters read as 0. GetObjectHandles without parameters thus means any storage,
    // any format and the root, which lists the whole card.
    auto param = [&](size_t i) { return i < q.params.size() ? q.params[i] : 0u; };

    if (q.code == kGetDeviceInfo)
        return WithData(DeviceInfo(c));
    if (q.code == kOpenSession) {
        if (open_)
            return Code(kSessionAlreadyOpen);
        // Session number 0 is refused. Other numbers are accepted and not kept here; only the open
        // flag is.
        if (param(0) == 0)
            return Code(kInvalidParameter);
        open_ = true;
        return Code(kOK);
    }
    if (std::find(std::begin(kOperations), std::end(kOperations), q.code) == std::end(kOperations))
        return Code(kOperationNotSupported);
    if (!open_)
        return Code(kSessionNotOpen);

    switch (q.code) {
        case kCloseSession:
            // Closing ends the session alone; objects and property values belong to the camera and
            // stay.
            open_ = false;
            return Code(kOK);

        case kGetStorageIDs: {
            Writer w;
            w.Array32({kStorageId});
            return WithData(std::move(w.bytes()));
        }

        case kGetStorageInfo: {
            if (param(0) != kStorageId)
                return Code(kInvalidStorageID);
            uint64_t used = c.UsedBytes();
            // The comparison comes before the subtraction because the values are unsigned: a card
            // filled past its size would otherwise show a huge free space. The store-full fault
            // reports 0 whatever the card holds.
            uint64_t free = c.fault == kPtpipFaultStoreFull || used >= c.settings().cardBytes
                                ? 0
                                : c.settings().cardBytes - used;
            Writer w;
            w.U16(kStorageRemovableRam);
            w.U16(kFilesystemGenericHierarchical);
            w.U16(kAccessReadWrite);
            w.U64(c.settings().cardBytes);
            w.U64(free);
            // Free space in pictures, reckoned at one per MiB, so 256 MiB free gives 256. The cap
            // keeps the value within 32 bits and clear of 0xFFFFFFFF, which PTP reserves for an
            // unused field.
            w.U32(uint32_t(std::min<uint64_t>(free / (1u << 20), 0xFFFFFFFE)));
            w.String("SD card");
            w.String("LUMORA");
            return WithData(std::move(w.bytes()));
        }

        // Both operations build the same filtered list, so the count always agrees with the
        // handles. A parent other than the root gives an empty list, not an error.
        case kGetNumObjects:
        case kGetObjectHandles: {
            if (!StorageMatches(param(0)))
                return Code(kInvalidStorageID);
            uint32_t parent = param(2);
            std::vector<uint32_t> handles;
            // Every object lies in the root of the card: no folder holds any.
            if (parent == 0 || parent == kRootParent)
                for (const auto& o : c.objects)
                    if (param(1) == 0 || param(1) == o.format)
                        handles.push_back(o.handle);
            if (q.code == kGetNumObjects) {
                Reply r = Code(kOK);
                r.params = {uint32_t(handles.size())};
                return r;
            }
            Writer w;
            w.Array32(handles);
            return WithData(std::move(w.bytes()));
        }

        case kGetObjectInfo: {
            const StoredObject* o = c.FindObject(param(0));
            if (!o)
                return Code(kInvalidObjectHandle);
            Writer w;
            w.U32(kStorageId);
            w.U16(o->format);
            w.U16(0);  // not protected
            w.U32(uint32_t(o->bytes->size()));
            w.U16(0);  // no thumbnail
            // Thumbnail size, width and height; they are written as zeros since the later fields
            // are found by position.
            w.U32(0);
            w.U32(0);
            w.U32(0);
            w.U32(uint32_t(o->width));
            w.U32(uint32_t(o->height));
            // Bits per pixel: three 8-bit channels for a JPEG, one 16-bit sample for the raw.
            w.U32(o->format == kFormatExifJpeg ? 24 : 16);
            w.U32(0);  // parent: the root
            w.U16(0);  // no association
            w.U32(0);
            w.U32(0);
            w.String(o->name);
            // Capture date and modification date, both the moment of the shot.
            w.String(DatasetTime(o->time));
            w.String(DatasetTime(o->time));
            w.String("");
            return WithData(std::move(w.bytes()));
        }

        case kGetObject:
        case kGetPartialObject: {
            const StoredObject* o = c.FindObject(param(0));
            if (!o)
                return Code(kInvalidObjectHandle);
            Reply r = Code(kOK);
            r.hasData = true;
            // Shares the card's buffer without copying. If another session deletes the object
            // meanwhile, the bytes live on until this reply lets go of them.
            r.data = o->bytes;
            size_t size = o->bytes->size();
            if (q.code == kGetPartialObject) {
                // The offset is clamped first so that the subtraction for the length cannot wrap.
                // With 1000 bytes stored, offset 900 and length 300 give 100 bytes; offset 2000
                // gives an empty but successful reply.
                r.offset = std::min<size_t>(param(1), size);
                r.length = std::min<size_t>(param(2), size - r.offset);
                r.params = {uint32_t(r.length)};
            } else {
                r.length = size;
            }
            // The cut comes after faultParam bytes, at most the length of this reply, or halfway
            // when the parameter is 0. For 1000 bytes, parameter 300 gives 300, 5000 gives 1000
            // and 0 gives 500.
            if (c.fault == kPtpipFaultDropMidTransfer)
                r.dropAfter =
                    c.faultParam ? std::min<size_t>(c.faultParam, r.length) : r.length / 2;
            return r;
        }

        case kDeleteObject: {
            uint32_t handle = param(0);
            Reply r = Code(kOK);
            auto removed = std::remove_if(c.objects.begin(), c.objects.end(), [&](const auto& o) {
                return handle == kAllObjects || o.handle == handle;
            });
            // An unknown handle is an error, but deleting everything from an empty card succeeds.
            if (removed == c.objects.end() && handle != kAllObjects)
                return Code(kInvalidObjectHandle);
            for (auto it = removed; it != c.objects.end(); ++it)
                r.events.push_back({kEventObjectRemoved, it->handle});
            c.objects.erase(removed, c.objects.end());
            return r;
        }

        case kInitiateCapture: {
            if (!StorageMatches(param(0)))
                return Code(kInvalidStorageID);
            // The parameter counts the refusals left. With 3, three captures are answered busy,
            // the third clears the fault and the fourth goes through; with 0 the camera stays busy
            // until the fault is changed. Refused captures do not reach the counter below.
            if (c.fault == kPtpipFaultBusy) {
                if (c.faultParam == 1)
                    c.fault = kPtpipFaultNone;
                else if (c.faultParam > 1)
                    --c.faultParam;
                return Code(kDeviceBusy);
            }
            if (c.fault == kPtpipFaultStoreFull)
                return Code(kStoreFull);
            // Counted before the picture is made, so the first shot has number 1. A capture that
            // never completes is counted too, though it stores nothing and sends no events.
            ++c.captures;
            if (c.fault == kPtpipFaultCaptureNeverCompletes)
                return Code(kOK);

            const Settings& s = c.settings();
            Shot shot;
            shot.make = s.manufacturer;
            shot.model = s.model;
            shot.serial = s.serial;
            shot.width = s.width;
            shot.height = s.height;
            // The image size property, as in "160x120", takes the place of the size from the
            // settings.
            if (const Property* size = c.properties.Find(kPropImageSize))
                std::sscanf(size->currentText.c_str(), "%dx%d", &shot.width, &shot.height);
            shot.number = c.captures;
            shot.exposureSeconds = c.properties.ExposureSeconds();
            shot.fNumber = c.properties.FNumber();
            shot.iso = c.properties.Iso();
            // The clock is read once, so the JPEG, the raw and the object info carry the same
            // time.
            shot.time = std::time(nullptr);

            // New files are gathered here and reach the card only after the space check, so a
            // capture stores all of its files or none.
            std::vector<StoredObject> made;
            char stem[16];
            // Four digits wrap around: capture 10001 is again IMG_0001. Names can therefore
            // repeat, and handles are what tell objects apart.
            std::snprintf(stem, sizeof stem, "IMG_%04u", shot.number % 10000);
            StoredObject jpeg;
            jpeg.format = kFormatExifJpeg;
            jpeg.name = std::string(stem) + ".JPG";
            jpeg.bytes = std::make_shared<const std::vector<uint8_t>>(MakeJpeg(shot));
            made.push_back(std::move(jpeg));
            // The raw is announced last: libgphoto2's capture answers the last object added, and
            // the raw is the picture; the JPEG lies beside it in the same folder.
            if (s.raw) {
                StoredObject raw;
                raw.format = kFormatTiffEp;
                raw.name = std::string(stem) + ".DNG";
                raw.bytes = std::make_shared<const std::vector<uint8_t>>(MakeDng(shot));
                made.push_back(std::move(raw));
            }

            uint64_t needed = 0;
            for (const auto& o : made) needed += o.bytes->size();
            if (c.UsedBytes() + needed > s.cardBytes) {
                // Takes the count back, so the next capture that fits gets this number. Filling
                // the card to the last byte is allowed.
                --c.captures;
                return Code(kStoreFull);
            }
            Reply r = Code(kOK);
            for (auto& o : made) {
                // Handles are given out only now, so a capture refused for space uses none up.
                // They start at 1 and are not handed out again after a delete.
                o.handle = c.nextHandle++;
                o.width = shot.width;
                o.height = shot.height;
                o.time = shot.time;
                r.events.push_back({kEventObjectAdded, o.handle});
                c.objects.push_back(std::move(o));
            }
            // Completion follows the added objects, so a host that stops waiting at this event has
            // already been told of each file.
            r.events.push_back({kEventCaptureComplete, 0});
            return r;
        }

        case kGetDevicePropDesc:
        case kGetDevicePropValue: {
            const Property* p = c.properties.Find(uint16_t(param(0)));
            if (!p)
                return Code(kDevicePropNotSupported);
            Writer w;
            if (q.code == kGetDevicePropDesc)
                c.properties.WriteDesc(*p, w);
            else
                c.properties.WriteValue(*p, p->current, p->currentText, w);
            return WithData(std::move(w.bytes()));
        }

        case kSetDevicePropValue: {
            uint16_t code = uint16_t(param(0));
            auto refused = c.refusals.find(code);
            // A configured refusal applies before the data is looked at, but only to a property
            // that exists. Unknown codes go on to Set, which reports them as unsupported.
            if (refused != c.refusals.end() && c.properties.Find(code))
                return Code(refused->second);
            Reply r = Code(c.properties.Set(code, q.data));
            // Only an accepted value is announced, even if it equals the old one.
            if (r.code == kOK)
                r.events.push_back({kEventDevicePropChanged, code});
            return r;
        }
    }
    // Each code in kOperations is answered above; this catches one added to the table without a
    // case.
    return Code(kOperationNotSupported);
}

}  // namespace ptpip
