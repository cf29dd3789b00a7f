// The lock byte that drivers, cameras and the turntable carry: clear when the object is made,
// tested through IsUnlocked by the registry and the turntable access object before they hand
// the object out. Advisory: nothing else is stopped by it. Atomic, so that a test from another
// thread (a browser or vendor thread asking IsUnlocked) sees a whole answer.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumora {

class LockFlag {
  public:
    bool IsUnlocked() const { return !locked_.load(); }
    // Answers 1 when it was locked already, else 0; then it is locked.
    int32_t Lock() { return locked_.exchange(true) ? 1 : 0; }
    // Answers 1 when it was not locked, else 0; then it is clear.
    int32_t Unlock() { return locked_.exchange(false) ? 0 : 1; }

  private:
    std::atomic<bool> locked_{false};
};

// Marks a camera busy for one operation (IsUnlocked answers false meanwhile); every way out of
// the operation clears it.
class BusyScope {
  public:
    explicit BusyScope(std::atomic<bool>& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
};

}  // namespace lumora
