// One simulated PTP/IP camera: its card, its settings, its faults, the listener and the client
// connections. The control calls and the sessions meet under `mutex`; no socket is written while
// it is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "properties.h"
#include "ptpip/sim.h"
#include "wire.h"

namespace ptpip {

struct StoredObject {
    uint32_t handle = 0;
    uint16_t format = 0;
    std::string name;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int width = 0, height = 0;
    int64_t time = 0;
};

struct Settings {
    std::string address, model, manufacturer, serial;
    uint16_t port = 0;
    bool raw = false;
    int width = 320, height = 240;
    uint64_t cardBytes = 256ull << 20;
    uint32_t chunkBytes = 64u << 10;
};

class Session;

class Camera {
  public:
    // Raises std::runtime_error with the reason when the camera cannot listen.
    explicit Camera(const Settings& settings);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const Settings& settings() const { return settings_; }
    uint16_t port() const { return port_; }
    std::string path() const;

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable sessionsChanged;
    Properties properties;
    std::map<uint16_t, uint16_t> refusals;  // property code -> response to SetDevicePropValue
    std::vector<StoredObject> objects;
    uint32_t nextHandle = 1;
    uint32_t captures = 0;
    int fault = kPtpipFaultNone;
    uint32_t faultParam = 0;
    uint32_t rejectedPackets = 0;
    std::map<uint32_t, std::shared_ptr<Session>> sessions;  // by connection number

    uint64_t UsedBytes() const;
    StoredObject* FindObject(uint32_t handle);

  private:
    void AcceptLoop();
    void Serve(int fd);
    void ServeEvents(int fd, const Packet& first);
    void Finish(int fd);

    Settings settings_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // written once on stop
    uint16_t port_ = 0;
    bool stopping_ = false;        // guarded by mutex
    std::set<int> liveFds_;        // guarded by mutex: connections to shut down on stop
    uint32_t nextConnection_ = 1;  // guarded by mutex
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;  // touched by the accept thread, then by the destructor
    std::thread acceptor_;

    friend class Session;
};

}  // namespace ptpip
