// The process-wide state of a vendor stand-in: made on first use and never destroyed while the
// process exits. Callers may still call in from their own exit steps (a host's static
// destructors, a plug-in's unload hook among the libraries' finalisers), and no library
// controls the order of those; so the state, and any thread it runs, stays as it is until the
// process is gone. Only an unload with dlclose, after which no caller can reach the library,
// destroys it.
//
//   sim::KeptState<World> theWorld;        // constinit, nothing to destroy at exit
//   World& w = theWorld.Get();
//   __attribute__((destructor)) void Unload() { theWorld.Unload(); }
//
// How the two ends are told apart: an exit handler registered by the library itself runs at
// process exit before any library's finalisers, but on dlclose only after the library's own
// finalisers (the C runtime finalises the library's exit handlers last).
#pragma once

#include <cxxabi.h>

#include <mutex>

// The library's own handle, for exit handlers that belong to it.
extern "C" void* __dso_handle;

namespace sim {

template <class T>
class KeptState {
  public:
    constexpr KeptState() = default;
    KeptState(const KeptState&) = delete;
    KeptState& operator=(const KeptState&) = delete;

    T& Get() {
        std::call_once(made_, [this] {
            // The C runtime's registration of a handler that belongs to this library: it
            // runs at process exit, or when the library is closed. std::atexit means the
            // same in a library except under ThreadSanitizer, whose atexit keeps the handler
            // for the process's exit alone, which after a dlclose calls unloaded code.
            abi::__cxa_atexit(&KeptState::MarkExiting, nullptr, &__dso_handle);
            state_ = new T;
        });
        return *state_;
    }

    // For the library's finaliser: destroys the state when the library is closed, keeps it
    // when the process exits.
    void Unload() {
        if (exiting_)
            return;
        delete state_;
        state_ = nullptr;
    }

  private:
    static void MarkExiting(void*) { exiting_ = true; }

    static inline bool exiting_ = false;
    std::once_flag made_;
    T* state_ = nullptr;
};

}  // namespace sim
