#include "byte_source.h"

#include <algorithm>
#include <cstring>

#include "rawkit/rawkit.h"

namespace rawkit {

size_t SpanSource::Read(uint64_t at, void* dst, size_t n) {
    if (at >= bytes_.size())
        return 0;
    const size_t got = size_t(std::min<uint64_t>(n, bytes_.size() - at));
    std::memcpy(dst, bytes_.data() + at, got);
    return got;
}

FileSource::FileSource(const std::string& path, uint64_t maxBytes) {
    brx::cstring why;
    if (!file_.Open(path.c_str(), &why) || !brx::SizeWithin(file_, maxBytes, &why))
        throw Error(path + ": can't read the file (" + std::string(why.view()) + ")");
}

size_t FileSource::Read(uint64_t at, void* dst, size_t n) {
    if (n == 0 || at >= file_.Size())
        return 0;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    // What the window holds already.
    if (window_ && at >= windowAt_ && at < windowAt_ + windowSize_) {
        done = size_t(std::min<uint64_t>(n, windowAt_ + windowSize_ - at));
        std::memcpy(out, window_.get() + (at - windowAt_), done);
        if (done == n || windowSize_ < kWindow)
            return done;  // all of it, or the window ends where the file does
    }
    const uint64_t from = at + done;
    const size_t left = n - done;
    size_t got = 0;
    if (left >= kWindow) {
        if (!brx::ReadUpTo(file_, from, out + done, left, got))
            got = 0;
        read_ += got;
        return done + got;
    }
    if (!window_)
        window_ = std::make_unique<uint8_t[]>(kWindow);
    if (!brx::ReadUpTo(file_, from, window_.get(), kWindow, got))
        got = 0;
    read_ += got;
    windowAt_ = from;
    windowSize_ = got;
    const size_t take = std::min(left, got);
    std::memcpy(out + done, window_.get(), take);
    return done + take;
}

}  // namespace rawkit
