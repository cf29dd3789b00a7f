// Clang's thread-safety annotations, and a mutex and a scoped lock that carry them, so that a
// clang build with -Wthread-safety checks which lock guards which data. Other compilers see
// empty macros.
//
//   brx::Mutex mutex_;
//   std::string path_ BRX_GUARDED_BY(mutex_);
//   void Store() BRX_REQUIRES(mutex_);
//   { brx::MutexLock lock(mutex_); Store(); }
#pragma once

#include <mutex>

#if defined(__clang__)
#define BRX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BRX_THREAD_ANNOTATION(x)
#endif

#define BRX_CAPABILITY(name) BRX_THREAD_ANNOTATION(capability(name))
#define BRX_SCOPED_CAPABILITY BRX_THREAD_ANNOTATION(scoped_lockable)
#define BRX_GUARDED_BY(m) BRX_THREAD_ANNOTATION(guarded_by(m))
#define BRX_PT_GUARDED_BY(m) BRX_THREAD_ANNOTATION(pt_guarded_by(m))
#define BRX_REQUIRES(...) BRX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define BRX_EXCLUDES(...) BRX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define BRX_ACQUIRE(...) BRX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define BRX_RELEASE(...) BRX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define BRX_TRY_ACQUIRE(...) BRX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define BRX_RETURN_CAPABILITY(m) BRX_THREAD_ANNOTATION(lock_returned(m))
#define BRX_NO_THREAD_SAFETY_ANALYSIS BRX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace brx {

// std::mutex as a capability.
class BRX_CAPABILITY("mutex") Mutex {
  public:
    void lock() BRX_ACQUIRE() { m_.lock(); }
    void unlock() BRX_RELEASE() { m_.unlock(); }
    bool try_lock() BRX_TRY_ACQUIRE(true) { return m_.try_lock(); }

  private:
    std::mutex m_;
};

// Holds a Mutex (or any annotated lockable) for a scope.
template <class M>
class BRX_SCOPED_CAPABILITY ScopedLock {
  public:
    explicit ScopedLock(M& m) BRX_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~ScopedLock() BRX_RELEASE() { m_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

  private:
    M& m_;
};

using MutexLock = ScopedLock<Mutex>;

}  // namespace brx
