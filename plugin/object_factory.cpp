/*
 * Answers the host's requests by comparing the identifier with a fixed set and calling the
 * matching function of module_objects.h. CreateInstance adds the caller's reference and reports
 * trouble as an HRESULT, while GetStaticObject hands out bare pointers and can report trouble only
 * as null.
 */
#include "plugin/object_factory.h"

#include <new>

#include "frame/boundary.h"
#include "plugin/module_objects.h"

namespace lumora {

namespace {

// Hands a newly made object (count 0) out with its first reference; null means it could not
// be made.
HRESULT HandOutNew(IUnknown* (*make)(), void** out) {
    IUnknown* object = make();
    if (!object) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT HandOutSingleton(void** out) {
    IUnknown* manager = CalibrationManagerSingleton();
    if (!manager) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    // The manager is shared, so this reference belongs to the caller alone and must be released by
    // it.
    manager->AddRef();
    *out = manager;
    return S_OK;
}

}  // namespace

HRESULT ObjectFactory::CreateInstance(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = Guard("ObjectFactory::CreateInstance: ", [&] {
        try {
            if (iid == kDirectoryPickerId)
                return HandOutNew(NewDirectoryPicker, out);
            if (iid == kPictureOpenerId)
                return HandOutNew(NewPictureOpener, out);
            if (iid == kCalibrationManagerId)
                return HandOutSingleton(out);
            return E_NOINTERFACE;
        } catch (const std::bad_alloc&) {
            // Caught inside the function Guard runs, so that lack of memory gives the same code as
            // a maker that answers null.
            return E_UNEXPECTED;
        }
    });
    return NullOnFailure(hr, out);
}

void* ObjectFactory::GetStaticObject(const GUID& iid) {
    try {
        if (iid == kCameraRegistryId)
            return CameraRegistryObject();
        if (iid == kDriverRegistryId)
            return CameraRegistrySecondInterface();
        if (iid == kTurntableLockId)
            return TurntableLockObject();
    } catch (...) {
        // Nothing may cross the host's call; no object is the answer.
    }
    return nullptr;
}

}  // namespace lumora
