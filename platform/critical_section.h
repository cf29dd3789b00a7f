// The platform's critical section: recursive, so code holding it may call code that takes it.
// It counts how often its owner holds it, so that the owner can tell whether letting it go
// once frees it for others.
#pragma once

#include <mutex>

#include "brx/thread_annotations.h"

namespace lumora {

// A capability for clang's analysis: data it guards are marked BRX_GUARDED_BY(cs). The
// analysis does not count re-entry, so code that takes it again while holding it says so with
// BRX_NO_THREAD_SAFETY_ANALYSIS.
class BRX_CAPABILITY("mutex") CriticalSection {
  public:
    void Lock() BRX_ACQUIRE() {
        mutex_.lock();
        ++depth_;
    }
    void Unlock() BRX_RELEASE() {
        --depth_;
        mutex_.unlock();
    }
    bool TryLock() BRX_TRY_ACQUIRE(true) {
        if (!mutex_.try_lock())
            return false;
        ++depth_;
        return true;
    }

    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() BRX_ACQUIRE() { Lock(); }
    void unlock() BRX_RELEASE() { Unlock(); }
    bool try_lock() BRX_TRY_ACQUIRE(true) { return TryLock(); }

    // How many times the calling thread holds it; only its owner may ask.
    int OwnerDepth() const { return depth_; }

  private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // written only by the owner, with the mutex held
};

// Holds a critical section for a scope.
class BRX_SCOPED_CAPABILITY CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CriticalSection& cs) BRX_ACQUIRE(cs) : cs_(cs) { cs_.Lock(); }
    ~CriticalSectionLock() BRX_RELEASE() { cs_.Unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CriticalSection& cs_;
};

}  // namespace lumora
