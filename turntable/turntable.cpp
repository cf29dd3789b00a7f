#include "turntable/turntable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <lumora/frame/com_ptr.h>
#include "brx/error.h"
#include "frame/format.h"

namespace lumora {

namespace {

constexpr char kOpenError[] = "Can't open \"%1\" at %2 baud.";
constexpr char kInitError[] = "Can't initialize turntable on \"%1\" at %2 baud.";
constexpr char kStepsError[] = "Can't open turntable on \"%1\": %2 steps per revolution.";

[[noreturn]] void ThrowPortError(const char* message, const char* port, int32_t baud) {
    brx::ThrowError(Format(message, port, baud).view());
}

// A float converts to int32_t only inside this range; beyond it the conversion is undefined.
bool FitsInt32(double v) {
    return std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0;
}

}  // namespace

bool ParseTurntableAnswer(const char* line, char tag, int32_t* value) {
    if (*line++ != tag)
        return false;
    while (std::isspace(static_cast<unsigned char>(*line))) ++line;
    bool negative = *line == '-';
    if (*line == '-' || *line == '+')
        ++line;
    const char* end = line;
    while (std::isdigit(static_cast<unsigned char>(*end))) ++end;
    uint64_t magnitude = 0;
    auto [stop, error] = std::from_chars(line, end, magnitude);
    if (end == line || error != std::errc() || stop != end)
        return false;
    if (magnitude > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX)))
        return false;
    *value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

ITurntable* OpenTurntable(const char* port, int32_t baud, int32_t stepsPerRevolution) {
    return Turntable::Open(port, baud, stepsPerRevolution);
}

Turntable* Turntable::Open(const char* port, int32_t baud, int32_t stepsPerRevolution) {
    // Every position is reduced modulo a revolution and divided by steps per degree: a
    // revolution of no steps would divide by zero.
    if (stepsPerRevolution <= 0) {
        brx::ThrowError(Format(kStepsError, port, stepsPerRevolution).view());
    }
    // Held so that a throw drops the half-made turntable and closes its port.
    auto t = ComPtr<Turntable>::Adopt(MakeObject<Turntable>());
    if (!port || !t->port_.Open(port, baud))
        ThrowPortError(kOpenError, port, baud);

    t->stepsPerDegree_ = float(stepsPerRevolution) * 0.002777777777777778f;
    t->stepsPerRevolution_ = stepsPerRevolution;

    int32_t position = 0;
    if (t->Transact(" ") != S_OK || t->SetSpeed(1.0f) != S_OK ||
        t->QueryPosition(&position) != S_OK)
        ThrowPortError(kInitError, port, baud);
    t->angle_ = double(float(position) / t->stepsPerDegree_);
    return t.Detach();
}

HRESULT Turntable::Transact(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line_, sizeof line_ - 2, format, args);
    va_end(args);
    if (n < 0 || n > int(sizeof line_) - 3)
        return E_FAIL;
    if (!port_.IsOpen())
        return E_FAIL;
    line_[n++] = '\n';
    line_[n++] = '\r';

    // An answer that came after its command's time-out would otherwise be taken for the answer
    // to this command.
    port_.DiscardInput();
    if (port_.Write(line_, size_t(n)) != n || !port_.Flush())
        return E_FAIL;

    std::memset(line_, 0, sizeof line_);
    if (!port_.IsOpen())
        return E_FAIL;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerDeadlineMs);
    for (int i = 0; i < kLineSize - 1; ++i) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return E_FAIL;
        ptrdiff_t got =
            port_.Read(&line_[i], 1, int(std::min<int64_t>(left, SerialPort::kDefaultTimeoutMs)));
        if (i > 0 && line_[i] == '\n' && line_[i - 1] == '\r')
            return got == 1 ? S_OK : E_FAIL;
        if (got != 1)
            return E_FAIL;
    }
    // 1023 bytes without an end of line count as a whole answer.
    return S_OK;
}

HRESULT Turntable::QueryPosition(int32_t* steps) {
    HRESULT hr = Transact("Z");
    if (hr != S_OK)
        return hr;
    // A line that does not carry a number, or one beyond 32 bits, gives no position.
    return ParseTurntableAnswer(line_, 'Z', steps) ? S_OK : E_FAIL;
}

int32_t Turntable::Reduce(int32_t steps) const {
    int32_t r = steps % stepsPerRevolution_;
    return r < 0 ? r + stepsPerRevolution_ : r;
}

HRESULT Turntable::RunForward() {
    return Transact("+99999");
}
HRESULT Turntable::RunBackward() {
    return Transact("-99999");
}

HRESULT Turntable::Stop() {
    if (Transact("\x1b") != S_OK)
        return E_FAIL;
    if (WaitWhileMoving(-1) != S_OK)
        return E_FAIL;
    float degrees = 0;
    if (GetAngle(&degrees) != S_OK)
        return E_FAIL;
    angle_ = degrees;
    return S_OK;
}

HRESULT Turntable::SetZero() {
    // The position is asked for but not used: only the exchange itself has to succeed.
    HRESULT hr = Transact("Z");
    if (hr != S_OK)
        return hr;
    return Transact("O %d", 0);
}

HRESULT Turntable::GoHome() {
    return MoveTo(0);
}

HRESULT Turntable::MoveTo(float degrees) {
    double scaled = double(degrees * stepsPerDegree_);
    if (!FitsInt32(scaled))
        return E_INVALIDARG;

    angle_ = degrees;
    // fmod is exact, and unlike repeated subtraction it ends for any finite angle.
    if (angle_ >= 360)
        angle_ = std::fmod(angle_, 360.0);

    // Without a position there is nothing to measure the move from: refuse rather than move
    // from a made-up place.
    int32_t position = 0;
    HRESULT hr = QueryPosition(&position);
    if (hr != S_OK)
        return hr;
    int32_t current = Reduce(position);
    int32_t half = stepsPerRevolution_ / 2;

    int32_t target = int32_t(degrees >= 0 ? scaled + 0.5 : scaled - 0.5);
    int32_t delta = int32_t((int64_t(target) - current) % stepsPerRevolution_);
    return SendMove(delta > 0   ? (delta < half ? delta : delta - stepsPerRevolution_)
                    : delta < 0 ? (-delta < half ? delta : stepsPerRevolution_ + delta)
                                : 0);
}

HRESULT Turntable::SendMove(int32_t delta) {
    if (delta == 0)
        return S_OK;
    return delta > 0 ? Transact("+%d", delta) : Transact("-%d", -delta);
}

HRESULT Turntable::GetAngle(float* degrees) {
    if (!degrees)
        return E_POINTER;
    int32_t position = 0;
    HRESULT hr = QueryPosition(&position);
    if (hr != S_OK)
        return hr;
    *degrees = float(Reduce(position)) / stepsPerDegree_;
    return S_OK;
}

HRESULT Turntable::MoveBy(float degrees) {
    return MoveTo(float(angle_ + degrees));
}

HRESULT Turntable::WaitWhileMoving(int32_t timeoutMs) {
    int32_t limit = timeoutMs == -1 ? kDefaultWaitMs : timeoutMs;
    bool moving = false;
    HRESULT r = IsMoving(&moving);
    if (!moving)
        return r;
    int64_t elapsed = 0;
    do {
        if (r != S_OK)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        elapsed += kPollMs;
        r = IsMoving(&moving);
        if (elapsed > limit)
            r = S_FALSE;
    } while (moving);
    return r;
}

HRESULT Turntable::SetUserValue(int32_t value) {
    userValue_ = value;
    return S_OK;
}

int32_t Turntable::GetUserValue(int32_t) {
    return userValue_;
}

HRESULT Turntable::IsMoving(bool* moving) {
    if (!moving)
        return E_POINTER;
    *moving = false;
    HRESULT hr = Transact("^");
    if (hr != S_OK)
        return hr;
    // A line that is not a motion report says nothing about the motion: a failure, so that
    // a wait does not take a garbled answer for a table at rest.
    int32_t state = 0;
    if (!ParseTurntableAnswer(line_, '^', &state))
        return E_FAIL;
    *moving = state == 1;
    return S_OK;
}

HRESULT Turntable::SetSpeed(float speed) {
    float units = speed * 400;
    if (!FitsInt32(units))
        return E_INVALIDARG;
    return Transact("V%d", int32_t(units));
}

int32_t Turntable::Lock() {
    return locked_.Lock();
}
int32_t Turntable::Unlock() {
    return locked_.Unlock();
}
bool Turntable::IsUnlocked() {
    return locked_.IsUnlocked();
}

HRESULT Turntable::SelectA8() {
    return Transact("A 8");
}
HRESULT Turntable::SelectA16() {
    return Transact("A 16");
}

}  // namespace lumora
