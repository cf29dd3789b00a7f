// The turntable: a motorised rotary table whose controller hangs on a serial port. The host
// reaches the one turntable through the turntable access object (hardware/).
#pragma once

#include <cstdint>

#include <lumora/frame/com.h>

// Operations answer S_OK, or E_FAIL when the port is closed or the controller's answer does not
// come; each returns after the controller's answer line, and only Stop and WaitWhileMoving wait
// for the motion itself.
struct ITurntable : IUnknown {
    // No identifier of its own: QueryInterface answers IUnknown only.
    static constexpr GUID IID = IUnknown::IID;

    virtual HRESULT RunForward() = 0;
    virtual HRESULT RunBackward() = 0;
    // Stops the motion, waits until the table stands and reads back where it stopped.
    virtual HRESULT Stop() = 0;
    // The place where the table stands becomes step 0.
    virtual HRESULT SetZero() = 0;
    virtual HRESULT GoHome() = 0;
    // Turns the shorter way (never more than half a revolution) to an absolute angle.
    virtual HRESULT MoveTo(float degrees) = 0;
    // The controller's position, in degrees within one revolution.
    virtual HRESULT GetAngle(float* degrees) = 0;
    // MoveTo(the last commanded angle + degrees).
    virtual HRESULT MoveBy(float degrees) = 0;
    // Polls every 100 ms while the table moves; answers S_FALSE once timeoutMs has passed
    // (-1: 120000 ms).
    virtual HRESULT WaitWhileMoving(int32_t timeoutMs) = 0;
    virtual HRESULT SetUserValue(int32_t value) = 0;
    virtual int32_t GetUserValue(int32_t unused) = 0;
    virtual HRESULT IsMoving(bool* moving) = 0;
    virtual HRESULT SetSpeed(float speed) = 0;
    // Advisory lock: Lock answers 1 when it was already locked, Unlock 1 when it was not.
    virtual int32_t Lock() = 0;
    virtual int32_t Unlock() = 0;
    virtual bool IsUnlocked() = 0;
    virtual HRESULT SelectA8() = 0;
    virtual HRESULT SelectA16() = 0;

  protected:
    ~ITurntable() = default;
};

namespace lumora {

// Opens the turntable on a serial device: configures the port, greets the controller, sets
// speed 1 and reads the position. Answers a new turntable with one reference for the caller;
// throws brx::ErrorX ("Can't open ..." or "Can't initialize turntable ...") on failure.
ITurntable* OpenTurntable(const char* port, int32_t baud, int32_t stepsPerRevolution);

}  // namespace lumora
