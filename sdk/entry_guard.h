// Nothing is thrown out of a stand-in's exported functions. Their callers are written for a C
// library: an exception that crossed into them would end the process, or unwind through code
// that never expected it. So every `extern "C"` definition is a function-try-block closed by
// SIM_CATCH_ALL, which answers the library's own status instead:
//
//   KPDCStatus KPDCRead(KPDCRef stream, uint32_t count, void* buffer) try {
//       ...
//   }
//   SIM_CATCH_ALL(kKpdcErrInternal)                  // any failure
//   SIM_CATCH_ALL(kSpErrNoMemory, kSpErrInternal)    // out of memory, any other failure
//   SIM_CATCH_ALL()                                  // a function without a result
//
// One exception passes on purpose: sim::Escape, thrown by a fault a test asked for, so that a
// binding's own guard around its vendor calls meets what a real vendor library may throw.
#pragma once

#include <new>
#include <stdexcept>

namespace sim {

struct Escape : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Inside a handler: passes an Escape on, and answers whether the failure is running out of
// memory.
inline bool CaughtOutOfMemory() {
    try {
        throw;
    } catch (const Escape&) {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline void Caught() {
    CaughtOutOfMemory();
}

template <class T>
T Caught(T failure) {
    CaughtOutOfMemory();
    return failure;
}

template <class T>
T Caught(T outOfMemory, T failure) {
    return CaughtOutOfMemory() ? outOfMemory : failure;
}

}  // namespace sim

#define SIM_CATCH_ALL(...)                 \
    catch (...) {                          \
        return ::sim::Caught(__VA_ARGS__); \
    }
