// The platform's critical section: recursive, so code holding it may call code that takes it.
// It counts how often its owner holds it, so that the owner can tell whether letting it go
// once frees it for others.
#pragma once

#include <mutex>

namespace lumora {

class CriticalSection {
  public:
    void Lock() {
        mutex_.lock();
        ++depth_;
    }
    void Unlock() {
        --depth_;
        mutex_.unlock();
    }
    bool TryLock() {
        if (!mutex_.try_lock())
            return false;
        ++depth_;
        return true;
    }

    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

    // How many times the calling thread holds it; only its owner may ask.
    int OwnerDepth() const { return depth_; }

  private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // written only by the owner, with the mutex held
};

// Holds a critical section for a scope.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~CriticalSectionLock() { cs_.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CriticalSection& cs_;
};

}  // namespace lumora
