// WorkThread: the base of the browser's background workers. A worker lives by its reference
// count; the last Release asks it to stop, and whichever of Release and the thread function
// comes last deletes the object, so a worker can be dropped while it runs.
//
// Owners that must outlive the work (the browser model, whose scan reads it through a plain
// pointer) call RequestStop and Wait before their last Release instead: then the object is
// deleted by that Release and never outlives its owner's join.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "brx/thread.h"

namespace lumora {

class WorkThread {
  public:
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    virtual ~WorkThread();
    // One unit of work; true to be called again. Checks StopRequested() where stopping
    // early is worthwhile.
    virtual bool RunOnce() = 0;

    // Starts the thread; raises brx::ErrorX when the system refuses one.
    void Start();
    // Sets the stop flag without dropping a reference.
    void RequestStop() { stop_.store(true); }
    // Waits for the thread function to end (nothing when it never started). Several threads
    // may wait at once; never from the worker's own thread.
    void Wait();

    bool StopRequested() const { return stop_.load(); }
    // The thread function has not ended yet.
    bool RunningQ() const { return running_.load(); }

  protected:
    WorkThread() = default;
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

  private:
    void ThreadMain();
    // Drops one of the two claims on the object (the references' and the running thread's);
    // the last claim deletes.
    void DropClaim();

    brx::Thread thread_;
    std::mutex waitLock_;   // joins one at a time
    std::mutex startLock_;  // held while Start writes thread_
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<int32_t> refs_{0};
    std::atomic<int32_t> claims_{1};
};

}  // namespace lumora
