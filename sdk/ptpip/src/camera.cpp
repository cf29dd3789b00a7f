// The listener and the PTP/IP handshake: each client opens a command connection
// (InitCommandRequest -> InitCommandAck with a connection number), then an event connection
// that names that number (InitEventRequest -> InitEventAck). Both reach the one port; the first
// packet tells them apart.
#include "camera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ptpip/api.h"
#include "session.h"

namespace ptpip {

namespace {

// Handshake packets carry a GUID and a host name; nothing longer is sound.
constexpr uint32_t kMaxHandshakePayload = 1024;

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A GUID of the camera's own, fixed by its serial number so that a host sees the same camera
// each time.
std::vector<uint8_t> CameraGuid(const std::string& serial) {
    std::vector<uint8_t> guid(16, 0);
    uint64_t h = 1469598103934665603ull;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < 8; ++i) {
            for (char c : serial) h = (h ^ uint8_t(c)) * 1099511628211ull;
            h = (h ^ uint64_t(round * 8 + i)) * 1099511628211ull;
            guid[size_t(round) * 8 + i] = uint8_t(h >> 56);
        }
    return guid;
}

// Keeps a descriptor off 0..2. libgphoto2 2.5.30 closes descriptor 0 on every PTP/IP disconnect
// (a picture channel it never opened), so anything the camera holds there would vanish under it
// when client and camera share a process.
int AboveStdio(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// A name given as UTF-16 units ending in NUL, wholly inside the payload.
bool HasWideName(Reader& r) {
    for (;;) {
        uint16_t unit;
        if (!r.U16(unit))
            return false;
        if (unit == 0)
            return true;
    }
}

}  // namespace

Camera::Camera(const Settings& settings) : settings_(settings) {
    in_addr addr{};
    if (::inet_pton(AF_INET, settings_.address.c_str(), &addr) != 1)
        throw std::runtime_error("'" + settings_.address + "' is not an IPv4 address");
    if ((ntohl(addr.s_addr) >> 24) != 127)
        throw std::runtime_error("the simulated camera listens on loopback only, not on " +
                                 settings_.address);
    if (settings_.width < 16 || settings_.height < 16 || settings_.width > 8192 ||
        settings_.height > 8192)
        throw std::runtime_error("picture size must be 16x16 to 8192x8192");
    if (Property* size = properties.Find(kPropImageSize)) {
        std::string full = std::to_string(settings_.width) + "x" + std::to_string(settings_.height);
        std::string half =
            std::to_string(settings_.width / 2) + "x" + std::to_string(settings_.height / 2);
        size->textChoices = {full, half};
        size->factoryText = size->currentText = full;
    }

    listenFd_ = AboveStdio(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listenFd_ < 0)
        throw std::runtime_error(SystemError("socket"));
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(settings_.port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        std::string why = SystemError("cannot listen on " + settings_.address + ":" +
                                      std::to_string(settings_.port));
        ::close(listenFd_);
        throw std::runtime_error(why);
    }
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0 || (wakeFds_[0] = AboveStdio(wakeFds_[0])) < 0 ||
        (wakeFds_[1] = AboveStdio(wakeFds_[1])) < 0) {
        std::string why = SystemError("pipe");
        ::close(listenFd_);
        throw std::runtime_error(why);
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

Camera::~Camera() {
    {
        std::lock_guard lock(mutex);
        stopping_ = true;
        for (int fd : liveFds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Not every kernel wakes accept() on shutdown of the listener; the pipe wakes its poll.
    char byte = 0;
    while (::write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    for (auto& w : workers_) w.thread.join();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

std::string Camera::path() const {
    // libgphoto2 takes the command port from the second field and the event port from the
    // third; without the third it connects events to the standard port whatever the first.
    std::string port = std::to_string(port_);
    return "ptpip:" + settings_.address + ":" + port + ":" + port;
}

void Camera::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = AboveStdio(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (fd < 0)
            continue;  // the client gave up, or no descriptor is free for now
        {
            std::lock_guard lock(mutex);
            if (stopping_) {
                ::close(fd);
                return;
            }
            liveFds_.insert(fd);
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Join the connections that have ended, so that a long run keeps no dead threads.
        std::erase_if(workers_, [](Worker& w) {
            if (!w.done->load())
                return false;
            w.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, fd, done] {
                                Serve(fd);
                                Finish(fd);
                                done->store(true);
                            }),
                            done});
    }
}

void Camera::Finish(int fd) {
    {
        std::lock_guard lock(mutex);
        liveFds_.erase(fd);
    }
    ::close(fd);
}

void Camera::Serve(int fd) {
    Packet first;
    ReadResult got = ReadPacket(fd, kMaxHandshakePayload, first);
    if (got == ReadResult::kClosed)
        return;
    if (got == ReadResult::kMalformed) {
        std::lock_guard lock(mutex);
        ++rejectedPackets;
        return;
    }
    if (first.type == kInitEventRequest) {
        ServeEvents(fd, first);
        return;
    }
    if (first.type == kProbeRequest) {
        WritePacket(fd, kProbeResponse, {});
        return;
    }
    uint32_t version = 0;
    bool sound = first.type == kInitCommandRequest && first.payload.size() >= 16 + 2 + 4;
    if (sound) {
        Reader name(std::span(first.payload).subspan(16));
        sound = HasWideName(name) && name.U32(version);
    }
    if (!sound) {
        std::lock_guard lock(mutex);
        ++rejectedPackets;
        return;
    }

    std::shared_ptr<Session> session;
    uint32_t connection = 0;
    {
        std::lock_guard lock(mutex);
        connection = nextConnection_++;
        session = std::make_shared<Session>(*this, fd, connection);
        sessions[connection] = session;
    }
    Writer ack;
    ack.U32(connection);
    ack.Bytes(CameraGuid(settings_.serial));
    ack.WideName(settings_.model);
    ack.U32(kProtocolVersion);
    if (WritePacket(fd, kInitCommandAck, ack.bytes())) {
        sessionsChanged.notify_all();
        session->Run();
    }
    {
        std::lock_guard lock(mutex);
        sessions.erase(connection);
    }
    session->ShutdownEvents();
    sessionsChanged.notify_all();
}

void Camera::ServeEvents(int fd, const Packet& first) {
    Reader r(first.payload);
    uint32_t connection = 0;
    std::shared_ptr<Session> session;
    if (first.payload.size() == 4 && r.U32(connection)) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(connection);
        if (it != sessions.end())
            session = it->second;
    }
    if (!session || !session->AttachEvents(fd)) {
        Writer fail;
        fail.U32(kFailRejected);
        WritePacket(fd, kInitFail, fail.bytes());
        return;
    }
    session->WriteEvent(kInitEventAck, {});
    // The host sends nothing here but probes; the loop ends when either side closes.
    for (;;) {
        Packet p;
        ReadResult got = ReadPacket(fd, kMaxHandshakePayload, p);
        if (got != ReadResult::kOk) {
            if (got == ReadResult::kMalformed) {
                std::lock_guard lock(mutex);
                ++rejectedPackets;
            }
            break;
        }
        if (p.type == kProbeRequest)
            session->WriteEvent(kProbeResponse, {});
    }
    session->DetachEvents();
}

}  // namespace ptpip
