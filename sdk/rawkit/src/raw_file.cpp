// A raw file opened once, by path, descriptor or bytes in memory; its answers live beside the
// library that gives them (develop.cpp: LibRaw, values.cpp: libtiff).
#include <string>

#include "byte_source.h"
#include "rawkit/rawkit.h"

namespace rawkit {

RawFile::RawFile(const std::string& path)
    : source_(std::make_unique<FileSource>(path, kMaxRawFileBytes)), name_(path) {}

RawFile::RawFile(int fd, const std::string& name)
    : source_(std::make_unique<FileSource>("/proc/self/fd/" + std::to_string(fd), kMaxRawFileBytes,
                                           name)),
      name_(name) {}

RawFile::RawFile(std::span<const uint8_t> bytes, const std::string& name)
    : source_(std::make_unique<SpanSource>(bytes)), name_(name) {}

RawFile::RawFile(RawFile&&) noexcept = default;
RawFile& RawFile::operator=(RawFile&&) noexcept = default;
RawFile::~RawFile() = default;

uint64_t RawFile::Size() const {
    return source_->Size();
}

uint64_t RawFile::BytesRead() const {
    return source_->BytesRead();
}

std::vector<uint8_t> RawFile::ReadAll() {
    std::vector<uint8_t> bytes(size_t(source_->Size()));
    bytes.resize(source_->ReadUncached(0, bytes.data(), bytes.size()));
    CheckNotCut(name_, *source_);
    return bytes;
}

}  // namespace rawkit
