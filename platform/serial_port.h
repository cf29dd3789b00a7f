// A serial line over a terminal device (/dev/ttyUSB0, a pty's slave side) through termios:
// 8 data bits, no parity, 1 stop bit, raw, no flow control, DTR and RTS raised.
//
// Every read and every write call is bounded by its own time-out, so that a controller that
// stops answering costs the caller at most that long per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brx/cstring.h"

namespace lumora {

class SerialPort {
  public:
    static constexpr int kDefaultTimeoutMs = 1000;

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing terminal device for exclusive use and configures the line. Closes any
    // device held before. On failure answers false, holds no device, and error() says why.
    bool Open(const char* path, int32_t baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Discards what was received and not yet read, and what was written and not yet sent.
    bool Purge();
    // Discards only what was received and not yet read.
    bool DiscardInput();

    // One write call: sends all n bytes unless the time-out passes first. Answers the number
    // of bytes written (possibly short), or -1 on an error of the device.
    ptrdiff_t Write(const void* data, size_t n, int timeoutMs = kDefaultTimeoutMs);
    // Waits until everything written has left the port.
    bool Flush();
    // One read call: waits up to the time-out for the first byte, then answers what is there,
    // up to n bytes. 0 means the time-out passed; -1 an error (a hung-up line, say).
    ptrdiff_t Read(void* data, size_t n, int timeoutMs = kDefaultTimeoutMs);

    const brx::cstring& error() const { return error_; }

  private:
    bool Fail(const char* what);

    int fd_ = -1;
    brx::cstring error_;
};

// The termios speed constant for a baud rate, or 0 when the rate is not a standard one.
uint32_t SerialSpeedFor(int32_t baud);

}  // namespace lumora
