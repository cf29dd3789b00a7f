// Little-endian PTP datasets and PTP/IP packets on a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace ptpip {

// Builds a dataset or a packet payload.
class Writer {
  public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    // A PTP string: a count of UTF-16 units including the NUL, then the units; 0 for "".
    // Longer text is cut at 254 characters, as the count is one byte.
    void String(const std::string& text);
    // UTF-16 units ending in NUL, as the PTP/IP handshake carries names.
    void WideName(const std::string& text);
    template <class T>
    void Array16(const T& values) {
        U32(uint32_t(std::size(values)));
        for (auto v : values) U16(uint16_t(v));
    }
    void Array32(const std::vector<uint32_t>& values);

    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads a dataset; every read is bounded, and a read past the end fails the reader.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool String(std::string& text);  // Latin-1 of the UTF-16 units; others become '?'
    size_t left() const { return bytes_.size() - at_; }

  private:
    bool Take(size_t n, const uint8_t*& p);
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

struct Packet {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};

enum class ReadResult { kOk, kClosed, kMalformed };

// Reads one packet. A length below the header or above maxPayload + header is malformed;
// the connection has then lost its framing and must be closed.
ReadResult ReadPacket(int fd, uint32_t maxPayload, Packet& packet);
// Writes one packet whole; false when the peer has gone.
bool WritePacket(int fd, uint32_t type, std::span<const uint8_t> payload);
// Writes raw bytes whole; false when the peer has gone.
bool WriteAll(int fd, const uint8_t* data, size_t size);

}  // namespace ptpip
