// Wall-clock interval timer on the steady clock.
#pragma once

#include <chrono>

#include "brx/api.h"
#include "brx/cstring.h"

namespace brx {

// Starts at construction. A named timer logs one line "<name> <seconds> s" when it is
// destroyed while the log is on; an empty name keeps it silent.
class BRX_API RealTimer {
  public:
    explicit RealTimer(strptr name = strptr());
    ~RealTimer();
    RealTimer(const RealTimer&) = delete;
    RealTimer& operator=(const RealTimer&) = delete;

    void Reset();
    // Seconds since construction or the last Reset.
    double Elapsed() const;
    const cstring& name() const { return name_; }

  private:
    cstring name_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace brx
