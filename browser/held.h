// Held and Query: a reference held for a scope, and an interface asked of an object, for the
// browser's sources.
#pragma once

#include <lumora/pictures/picture_interfaces.h>

namespace lumora {

// Holds one reference and drops it at the end of the scope.
template <class I>
struct Held {
    I* p = nullptr;
    Held() = default;
    explicit Held(I* q) : p(q) {}
    ~Held() {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    I* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    I** out() { return &p; }
};

template <class I>
I* Query(IUnknown* object) {
    void* p = nullptr;
    if (!object || FAILED(object->QueryInterface(I::IID, &p)))
        return nullptr;
    return static_cast<I*>(p);
}

}  // namespace lumora
