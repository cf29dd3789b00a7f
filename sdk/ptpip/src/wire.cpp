/*
 * Turns values into little-endian bytes and back, and moves length-prefixed packets over a socket.
 * The wider integers are built from the narrower ones, so the byte order is settled in a few
 * places. ReadPacket and WritePacket use Reader and Writer for the header and loop until every
 * byte has moved. Nothing here locks, so threads that write to one socket must take turns
 * themselves, as Session does for events.
 */
#include "wire.h"

#include <errno.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "ptpip/api.h"

namespace ptpip {

void Writer::U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
}

void Writer::U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
}

void Writer::U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
}

// "AB" becomes 03, 41 00, 42 00, 00 00. The cut at 254 keeps the count, NUL included, within 255.
void Writer::String(const std::string& text) {
    if (text.empty()) {
        U8(0);
        return;
    }
    size_t n = std::min<size_t>(text.size(), 254);
    U8(uint8_t(n + 1));
    // Without the cast a signed char such as 0xE9 would widen to 0xFFE9.
    for (size_t i = 0; i < n; ++i) U16(uint8_t(text[i]));
    U16(0);
}

void Writer::WideName(const std::string& text) {
    for (char c : text) U16(uint8_t(c));
    U16(0);
}

void Writer::Array32(const std::vector<uint32_t>& values) {
    U32(uint32_t(values.size()));
    for (uint32_t v : values) U32(v);
}

// Hands out a pointer into the caller's bytes, not a copy, and leaves the position alone on
// failure.
bool Reader::Take(size_t n, const uint8_t*& p) {
    if (left() < n)
        return false;
    p = bytes_.data() + at_;
    at_ += n;
    return true;
}

bool Reader::U16(uint16_t& v) {
    const uint8_t* p;
    if (!Take(2, p))
        return false;
    v = uint16_t(p[0] | p[1] << 8);
    return true;
}

bool Reader::U32(uint32_t& v) {
    const uint8_t* p;
    if (!Take(4, p))
        return false;
    // The casts come before the shifts because a top byte of 0x80 or more would overflow a signed
    // int.
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
}

bool Reader::U64(uint64_t& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi))
        return false;
    v = uint64_t(hi) << 32 | lo;
    return true;
}

bool Reader::String(std::string& text) {
    const uint8_t* p;
    if (!Take(1, p))
        return false;
    size_t count = *p;
    text.clear();
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit;
        if (!U16(unit))
            return false;
        // NUL units are dropped wherever they stand, but all counted units are consumed, so the
        // next read starts after the string.
        if (unit == 0)
            continue;
        text.push_back(unit < 0x100 ? char(unit) : '?');
    }
    return true;
}

namespace {

// 1: all read; 0: the peer closed before the first byte; -1: closed or failed part way.
int ReadAll(int fd, uint8_t* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got == 0 ? 0 : -1;
        got += size_t(n);
    }
    return 1;
}

}  // namespace

ReadResult ReadPacket(int fd, uint32_t maxPayload, Packet& packet) {
    uint8_t header[kHeaderSize];
    int r = ReadAll(fd, header, sizeof header);
    if (r == 0)
        return ReadResult::kClosed;
    if (r < 0)
        return ReadResult::kMalformed;
    Reader reader(header);
    uint32_t length = 0;
    reader.U32(length);
    reader.U32(packet.type);
    // The first test keeps the subtraction from wrapping, and both run before the resize, so a
    // peer's length cannot force a huge allocation.
    if (length < sizeof header || length - sizeof header > maxPayload)
        return ReadResult::kMalformed;
    packet.payload.resize(length - sizeof header);
    if (!packet.payload.empty() && ReadAll(fd, packet.payload.data(), packet.payload.size()) != 1)
        return ReadResult::kMalformed;
    return ReadResult::kOk;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
        // process.
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool WritePacket(int fd, uint32_t type, std::span<const uint8_t> payload) {
    Writer w;
    w.U32(uint32_t(payload.size() + kHeaderSize));
    w.U32(type);
    w.Bytes(payload);
    return WriteAll(fd, w.bytes().data(), w.bytes().size());
}

}  // namespace ptpip
