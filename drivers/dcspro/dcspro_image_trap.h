// One picture being received from a DCS Pro camera, or received.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "brx/cstring.h"
#include "drivers/dcspro/dcspro_sdk.h"

namespace lumora::dcspro {

class ImageTrap {
  public:
    ImageTrap() { Restart(); }

    // Fetches the picture at path in the camera (on the SDK's event thread); true when the
    // whole file arrived.
    bool GetImage(const SdkRef& camera, const brx::cstring& path);

    // Seconds since the trap was made or its transfer began.
    double Elapsed() const;
    brx::cstring name() const;
    void Cancel() { ++cancelled_; }
    int32_t cancelled() const { return cancelled_; }
    int32_t ok() const { return ok_; }
    bool inProgress() const { return inProgress_ > 0; }

    // After the picture arrived (handed over under the camera's image lock).
    const std::vector<uint8_t>& data() const { return data_; }
    DcIo* stream() { return stream_.get(); }
    brx::cstring savedAs;

    // Chunks of a transfer, so that a cancellation is seen between them.
    static constexpr int32_t kChunk = 512000;

  private:
    void Transfer(const SdkRef& camera, const brx::cstring& path);
    void Restart();

    std::atomic<int64_t> start_{0};  // steady clock, nanoseconds
    mutable std::mutex nameLock_;
    brx::cstring name_;
    std::vector<uint8_t> data_;
    std::atomic<int32_t> cancelled_{0};
    std::atomic<int32_t> inProgress_{0};
    std::atomic<int32_t> ok_{0};
    std::unique_ptr<DcIo> stream_;
};

}  // namespace lumora::dcspro
