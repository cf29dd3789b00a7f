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
    // The same from the file itself, not from what the source holds of it already: the file
    // as it is now.
    virtual size_t ReadUncached(uint64_t at, void* dst, size_t n) { return Read(at, dst, n); }
    // The bytes themselves where they are all in memory already (LibRaw then reads them in
    // place); empty for a file.
    virtual std::span<const uint8_t> Memory() const { return {}; }
    // Whether a read came short of the size the source had when opened: the file was cut
    // meanwhile, and what was read of it is not the file that was opened.
    virtual bool Shrunk() const { return false; }
    // Looks at the file's size again, so that a cut since opening is Shrunk before a read
    // meets it (what the source holds of the file already would not).
    virtual void Restat() {}
    // The bytes read from the file (or copied from memory) so far.
    virtual uint64_t BytesRead() const = 0;
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t Read(uint64_t at, void* dst, size_t n) override;
    std::span<const uint8_t> Memory() const override { return bytes_; }
    uint64_t BytesRead() const override { return read_; }

  private:
    std::span<const uint8_t> bytes_;
    uint64_t read_ = 0;
};

// A regular file opened by path (never a FIFO or a device, at most maxBytes long), read
// through a few small windows: the many small reads of directory parsing cost a copy each
// instead of a system call, a large one goes straight to the caller. A raw's directories and
// their values lie in a few places (the header, the directories after the picture, the EXIF
// directory before it), which parsing visits in turn: a window each keeps them from pushing
// one another out.
class FileSource final : public ByteSource {
  public:
    // Raises Error "<name>: can't read the file (<reason>)", name being the path unless given.
    FileSource(const std::string& path, uint64_t maxBytes, const std::string& name = {});
    uint64_t Size() const override { return file_.Size(); }
    size_t Read(uint64_t at, void* dst, size_t n) override;
    size_t ReadUncached(uint64_t at, void* dst, size_t n) override { return ReadFile(at, dst, n); }
    bool Shrunk() const override { return shrunk_; }
    void Restat() override;
    uint64_t BytesRead() const override { return read_; }

  private:
    static constexpr size_t kWindow = 64 * 1024;
    static constexpr size_t kWindows = 4;
    struct Window {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t at = 0;  // a multiple of kWindow
        size_t size = 0;  // fewer than kWindow at the end of the file
        uint64_t used = 0;
    };
    // The window holding the bytes from `at` (a multiple of kWindow), read if none does.
    const Window& WindowAt(uint64_t at);
    // Reads up to n bytes at `at` from the file itself, noting a file cut short.
    size_t ReadFile(uint64_t at, void* dst, size_t n);

    brx::RegularFile file_;
    Window windows_[kWindows];
    uint64_t uses_ = 0;
    uint64_t read_ = 0;
    bool shrunk_ = false;
};

}  // namespace rawkit

namespace rawkit {
// ScreenRawFile over any source.
void ScreenRawSource(const std::string& name, ByteSource& file);
// Raises Error "<name>: the file ends before the data it points to (cut or damaged)" once the
// file is shorter than when the source was opened (it looks again first).
void CheckNotCut(const std::string& name, ByteSource& file);
extern const char* const kCutFile;
}  // namespace rawkit
