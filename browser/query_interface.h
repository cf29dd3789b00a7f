// Query: an interface asked of an object, held by the caller.
#pragma once

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

// Null when the object is null or does not have the interface.
template <class I>
ComPtr<I> Query(IUnknown* object) {
    void* p = nullptr;
    if (!object || FAILED(object->QueryInterface(I::IID, &p)))
        return nullptr;
    return ComPtr<I>::Adopt(static_cast<I*>(p));
}

}  // namespace lumora
