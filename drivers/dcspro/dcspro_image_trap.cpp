/*
 * Copies one picture file from the camera into memory, chunk by chunk. GetImage wraps Transfer,
 * which claims the trap by name, opens the stream and publishes the finished buffer. Other threads
 * follow progress and request cancellation through atomics, while nameLock_ guards the name.
 */
#include "drivers/dcspro/dcspro_image_trap.h"

#include <algorithm>

#include "brx/error.h"
#include "drivers/dcspro/dcspro_log.h"
#include "frame/boundary.h"

namespace lumora::dcspro {

void ImageTrap::Restart() {
    start_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

double ImageTrap::Elapsed() const {
    int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    // One tick lasts num/den seconds, so 2,500,000,000 nanosecond ticks give 2.5.
    return double(now - start_.load()) * std::chrono::steady_clock::period::num /
           std::chrono::steady_clock::period::den;
}

brx::cstring ImageTrap::name() const {
    std::lock_guard<std::mutex> hold(nameLock_);
    return name_;
}

bool ImageTrap::GetImage(const SdkRef& camera, const brx::cstring& path) {
    ++inProgress_;
    Log("**** Start Getting");
    // A failed transfer is logged and the picture skipped; the steps below run either way.
    Guard("ImageTrap::GetImage: ", [&] {
        Transfer(camera, path);
        return S_OK;
    });
    --inProgress_;
    Log(ok_ > 0 ? "**** End Getting, OK = 1" : "**** End Getting, OK = 0");
    return ok_ > 0;
}

void ImageTrap::Transfer(const SdkRef& camera, const brx::cstring& path) {
    {
        std::lock_guard<std::mutex> hold(nameLock_);
        // name_ is never cleared, so a trap stays bound to its first path even after a failed
        // transfer.
        if (!name_.empty())
            brx::ThrowError("Already acquiring image '" + name_.str() + "'");
        name_ = path;
    }
    Restart();
    SdkRef item;
    item.Filled(camera.sdk()->kpdc().AllocDirItemByPath(camera.handle(), path, item.Fill()));
    brx::cstring fileName = item.GetString(kKpdcAttrFileName);
    Log("Saving Camera file '" + path.str() + "'");
    int32_t size = item.GetInt(kKpdcAttrFileSize);
    if (size < 1)
        brx::ThrowError("Bad file size");
    stream_ = std::make_unique<DcIo>();
    stream_->OpenFromItem(item);
    std::vector<uint8_t> buffer(size_t(size), 0);
    int32_t pos = 0;
    int32_t chunk = std::min(size, kChunk);
    for (;;) {
        if (cancelled_ != 0)
            return;  // the buffer goes with this scope; ok stays 0
        if (stream_->GetPosition() != pos)
            brx::ThrowError("Camera file Get pointer lost.");
        stream_->Read(buffer.data() + pos, uint32_t(chunk));
        pos += chunk;
        int32_t remaining = size - pos;
        if (remaining <= 0)
            break;
        // A file of 1,200,000 bytes is read as 512,000, 512,000 and 176,000.
        chunk = std::min(remaining, kChunk);
        // Realigns a stream whose position differs from the bytes counted; if it is still off, the
        // check opening the next pass throws.
        if (stream_->GetPosition() != pos)
            stream_->SetPosition(pos);
    }
    // Only a complete file reaches data_, and ok_ rises after the move, so whoever sees ok() above
    // zero finds the data in place.
    data_ = std::move(buffer);
    ++ok_;
}

}  // namespace lumora::dcspro
