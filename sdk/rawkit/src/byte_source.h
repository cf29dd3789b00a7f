// Random access to a raw file's bytes, in memory or read from an open file on demand, so that
// the screening and LibRaw read only the directories and data they look at: a thumbnail from a
// 50 MB raw needs its directories and its preview, not the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brx/regular_file.h"

namespace rawkit {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to n bytes at `at` into dst; answers how many came (fewer at the end, or where
    // the file has shrunk since it was opened).
    virtual size_t Read(uint64_t at, void* dst, size_t n) = 0;
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t Read(uint64_t at, void* dst, size_t n) override;

  private:
    std::span<const uint8_t> bytes_;
};

// A regular file opened by path (never a FIFO or a device, at most maxBytes long), read
// through one window of a few hundred kilobytes: the many small reads of directory parsing
// cost a copy each, a large one goes straight to the caller.
class FileSource final : public ByteSource {
  public:
    // Raises Error "<path>: can't read the file (<reason>)".
    FileSource(const std::string& path, uint64_t maxBytes);
    uint64_t Size() const override { return file_.Size(); }
    size_t Read(uint64_t at, void* dst, size_t n) override;
    // The bytes read from the file so far.
    uint64_t BytesRead() const { return read_; }

  private:
    static constexpr size_t kWindow = 256 * 1024;
    brx::RegularFile file_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t windowAt_ = 0;
    size_t windowSize_ = 0;
    uint64_t read_ = 0;
};

}  // namespace rawkit

namespace rawkit {
// ScreenRawFile over any source.
void ScreenRawSource(const std::string& name, ByteSource& file);
}  // namespace rawkit
