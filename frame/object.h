// The one implementation of reference counting, the separate IUnknown part and
// QueryInterface over a list of interfaces. Every object class of the library derives from
// Object<Derived, PrimaryInterface, OtherInterfaces...> and writes none of these again.
//
//   class PictureList : public lumora::Object<PictureList, IPictureList> { ... };
//
// An interface answered by QueryInterface is the IID of each listed interface and of each
// of their bases that declares its own IID (add more by overriding FindInterface).
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include <lumora/frame/com.h>

namespace lumora {

template <class Derived, class Primary, class... Others>
class Object : public Primary, public Others... {
  public:
    Object() : unknown_(this) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        void* answer = iid == IUnknown::IID ? static_cast<void*>(&unknown_) : FindInterface(iid);
        *out = answer;
        if (!answer)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return uint32_t(++refs_); }
    uint32_t Release() override {
        int32_t n = --refs_;
        // Through the virtual destructor, so that classes may keep theirs private.
        if (n == 0)
            delete this;
        return uint32_t(n);
    }

    // The object's identity (its IUnknown part), distinct from the primary interface.
    IUnknown* Identity() { return &unknown_; }
    int32_t RefCount() const { return refs_.load(); }

  protected:
    virtual ~Object() = default;

    // The interface pointer for iid, or null. Override to add interfaces not in the list.
    virtual void* FindInterface(const GUID& iid) {
        void* hit = Match<Primary>(iid);
        ((hit = hit ? hit : Match<Others>(iid)), ...);
        return hit;
    }

  private:
    template <class I>
    void* Match(const GUID& iid) {
        return iid == I::IID ? static_cast<void*>(static_cast<I*>(this)) : MatchBase<I>(iid);
    }
    // Interfaces derived from another interface answer for the base too (IPictureFile
    // is an IPicture), as long as the base is not IUnknown.
    template <class I>
    void* MatchBase(const GUID& iid) {
        if constexpr (requires { typename I::Base; }) {
            using B = typename I::Base;
            if constexpr (!std::is_same_v<B, IUnknown>)
                return Match<B>(iid);
        }
        (void)iid;
        return nullptr;
    }

    // The separate IUnknown part: forwards to the object.
    struct UnknownPart final : IUnknown {
        explicit UnknownPart(Object* o) : owner(o) {}
        HRESULT QueryInterface(const GUID& iid, void** out) override {
            return owner->QueryInterface(iid, out);
        }
        uint32_t AddRef() override { return owner->AddRef(); }
        uint32_t Release() override { return owner->Release(); }
        Object* owner;
    };

    UnknownPart unknown_;
    // Atomic so that objects shared between the browser's threads count safely.
    std::atomic<int32_t> refs_{0};
};

// Creates an object with count 0 and adds the one reference the creator hands out.
template <class T, class... Args>
T* MakeObject(Args&&... args) {
    T* p = new T(static_cast<Args&&>(args)...);
    p->AddRef();
    return p;
}

}  // namespace lumora
