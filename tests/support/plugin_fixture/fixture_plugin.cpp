// A library of the family for the loader's tests, built once per FIXTURE_* kind:
//   FIXTURE_PICKER        a factory that makes directory pickers
//   FIXTURE_NO_PICKER     a factory that makes nothing
//   FIXTURE_NULL_FACTORY  StaticIObjectFactory exported but null
//   FIXTURE_NO_EXPORT     no StaticIObjectFactory at all
// FixtureClients and FixtureLiveObjects let a test see the client count and the pickers alive.
#include <cstdint>

#include <lumora/frame/com.h>

#define FIXTURE_EXPORT __attribute__((visibility("default")))

extern "C" {
#ifndef FIXTURE_NO_EXPORT
FIXTURE_EXPORT extern IObjectFactory* StaticIObjectFactory;
#endif
FIXTURE_EXPORT void AllocGlobalData();
FIXTURE_EXPORT int32_t FreeGlobalData();
FIXTURE_EXPORT int32_t FixtureClients();
FIXTURE_EXPORT int32_t FixtureLiveObjects();
}

namespace {

constexpr GUID kDirectoryPickerId = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");

int32_t clients = 0;
int32_t liveObjects = 0;

class Picker final : public IUnknown {
  public:
    Picker() { ++liveObjects; }
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = iid == IUnknown::IID || iid == kDirectoryPickerId ? this : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t n = --refs_;
        if (n == 0) {
            --liveObjects;
            delete this;
        }
        return n;
    }

  private:
    ~Picker() = default;
    uint32_t refs_ = 0;
};

class Factory final : public IObjectFactory {
  public:
    HRESULT CreateInstance(const GUID& iid, void** out) override {
        *out = nullptr;
#ifdef FIXTURE_PICKER
        if (iid == kDirectoryPickerId) {
            auto* p = new Picker;
            p->AddRef();
            *out = p;
            return S_OK;
        }
#endif
        return iid == kDirectoryPickerId ? E_UNEXPECTED : E_NOINTERFACE;
    }
    void* GetStaticObject(const GUID&) override {
        return nullptr;
    }
};

[[maybe_unused]] Factory factory;

}  // namespace

#if defined(FIXTURE_NULL_FACTORY)
IObjectFactory* StaticIObjectFactory = nullptr;
#elif !defined(FIXTURE_NO_EXPORT)
IObjectFactory* StaticIObjectFactory = &factory;
#endif

void AllocGlobalData() {
    ++clients;
}
int32_t FreeGlobalData() {
    return --clients;
}
int32_t FixtureClients() {
    return clients;
}
int32_t FixtureLiveObjects() {
    return liveObjects;
}
