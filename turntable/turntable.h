// The serial turntable object behind ITurntable. Commands are short ASCII lines ended by
// LF CR; the controller answers each with one line ended by CR LF.
#pragma once

#include <cstdint>

#include <lumora/turntable/turntable_interface.h>
#include "frame/lock_flag.h"
#include "frame/object.h"
#include "platform/serial_port.h"

namespace lumora {

// Reads the number of an answer "<tag> <n>" as sscanf's "<tag> %d" would (blanks, then an
// optional sign and digits; the rest of the line ignored), except that a number that does not
// fit 32 bits is refused instead of being undefined. line is zero-terminated.
bool ParseTurntableAnswer(const char* line, char tag, int32_t* value);

class Turntable final : public Object<Turntable, ITurntable> {
  public:
    static constexpr int kLineSize = 1024;
    static constexpr int32_t kDefaultWaitMs = 120000;
    static constexpr int32_t kPollMs = 100;
    // The longest an answer line may take, however steadily its bytes come: without it a
    // controller sending a byte a second would hold a command for 1023 seconds.
    static constexpr int32_t kAnswerDeadlineMs = 5000;

    Turntable() = default;  // closed; Open makes a usable one

    // Opens and greets the controller; throws brx::ErrorX. The caller owns one reference.
    static Turntable* Open(const char* port, int32_t baud, int32_t stepsPerRevolution);

    HRESULT RunForward() override;
    HRESULT RunBackward() override;
    HRESULT Stop() override;
    HRESULT SetZero() override;
    HRESULT GoHome() override;
    HRESULT MoveTo(float degrees) override;
    HRESULT GetAngle(float* degrees) override;
    HRESULT MoveBy(float degrees) override;
    HRESULT WaitWhileMoving(int32_t timeoutMs) override;
    HRESULT SetUserValue(int32_t value) override;
    int32_t GetUserValue(int32_t unused) override;
    HRESULT IsMoving(bool* moving) override;
    HRESULT SetSpeed(float speed) override;
    int32_t Lock() override;
    int32_t Unlock() override;
    bool IsUnlocked() override;
    HRESULT SelectA8() override;
    HRESULT SelectA16() override;

    // The last known or commanded angle in degrees.
    double angle() const { return angle_; }
    // The last answer line read, with its CR LF.
    const char* lastAnswer() const { return line_; }
    float stepsPerDegree() const { return stepsPerDegree_; }

  private:
    friend class Object<Turntable, ITurntable>;
    ~Turntable() override = default;

    // One command and its answer line; S_OK or E_FAIL.
    HRESULT Transact(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The controller's position in steps, as reported (not reduced).
    HRESULT QueryPosition(int32_t* steps);
    int32_t Reduce(int32_t steps) const;
    HRESULT SendMove(int32_t delta);

    LockFlag locked_;
    char line_[kLineSize] = {};
    double angle_ = 0;
    SerialPort port_;
    float stepsPerDegree_ = 0;
    int32_t userValue_ = 0;
    int32_t stepsPerRevolution_ = 0;
};

}  // namespace lumora
