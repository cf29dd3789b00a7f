// A client's command connection after the handshake: PTP operations in, responses, data and
// events out. It runs on the connection's thread until the client leaves or a packet is
// malformed, and its events go out on the event connection the client attached.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace ptpip {

class Camera;

struct Request {
    uint32_t dataPhase = 0;
    uint16_t code = 0;
    uint32_t transaction = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;  // what the host sent with a data-out request
};

struct Reply {
    uint16_t code = 0;
    std::vector<uint32_t> params;
    bool hasData = false;
    std::shared_ptr<const std::vector<uint8_t>> data;
    size_t offset = 0, length = 0;                      // the part of data that goes out
    std::vector<std::pair<uint16_t, uint32_t>> events;  // after the response: code, param
    size_t dropAfter = SIZE_MAX;  // a download that stops here and drops the connection
};

class Session {
  public:
    Session(Camera& camera, int commandFd, uint32_t connection)
        : camera_(camera), commandFd_(commandFd), connection_(connection) {}

    // Serves operations until the client leaves or breaks the framing.
    void Run();
    // The event connection: attached once by its own thread, detached by it when it ends.
    bool AttachEvents(int fd);
    void DetachEvents();
    // Ends the event connection from this side (the command connection has gone).
    void ShutdownEvents();
    // Writes a packet on the event connection, if there is one.
    void WriteEvent(uint32_t type, const std::vector<uint8_t>& payload);

  private:
    enum class Next { kGoOn, kClose };
    Next ReadRequest(const Packet& packet, Request& request);
    Reply Handle(const Request& request);
    Reply Locked(const Request& request);
    bool Send(const Request& request, const Reply& reply);

    Camera& camera_;
    int commandFd_;
    uint32_t connection_;
    bool open_ = false;  // a PTP session is open (only this thread touches it)
    std::mutex eventMutex_;
    int eventFd_ = -1;
    bool eventsAttached_ = false;
};

}  // namespace ptpip
