// The lock byte that drivers, cameras and the turntable carry: clear when the object is made,
// tested through IsUnlocked by the registry and the turntable access object before they hand
// the object out. Advisory: nothing else is stopped by it.
#pragma once

#include <cstdint>

namespace lumora {

class LockFlag {
  public:
    bool IsUnlocked() const { return locked_ == 0; }
    // Answers 1 when it was locked already, else 0; then it is locked.
    int32_t Lock() {
        int32_t was = locked_ ? 1 : 0;
        locked_ = 1;
        return was;
    }
    // Answers 1 when it was not locked, else 0; then it is clear.
    int32_t Unlock() {
        int32_t was = locked_ ? 0 : 1;
        locked_ = 0;
        return was;
    }

  private:
    uint8_t locked_ = 0;
};

}  // namespace lumora
