// Small objects of the library's object model for tests of the model itself and of the
// containers that hold interface references: interfaces with identifiers of their own, and
// an object that reports its destruction.
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>
#include "frame/object.h"

namespace lumora::test {

struct IProbe : IUnknown {
    static constexpr GUID IID = MakeGuid("6b0f7c1e-2d41-4a8e-9c55-0f3e1d2a7b10");
    virtual int32_t Value() = 0;

  protected:
    ~IProbe() = default;
};

// Derived from IProbe: an object serving it answers for IProbe too.
struct IProbeEx : IProbe {
    using Base = IProbe;
    static constexpr GUID IID = MakeGuid("6b0f7c1e-2d41-4a8e-9c55-0f3e1d2a7b11");
    virtual int32_t Twice() = 0;

  protected:
    ~IProbeEx() = default;
};

struct ISide : IUnknown {
    static constexpr GUID IID = MakeGuid("6b0f7c1e-2d41-4a8e-9c55-0f3e1d2a7b12");
    virtual int32_t Side() = 0;

  protected:
    ~ISide() = default;
};

// Sets *destroyed (when given) to true in its destructor.
class Probe final : public Object<Probe, IProbeEx, ISide> {
  public:
    explicit Probe(int32_t value = 0, bool* destroyed = nullptr)
        : value_(value), destroyed_(destroyed) {}
    int32_t Value() override { return value_; }
    int32_t Twice() override { return 2 * value_; }
    int32_t Side() override { return -value_; }

  private:
    ~Probe() override {
        if (destroyed_)
            *destroyed_ = true;
    }
    int32_t value_;
    bool* destroyed_;
};

}  // namespace lumora::test
