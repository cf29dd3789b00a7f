/*
 * Serves one client's command socket: takes a packet, answers it and goes on until the client
 * leaves, a packet breaks the rules or a write fails. An operation request is decoded together
 * with any host data, handed to Handle, and the reply goes out as data packets, then the response,
 * then events. The command socket is used without a lock; the event socket is shared between
 * threads, so these methods touch it only under eventMutex_.
 */
#include "session.h"

#include <sys/socket.h>

#include <algorithm>

#include "camera.h"
#include "ptpip/api.h"

namespace ptpip {

namespace {

// Host data chunks are at most 64 KiB; a dataset of a few bytes is all a setting needs, so a
// larger data phase is refused rather than buffered.
constexpr uint32_t kMaxPacketPayload = (64u << 10) + 16;
constexpr uint64_t kMaxDataOut = 1u << 20;
constexpr uint32_t kMaxParams = 5;

}  // namespace

// The flag outlives the socket: DetachEvents clears eventFd_ but not eventsAttached_, so a second
// event connection is refused even after the first has ended.
bool Session::AttachEvents(int fd) {
    std::lock_guard lock(eventMutex_);
    if (eventsAttached_)
        return false;
    eventsAttached_ = true;
    eventFd_ = fd;
    return true;
}

// Taking the lock waits out a WriteEvent in progress, so after this returns no event can reach a
// descriptor the caller closes.
void Session::DetachEvents() {
    std::lock_guard lock(eventMutex_);
    eventFd_ = -1;
}

// Shuts the socket down without closing or forgetting it; its owner still has to call
// DetachEvents.
void Session::ShutdownEvents() {
    std::lock_guard lock(eventMutex_);
    if (eventFd_ >= 0)
        ::shutdown(eventFd_, SHUT_RDWR);
}

// The write's result is dropped, so a lost event connection does not end the command connection.
void Session::WriteEvent(uint32_t type, const std::vector<uint8_t>& payload) {
    std::lock_guard lock(eventMutex_);
    if (eventFd_ >= 0)
        WritePacket(eventFd_, type, payload);
}

Session::Next Session::ReadRequest(const Packet& packet, Request& request) {
    Reader r(packet.payload);
    // Data phase, code and transaction take 4 + 2 + 4 = 10 bytes, and up to five parameters bring
    // that to 30. The test against 10 comes first because the unsigned subtraction would wrap;
    // once all three pass, the reads below cannot fail.
    if (packet.payload.size() < 10 || (packet.payload.size() - 10) % 4 != 0 ||
        (packet.payload.size() - 10) / 4 > kMaxParams)
        return Next::kClose;
    r.U32(request.dataPhase);
    r.U16(request.code);
    r.U32(request.transaction);
    while (r.left() >= 4) {
        uint32_t p = 0;
        r.U32(p);
        request.params.push_back(p);
    }
    if (request.dataPhase != kDataOut)
        return Next::kGoOn;

    // StartData with the total, then Data packets and one EndData, all of this transaction.
    Packet start;
    if (ReadPacket(commandFd_, kMaxPacketPayload, start) != ReadResult::kOk ||
        start.type != kStartData)
        return Next::kClose;
    Reader s(start.payload);
    uint32_t transaction = 0;
    uint64_t total = 0;
    if (!s.U32(transaction) || !s.U64(total) || transaction != request.transaction ||
        total > kMaxDataOut)
        return Next::kClose;
    for (;;) {
        Packet piece;
        if (ReadPacket(commandFd_, kMaxPacketPayload, piece) != ReadResult::kOk ||
            (piece.type != kData && piece.type != kEndData) || piece.payload.size() < 4)
            return Next::kClose;
        Reader d(piece.payload);
        d.U32(transaction);
        // The 4 bytes of transaction do not count towards the total: with a total of 6 and 4 bytes
        // held, a payload of 7 brings 3 more and is refused before it is stored.
        if (transaction != request.transaction ||
            request.data.size() + piece.payload.size() - 4 > total)
            return Next::kClose;
        request.data.insert(request.data.end(), piece.payload.begin() + 4, piece.payload.end());
        if (piece.type == kEndData)
            break;
    }
    return request.data.size() == total ? Next::kGoOn : Next::kClose;
}

bool Session::Send(const Request& request, const Reply& reply) {
    if (reply.hasData) {
        Writer start;
        start.U32(request.transaction);
        start.U64(reply.length);
        if (!WritePacket(commandFd_, kStartData, start.bytes()))
            return false;
        const uint8_t* base = reply.data ? reply.data->data() + reply.offset : nullptr;
        size_t chunk = std::max<size_t>(1, camera_.settings().chunkBytes);
        size_t sent = 0;
        // The body runs once even for a length of 0, so an empty data phase still ends with an
        // EndData packet.
        do {
            size_t n = std::min(chunk, reply.length - sent);
            bool last = sent + n == reply.length;
            // With chunks of 1000 and dropAfter 1500, the first piece goes out whole and the
            // second announces 1000 bytes but carries 500. Earlier pieces passed this test, so
            // sent never exceeds dropAfter and the subtraction cannot wrap.
            if (sent + n > reply.dropAfter) {
                // The camera goes away part way through the transfer.
                size_t part = reply.dropAfter - sent;
                Writer piece;
                piece.U32(request.transaction);
                piece.Bytes({base + sent, part});
                Writer header;
                header.U32(uint32_t(n + 4 + kHeaderSize));
                header.U32(kData);
                WriteAll(commandFd_, header.bytes().data(), header.bytes().size());
                WriteAll(commandFd_, piece.bytes().data(), piece.bytes().size());
                ::shutdown(commandFd_, SHUT_RDWR);
                ShutdownEvents();
                return false;
            }
            Writer piece;
            piece.U32(request.transaction);
            if (n)
                piece.Bytes({base + sent, n});
            if (!WritePacket(commandFd_, last ? kEndData : kData, piece.bytes()))
                return false;
            sent += n;
        } while (sent < reply.length);
    }
    Writer response;
    response.U16(reply.code);
    response.U32(request.transaction);
    for (uint32_t p : reply.params) response.U32(p);
    if (!WritePacket(commandFd_, kOperationResponse, response.bytes()))
        return false;
    for (const auto& [code, param] : reply.events) {
        Writer event;
        event.U16(code);
        event.U32(request.transaction);
        if (code != kEventCaptureComplete)
            event.U32(param);
        WriteEvent(kEvent, event.bytes());
    }
    return true;
}

void Session::Run() {
    for (;;) {
        Packet packet;
        ReadResult got = ReadPacket(commandFd_, kMaxPacketPayload, packet);
        if (got == ReadResult::kClosed)
            break;
        if (got == ReadResult::kMalformed) {
            std::lock_guard lock(camera_.mutex);
            ++camera_.rejectedPackets;
            break;
        }
        if (packet.type == kCancel)
            continue;  // nothing here runs long enough to be cancelled
        if (packet.type == kProbeRequest) {
            if (!WritePacket(commandFd_, kProbeResponse, {}))
                break;
            continue;
        }
        Request request;
        // A client that leaves in the middle of its data phase also ends up here and is counted as
        // rejected.
        if (packet.type != kOperationRequest || ReadRequest(packet, request) != Next::kGoOn) {
            std::lock_guard lock(camera_.mutex);
            ++camera_.rejectedPackets;
            break;
        }
        if (!Send(request, Handle(request)))
            break;
    }
}

}  // namespace ptpip
