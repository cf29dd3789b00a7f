#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "brx/error.h"

namespace lumora {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// poll for one event, resuming after signals; answers poll's result with its revents.
int PollFor(int fd, short events, Clock::time_point deadline, short* revents) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        *revents = p.revents;
        return r;
    }
}

}  // namespace

uint32_t SerialSpeedFor(int32_t baud) {
    struct Rate {
        int32_t baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& r : kRates)
        if (r.baud == baud)
            return r.speed;
    return 0;
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Fail(const char* what) {
    error_.Set(what);
    error_.Add(": ").Add(brx::errstr().view());
    Close();
    return false;
}

bool SerialPort::Open(const char* path, int32_t baud) {
    Close();
    error_.Flush();
    speed_t speed = SerialSpeedFor(baud);
    if (!speed) {
        error_.Set("unsupported baud rate");
        return false;
    }
    // Existing devices only (no O_CREAT); no controlling terminal; non-blocking so that
    // every read and write below is bounded by poll.
    fd_ = ::open(path ? path : "", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return Fail("open");
    if (!::isatty(fd_)) {
        errno = ENOTTY;
        return Fail("not a terminal device");
    }
    // No sharing: later opens of the device by others fail while we hold it.
    if (::ioctl(fd_, TIOCEXCL) != 0)
        return Fail("exclusive use");
    if (!Purge())
        return Fail("purge");

    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return Fail("read line settings");
    t.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_iflag |= INPCK;  // parity checking on; without a parity bit it checks nothing
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads answer at once with what is there; poll supplies the time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return Fail("set baud rate");
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return Fail("write line settings");

    // DTR and RTS on. A pty has no modem lines and refuses the request; that is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return Fail("raise DTR and RTS");
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0)
        return;
    // Give the device back for others: the exclusive flag outlives our descriptor while
    // anyone else still holds the device open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::Purge() {
    return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool SerialPort::DiscardInput() {
    return fd_ >= 0 && ::tcflush(fd_, TCIFLUSH) == 0;
}

ptrdiff_t SerialPort::Write(const void* data, size_t n, int timeoutMs) {
    if (fd_ < 0)
        return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN) {
            error_.Set("write: ").Add(brx::errstr().view());
            return done ? ptrdiff_t(done) : -1;
        }
        short revents = 0;
        if (PollFor(fd_, POLLOUT, deadline, &revents) <= 0)
            break;  // time-out: short write
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            error_.Set("write: the line is down");
            return done ? ptrdiff_t(done) : -1;
        }
    }
    return ptrdiff_t(done);
}

bool SerialPort::Flush() {
    if (fd_ < 0)
        return false;
    for (;;) {
        if (::tcdrain(fd_) == 0)
            return true;
        if (errno != EINTR) {
            error_.Set("flush: ").Add(brx::errstr().view());
            return false;
        }
    }
}

ptrdiff_t SerialPort::Read(void* data, size_t n, int timeoutMs) {
    if (fd_ < 0)
        return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool hungUp = false;
    for (;;) {
        ssize_t r = ::read(fd_, data, n);
        if (r > 0)
            return r;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            error_.Set("read: ").Add(brx::errstr().view());
            return -1;
        }
        // Nothing there. A hung-up line keeps answering 0 (and poll keeps waking), so once
        // poll has reported the hang-up and no byte came, the line is down.
        if (hungUp) {
            error_.Set("read: the line is down");
            return -1;
        }
        short revents = 0;
        int p = PollFor(fd_, POLLIN, deadline, &revents);
        if (p < 0) {
            error_.Set("read: ").Add(brx::errstr().view());
            return -1;
        }
        if (p == 0)
            return 0;
        hungUp = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
}

}  // namespace lumora
