// SdkRef and its typed attribute access; the camera connection, properties and folder walk.
#include <cstring>
#include <vector>

#include "brx/error.h"
#include "drivers/dcspro/dcspro_sdk.h"
#include "frame/format.h"

namespace lumora::dcspro {
namespace {

// The checked access to one attribute of a reference: type and size are known after Attach.
class Attribute {
  public:
    // Attaches to one attribute by asking the SDK for its type and size, and throws if the
    // reference is unusable, the attribute is missing, or either differs from what the caller
    // accepts. The accepted types are a bit set; a size of -1 accepts whatever the attribute
    // reports.
    Attribute(const SdkRef& ref, uint32_t attribute, uint32_t typeSet, int64_t size)
        : ref_(ref), attribute_(attribute) {
        if (!ref.usable())
            brx::ThrowError("Can't get attribute of unusable object");
        if (ref.sdk()->kpdc().GetAttributeInfo(ref.handle(), attribute, &type_, &size_) != 0)
            brx::ThrowError("Attribute not found");
        if ((typeSet & types::Bit(type_)) == 0 || type_ > 31)
            brx::ThrowError("Wrong Attribute type");
        // The expected size is 64 bits wide so that the wildcard -1 cannot collide with a 32-bit
        // byte count: 4294967295 passed by GetBytes stays a real size.
        if (size != -1 && size != int64_t(size_))
            brx::ThrowError("Wrong Attribute size");
        attached_ = true;
    }
    uint32_t type() const { return type_; }
    uint32_t size() const { return size_; }

    void Read(void* out, uint32_t elementSize, uint32_t bytes) const {
        Check(elementSize);
        // The call takes the length by address, so it gets a local copy.
        uint32_t n = bytes;
        if (ref_.sdk()->kpdc().GetAttributeValue(ref_.handle(), attribute_, &n, out) != 0)
            brx::ThrowError("Can't get attribute data");
    }
    void Write(const void* data, uint32_t elementSize, uint32_t bytes) const {
        Check(elementSize);
        if (ref_.sdk()->kpdc().SetAttributeValue(ref_.handle(), attribute_, type_, bytes, data) !=
            0)
            brx::ThrowError("Can't set attribute data");
    }

  private:
    // Guards each transfer: the caller's element width must equal that of the type found on
    // attaching, so a two-byte read cannot be made from a four-byte type.
    void Check(uint32_t elementSize) const {
        if (!attached_)
            brx::ThrowError("Attribute not initialized");
        if (elementSize != TypeElementSize(type_))
            brx::ThrowError("Bad data element size");
    }
    // Held by reference, so an Attribute must not outlive its SdkRef; the accessors below create
    // it as a local for a single transfer.
    const SdkRef& ref_;
    uint32_t attribute_;
    uint32_t type_ = 0;
    uint32_t size_ = 0;
    bool attached_ = false;
};

}  // namespace

SdkRef::SdkRef() : sdk_(GetSdk()) {}

SdkRef::~SdkRef() {
    Reset();
}

// Frees the held reference, if there is one, and may be called repeatedly because the handle is
// nulled. lastResult_ is left as it was, so the last SDK code can still be read.
void SdkRef::Reset() {
    if (handle_ && sdk_->kpdc().FreeRef)
        sdk_->kpdc().FreeRef(handle_);
    handle_ = nullptr;
    SetUsable(false);
}

// Hands the SDK an empty slot to write a new reference into; the old one is freed first, or it
// would leak. Filled must follow with the call's result, since the object stays unusable until
// then.
KPDCRef* SdkRef::Fill() {
    Reset();
    return &handle_;
}

// Success needs both a zero result and a non-null handle. A handle that came with an error is
// still held, and Reset frees it.
bool SdkRef::Filled(int32_t result) {
    lastResult_ = result;
    SetUsable(result == 0 && handle_ != nullptr);
    return usable_;
}

int32_t SdkRef::GetInt(uint32_t attribute, uint32_t typeSet) const {
    Attribute a(*this, attribute, typeSet, -1);
    uint32_t element = TypeElementSize(a.type());
    if (element == 1) {
        int8_t v = 0;
        a.Read(&v, 1, 1);
        // Only the signed type keeps its sign: the byte 0xFF reads as -1 from kKpdcInt8 and as 255
        // from another one-byte type.
        return a.type() == kKpdcInt8 ? int32_t(v) : int32_t(uint8_t(v));
    }
    if (element == 2) {
        int16_t v = 0;
        a.Read(&v, 2, 2);
        return a.type() == kKpdcInt16 ? int32_t(v) : int32_t(uint16_t(v));
    }
    uint32_t v = 0;
    a.Read(&v, element, element);
    return int32_t(v);
}

// Writes in the attribute's own width, keeping the low bits: 300 sent to a one-byte attribute is
// stored as 44.
void SdkRef::SetInt(uint32_t attribute, int32_t value) const {
    Attribute a(*this, attribute, types::kIntegral, -1);
    uint32_t element = TypeElementSize(a.type());
    if (element == 1) {
        uint8_t v = uint8_t(value);
        a.Write(&v, 1, 1);
    } else if (element == 2) {
        uint16_t v = uint16_t(value);
        a.Write(&v, 2, 2);
    } else {
        a.Write(&value, element, element);
    }
}

void SdkRef::SetBool(uint32_t attribute, bool value) const {
    Attribute a(*this, attribute, types::Bit(kKpdcBool), 4);
    uint32_t v = value ? 1 : 0;
    a.Write(&v, 4, 4);
}

float SdkRef::GetFloat(uint32_t attribute) const {
    Attribute a(*this, attribute, types::Bit(kKpdcFloat), 4);
    float v = 0;
    a.Read(&v, 4, 4);
    return v;
}

brx::cstring SdkRef::GetString(uint32_t attribute) const {
    Attribute a(*this, attribute, types::Bit(kKpdcString), -1);
    // One zero byte more than the attribute's size, so the text is terminated even if the SDK's
    // data is not: size 5 gives a buffer of 6. An empty attribute skips the read and yields "".
    std::vector<char> buffer(size_t(a.size()) + 1, 0);
    if (a.size() > 0)
        a.Read(buffer.data(), 1, a.size());
    return brx::cstring(buffer.data());
}

void SdkRef::SetString(uint32_t attribute, std::string_view text) const {
    Attribute a(*this, attribute, types::Bit(kKpdcString), -1);
    a.Write(text.data(), 1, uint32_t(text.size()));
}

// The attribute must hold exactly count values: a count of 4 demands 8 bytes, and another size
// throws before anything is copied.
void SdkRef::GetArray16(uint32_t attribute, uint16_t* values, int count) const {
    Attribute a(*this, attribute, types::Bit(kKpdcUInt16Array), 2 * count);
    a.Read(values, 2, uint32_t(2 * count));
}

void SdkRef::SetArray16(uint32_t attribute, const uint16_t* values, int count) const {
    Attribute a(*this, attribute, types::Bit(kKpdcUInt16Array), 2 * count);
    a.Write(values, 2, uint32_t(2 * count));
}

void SdkRef::GetBytes(uint32_t attribute, uint32_t typeSet, void* out, uint32_t size) const {
    Attribute a(*this, attribute, typeSet, size);
    a.Read(out, TypeElementSize(a.type()), size);
}

// Unlike the typed accessors this does not throw: an unusable reference or a missing attribute
// answers -1.
int32_t SdkRef::TypeOf(uint32_t attribute) const {
    uint32_t type = 0, size = 0;
    if (!usable_ || sdk_->kpdc().GetAttributeInfo(handle_, attribute, &type, &size) != 0)
        return -1;
    return int32_t(type);
}

// Moves element to the iterator's next entry, freeing what it held. False stands for the end and
// for an error alike; element.lastResult() has the code.
bool IteratorNext(const SdkRef& iterator, SdkRef& element) {
    KPDCRef* slot = element.Fill();
    return element.Filled(iterator.sdk()->kpdc().IteratorNext(iterator.handle(), slot));
}

// Steps through the camera iterator to the zero-based index: for 2 it passes over two cameras and
// returns the third. Running out while passing over throws, but a missing camera at the index
// itself returns false, so a caller can count upwards until false.
bool ConnectCamera(int index, SdkRef& camera) {
    DcsProSdk* sdk = camera.sdk();
    if (!sdk->usable())
        brx::ThrowError("SDK not initialized");
    SdkRef iterator;
    // Fill runs while the arguments are evaluated, the SDK then writes through its pointer, and
    // Filled judges the result last.
    int32_t r = iterator.Filled(sdk->kpdc().AllocCameraIterator(sdk->session(), iterator.Fill()))
                    ? 0
                    : iterator.lastResult();
    if (r != 0) {
        brx::cstring text("Can't enumerate cameras. Error #");
        text << int(r);
        brx::ThrowError(text.view());
    }
    for (int i = 0; i < index; ++i) {
        if (!IteratorNext(iterator, camera)) {
            brx::cstring text("Can't connect to camera #");
            text << (i + 1);
            brx::ThrowError(text.view());
        }
    }
    return IteratorNext(iterator, camera);
}

void EnumerateProperties(const SdkRef& camera, SdkRef& iterator) {
    if (!iterator.Filled(
            camera.sdk()->kpdc().AllocPropertyIterator(camera.handle(), iterator.Fill())))
        brx::ThrowError("Can't enumerate properties");
}

void FindProperty(const SdkRef& camera, const char* name, SdkRef& property) {
    SdkRef iterator;
    EnumerateProperties(camera, iterator);
    KPDCRef* slot = property.Fill();
    if (!property.Filled(camera.sdk()->kpdc().IteratorFind(iterator.handle(), name, slot)))
        brx::ThrowError(Format("Camera property '%1' not found.", name).view());
}

namespace {

// Walks depth first: EnterFolder, then files and subfolders in iterator order, then LeaveFolder. A
// false from any visitor call, or a subfolder that can't be listed, ends the whole walk, and
// LeaveFolder is then not called for the folders still open. The starting folder is passed as
// null.
bool Walk(const SdkRef& iterator, const SdkRef* folder, FolderVisitor& visitor) {
    if (!visitor.EnterFolder(iterator, folder))
        return false;
    SdkRef item;
    while (IteratorNext(iterator, item)) {
        bool isFolder = false;
        try {
            isFolder = item.GetInt(kKpdcAttrIsFolder, types::Bit(kKpdcBool)) != 0;
        } catch (const brx::ErrorX&) {
            // An item whose folder flag can't be read counts as a file and goes to VisitFile.
            isFolder = false;
        }
        if (isFolder) {
            SdkRef inner;
            if (!inner.Filled(
                    item.sdk()->kpdc().AllocDirectoryIterator(item.handle(), inner.Fill())))
                return false;
            if (!Walk(inner, &item, visitor))
                return false;
        } else if (!visitor.VisitFile(item)) {
            return false;
        }
    }
    return visitor.LeaveFolder(iterator, folder);
}

}  // namespace

bool WalkFolder(const SdkRef& camera, const char* path, FolderVisitor& visitor) {
    const KpdcEntryPoints& k = camera.sdk()->kpdc();
    // The iterator is declared after the folder it lists, so it is released first. A null or empty
    // path leaves start empty and lists from the camera itself.
    SdkRef start, iterator;
    if (path && *path) {
        if (!start.Filled(k.AllocDirItemByPath(camera.handle(), path, start.Fill())))
            return false;
        if (!iterator.Filled(k.AllocDirectoryIterator(start.handle(), iterator.Fill())))
            return false;
    } else if (!iterator.Filled(k.AllocDirectoryIterator(camera.handle(), iterator.Fill()))) {
        return false;
    }
    return Walk(iterator, nullptr, visitor);
}

// Deletes the item on the camera; the reference stays held and is freed by its SdkRef as usual.
bool DeleteItem(const SdkRef& item) {
    return item.usable() && item.sdk()->kpdc().DeleteDirItem(item.handle()) == 0;
}

}  // namespace lumora::dcspro
