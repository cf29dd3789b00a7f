// The turntable access object: opens the one turntable on first use and hands it out while
// it is not locked. Not reference counted; it holds the turntable's one reference. It throws
// only brx::ErrorX into the host (OnlyErrorX).
#pragma once

#include <lumora/frame/com_ptr.h>
#include <lumora/hardware/registry_interfaces.h>

namespace lumora {

class TurntableAccess final : public ITurntableAccess {
  public:
    using Opener = ITurntable* (*)(const char* port, int32_t baud, int32_t stepsPerRevolution);

    explicit TurntableAccess(Opener open = OpenTurntable) : open_(open) {}
    TurntableAccess(const TurntableAccess&) = delete;
    TurntableAccess& operator=(const TurntableAccess&) = delete;

    ITurntable* GetTurntable(bool reset, const char* port, int32_t baud,
                             int32_t stepsPerRevolution) override;

    // The last client has gone: let go of the turntable (closing its port) and allow a new
    // opening.
    void ReleaseTurntable();
    ITurntable* held() const { return turntable_.get(); }
    bool opened() const { return opened_; }

  private:
    ITurntable* Open(bool reset, const char* port, int32_t baud, int32_t stepsPerRevolution);

    ComPtr<ITurntable> turntable_;
    bool opened_ = false;
    Opener open_;
};

}  // namespace lumora
