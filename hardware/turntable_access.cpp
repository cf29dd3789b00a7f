#include "hardware/turntable_access.h"

#include "brx/error.h"
#include "frame/boundary.h"

namespace lumora {

ITurntable* TurntableAccess::GetTurntable(bool reset, const char* port, int32_t baud,
                                          int32_t stepsPerRevolution) {
    return OnlyErrorX([&] { return Open(reset, port, baud, stepsPerRevolution); });
}

ITurntable* TurntableAccess::Open(bool reset, const char* port, int32_t baud,
                                  int32_t stepsPerRevolution) {
    if (reset) {
        opened_ = false;
        if (turntable_) {
            // Let go whatever the lock says; a locked table is reported after the fact.
            bool unlocked = turntable_->IsUnlocked();
            turntable_.Reset();
            if (!unlocked)
                brx::ThrowError("Can't reset: Turntable is locked");
        }
    }
    if (!opened_ && !turntable_) {
        // Set first: after a failed opening later calls answer null until a reset.
        opened_ = true;
        turntable_ = ComPtr<ITurntable>::Adopt(open_(port, baud, stepsPerRevolution));
    }
    if (turntable_ && !turntable_->IsUnlocked())
        brx::ThrowError("Turntable control is locked");
    return turntable_.get();
}

void TurntableAccess::ReleaseTurntable() {
    turntable_.Reset();
    opened_ = false;
}

}  // namespace lumora
