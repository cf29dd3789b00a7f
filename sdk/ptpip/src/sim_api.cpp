// The sim_ptpip_* control calls. Each catches everything: a failure answers null, 0 or -1.
#include <chrono>
#include <cstring>
#include <exception>

#include "camera.h"
#include "ptpip/sim.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define PTPIP_EXPORT extern "C" __attribute__((visibility("default")))

// The handle callers hold. It owns the camera by value, so deleting the handle destroys the camera
// with it.
struct PtpipSimCamera {
    explicit PtpipSimCamera(const ptpip::Settings& s) : camera(s) {}
    ptpip::Camera camera;
};

namespace {

// Null and the empty string both mean "not given".
std::string Or(const char* text, const char* fallback) {
    return text && *text ? text : fallback;
}

// Returns the full length without the NUL, whatever fitted, so a caller can spot a cut: "camera"
// into 4 bytes stores "cam" and returns 6. A null buffer or a size of 0 only measures.
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
    if (buffer && size) {
        size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return text.size();
}

}  // namespace

// A null config acts as one filled with zeros, which leaves the defaults in place. Exceptions must
// not cross the C boundary, so their text goes to the error buffer and the result is null; on
// success that buffer is left untouched. The caller owns the handle and ends it with
// sim_ptpip_stop.
PTPIP_EXPORT PtpipSimCamera* sim_ptpip_start(const PtpipSimConfig* config, char* error,
                                             size_t errorSize) {
    try {
        PtpipSimConfig none{};
        const PtpipSimConfig& c = config ? *config : none;
        ptpip::Settings s;
        s.address = Or(c.address, "127.0.0.1");
        s.port = c.port;
        s.model = Or(c.model, "Lumora PTP Camera");
        s.manufacturer = Or(c.manufacturer, "Lumora");
        s.serial = Or(c.serial, "LPC000001");
        s.raw = c.raw != 0;
        // Either side being set replaces both, so a caller has to give width and height together.
        if (c.width || c.height) {
            s.width = c.width;
            s.height = c.height;
        }
        if (c.cardBytes)
            s.cardBytes = c.cardBytes;
        if (c.chunkBytes)
            s.chunkBytes = c.chunkBytes;
        return new PtpipSimCamera(s);
    } catch (const std::exception& e) {
        CopyOut(e.what(), error, errorSize);
    } catch (...) {
        CopyOut("unknown failure", error, errorSize);
    }
    return nullptr;
}

PTPIP_EXPORT void sim_ptpip_stop(PtpipSimCamera* camera) {
    try {
        delete camera;
    } catch (...) {
    }
}

PTPIP_EXPORT uint16_t sim_ptpip_port(PtpipSimCamera* camera) {
    return camera ? camera->camera.port() : 0;
}

// A null camera still leaves an empty, terminated string in the buffer.
PTPIP_EXPORT size_t sim_ptpip_path(PtpipSimCamera* camera, char* buffer, size_t size) {
    try {
        return camera ? CopyOut(camera->camera.path(), buffer, size) : CopyOut("", buffer, size);
    } catch (...) {
        return 0;
    }
}

PTPIP_EXPORT void sim_ptpip_set_fault(PtpipSimCamera* camera, int fault, uint32_t param) {
    if (!camera)
        return;
    // Both fields change under one lock, so code that holds the mutex never sees a new fault with
    // the old parameter.
    std::lock_guard lock(camera->camera.mutex);
    camera->camera.fault = fault;
    camera->camera.faultParam = param;
}

// Only Allows decides here: neither the writable flag nor the refusals are consulted, so a test
// can change a setting that is read-only to the host.
PTPIP_EXPORT int sim_ptpip_set_property(PtpipSimCamera* camera, uint16_t code, int64_t value) {
    if (!camera)
        return 0;
    std::lock_guard lock(camera->camera.mutex);
    ptpip::Property* p = camera->camera.properties.Find(code);
    if (!p || !p->Allows(value))
        return 0;
    p->current = value;
    return 1;
}

PTPIP_EXPORT int64_t sim_ptpip_property_value(PtpipSimCamera* camera, uint16_t code) {
    if (!camera)
        return -1;
    std::lock_guard lock(camera->camera.mutex);
    const ptpip::Property* p = camera->camera.properties.Find(code);
    // A current value of -1 cannot be told from a missing camera, an unknown code or a text
    // property.
    return p && !p->IsText() ? p->current : -1;
}

PTPIP_EXPORT int sim_ptpip_set_property_text(PtpipSimCamera* camera, uint16_t code,
                                             const char* value) {
    if (!camera || !value)
        return 0;
    // Building the string can throw when memory runs out, hence the catch, which the numeric
    // setter does without.
    try {
        std::lock_guard lock(camera->camera.mutex);
        ptpip::Property* p = camera->camera.properties.Find(code);
        if (!p || !p->Allows(std::string(value)))
            return 0;
        p->currentText = value;
        return 1;
    } catch (...) {
        return 0;
    }
}

PTPIP_EXPORT size_t sim_ptpip_property_text(PtpipSimCamera* camera, uint16_t code, char* buffer,
                                            size_t size) {
    if (!camera)
        return CopyOut("", buffer, size);
    try {
        std::lock_guard lock(camera->camera.mutex);
        const ptpip::Property* p = camera->camera.properties.Find(code);
        // The copy is made while the lock is held, so the text cannot change halfway. An unknown
        // code or a numeric property reads as empty, with length 0.
        return CopyOut(p && p->IsText() ? p->currentText : "", buffer, size);
    } catch (...) {
        return 0;
    }
}

PTPIP_EXPORT void sim_ptpip_refuse_property(PtpipSimCamera* camera, uint16_t code,
                                            uint16_t response) {
    if (!camera)
        return;
    try {
        std::lock_guard lock(camera->camera.mutex);
        // A response of 0 lifts the refusal; any other value replaces the one stored for this
        // code.
        if (response)
            camera->camera.refusals[code] = response;
        else
            camera->camera.refusals.erase(code);
    } catch (...) {
    }
}

PTPIP_EXPORT uint32_t sim_ptpip_object_count(PtpipSimCamera* camera) {
    if (!camera)
        return 0;
    std::lock_guard lock(camera->camera.mutex);
    return uint32_t(camera->camera.objects.size());
}

PTPIP_EXPORT uint32_t sim_ptpip_capture_count(PtpipSimCamera* camera) {
    if (!camera)
        return 0;
    std::lock_guard lock(camera->camera.mutex);
    return camera->camera.captures;
}

PTPIP_EXPORT uint32_t sim_ptpip_session_count(PtpipSimCamera* camera) {
    if (!camera)
        return 0;
    std::lock_guard lock(camera->camera.mutex);
    return uint32_t(camera->camera.sessions.size());
}

// Waits for exactly this many sessions, not at least as many, and returns at once when the count
// already matches. The wait releases the mutex so that sessions can come and go. A count that is
// reached and left again before this thread wakes is missed, and code that changes sessions has to
// notify sessionsChanged.
PTPIP_EXPORT int sim_ptpip_wait_sessions(PtpipSimCamera* camera, uint32_t count,
                                         uint32_t timeoutMs) {
    if (!camera)
        return 0;
    std::unique_lock lock(camera->camera.mutex);
    return camera->camera.sessionsChanged.wait_for(
               lock, std::chrono::milliseconds(timeoutMs),
               [&] { return camera->camera.sessions.size() == count; })
               ? 1
               : 0;
}

PTPIP_EXPORT uint32_t sim_ptpip_rejected_packets(PtpipSimCamera* camera) {
    if (!camera)
        return 0;
    std::lock_guard lock(camera->camera.mutex);
    return camera->camera.rejectedPackets;
}
