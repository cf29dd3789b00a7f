/*
 * Serves byte ranges of a raw file from memory or from an open file, and notes when that file
 * turns out shorter than when it was opened. Small file reads are copied out of cached windows,
 * the least recently used being replaced; large ones go straight to ReadFile, which also fills the
 * windows. Once shrunk_ is set it stays set, and CheckNotCut turns it into an Error.
 */
#include "byte_source.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "rawkit/rawkit.h"

namespace rawkit {

const char* const kCutFile = "the file ends before the data it points to (cut or damaged)";

void CheckNotCut(const std::string& name, ByteSource& file) {
    file.Restat();
    if (file.Shrunk())
        throw Error(name + ": " + kCutFile);
}

size_t SpanSource::Read(uint64_t at, void* dst, size_t n) {
    if (at >= bytes_.size())
        return 0;
    // The check above keeps this subtraction from wrapping.
    const size_t got = size_t(std::min<uint64_t>(n, bytes_.size() - at));
    std::memcpy(dst, bytes_.data() + at, got);
    read_ += got;
    return got;
}

FileSource::FileSource(const std::string& path, uint64_t maxBytes, const std::string& name) {
    brx::cstring why;
    if (!file_.Open(path.c_str(), &why) || !brx::SizeWithin(file_, maxBytes, &why))
        throw Error((name.empty() ? path : name) + ": can't read the file (" +
                    std::string(why.view()) + ")");
}

void FileSource::Restat() {
    struct stat now {};
    if (::fstat(file_.fd(), &now) == 0 && uint64_t(now.st_size) < file_.Size())
        shrunk_ = true;
}

size_t FileSource::ReadFile(uint64_t at, void* dst, size_t n) {
    if (at >= file_.Size())
        return 0;
    size_t got = 0;
    // A failed read counts as no bytes, so the test below marks the file shrunk as well.
    if (!brx::ReadUpTo(file_, at, dst, n, got))
        got = 0;
    read_ += got;
    if (got < std::min<uint64_t>(n, file_.Size() - at))
        shrunk_ = true;
    return got;
}

const FileSource::Window& FileSource::WindowAt(uint64_t at) {
    Window* oldest = &windows_[0];
    for (Window& w : windows_) {
        if (w.bytes && w.at == at) {
            w.used = ++uses_;
            return w;
        }
        // Unfilled windows have used 0 and filled ones at least 1, so all are filled before one is
        // replaced.
        if (w.used < oldest->used)
            oldest = &w;
    }
    if (!oldest->bytes)
        oldest->bytes = std::make_unique<uint8_t[]>(kWindow);
    oldest->at = at;
    oldest->size = ReadFile(at, oldest->bytes.get(), kWindow);
    oldest->used = ++uses_;
    return *oldest;
}

size_t FileSource::Read(uint64_t at, void* dst, size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n && at + done < file_.Size()) {
        const uint64_t from = at + done;
        if (n - done >= kWindow)
            return done + ReadFile(from, out + done, n - done);
        // 100 bytes at 65500 take 36 from the window at 0, then 64 from the one at 65536.
        const Window& w = WindowAt(from - from % kWindow);
        const size_t offset = size_t(from - w.at);
        if (offset >= w.size)
            break;  // the file ends (or was cut) before this
        const size_t take = std::min(n - done, w.size - offset);
        std::memcpy(out + done, w.bytes.get() + offset, take);
        done += take;
    }
    return done;
}

}  // namespace rawkit
