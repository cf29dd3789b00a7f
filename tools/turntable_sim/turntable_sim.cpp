/*
 * Plays a turntable controller behind a pseudo-terminal: one thread reads command lines, answers
 * them from a simulated motion and spoils answers as the injected plan asks. No timer steps the
 * table; its position is computed from start, distance, rate and elapsed time whenever it is
 * needed. The motion, the command log and the fault counters are shared with the callers under
 * mutex_, and changed_ wakes those waiting for progress. Start opens the line and launches the
 * thread; Shutdown wakes and joins it before closing the line.
 */
#include "tools/turntable_sim/turntable_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace lumora::sim {

namespace {

using Clock = std::chrono::steady_clock;

// ParseFault and FaultName both search this table, so one entry serves both directions.
constexpr struct {
    Fault fault;
    const char* name;
} kFaultNames[] = {
    {Fault::kNone, "none"},       {Fault::kSilent, "silent"},       {Fault::kLate, "late"},
    {Fault::kGarbage, "garbage"}, {Fault::kGarbledLine, "garbled"}, {Fault::kNoLineEnd, "noeol"},
    {Fault::kLongLine, "long"},   {Fault::kDrop, "drop"},           {Fault::kTrickle, "trickle"},
    {Fault::kText, "text"},
};

// Noise as a line disturbed on the wire might carry: control bytes, high bytes, no digits.
constexpr char kNoise[] = "\x01\xfe#~\x7f@!\x02\xff%&";

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void ThrowSystem(const char* what) {
    throw std::runtime_error(std::string("turntable simulator: ") + what + ": " +
                             std::strerror(errno));
}

}  // namespace

// For an unknown name it answers false and leaves *fault untouched.
bool ParseFault(const std::string& name, Fault* fault) {
    for (const auto& f : kFaultNames) {
        if (name == f.name) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

const char* FaultName(Fault fault) {
    for (const auto& f : kFaultNames)
        if (f.fault == fault)
            return f.name;
    return "?";
}

TurntableSim::TurntableSim(const SimOptions& options) : options_(options) {
    motion_.start = options.position;
    motion_.began = Clock::now();
}

TurntableSim::~TurntableSim() {
    Shutdown();
}

void TurntableSim::Start() {
    // A second call while the thread exists changes nothing.
    if (thread_.joinable())
        return;
    // If a later step throws, the descriptors opened so far stay in the members, where Shutdown
    // finds and closes them.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        ThrowSystem("posix_openpt");
    // The other side of the pair can be opened only after it has been granted and unlocked.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        ThrowSystem("unlockpt");
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0)
        ThrowSystem("ptsname");
    path_ = name;
    // Raw on our side too, so that nothing is echoed or translated before a host configures
    // the line itself.
    termios t{};
    if (::tcgetattr(master_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    // Holding the host's side open as well keeps the master from reporting a hangup when a host
    // closes the line, so another can open it later.
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold_ < 0)
        ThrowSystem("open pty");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // poll cannot wait on a condition variable; this pipe lets Shutdown interrupt it.
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        ThrowSystem("pipe");
    // Started last, since Run uses the descriptors set up above.
    thread_ = std::thread([this] { Run(); });
}

// Two signals are needed: changed_ ends the wait inside a late or trickled answer, the pipe ends
// the poll in Run. The line is closed after the join, so that the thread is not left using a
// closed descriptor. Everything closed is set to -1, which makes a second call harmless.
void TurntableSim::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (wake_[1] >= 0) {
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    CloseLine();
    for (int& fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Called on the simulator's thread for a drop fault and by Shutdown after the join. Setting
// dropped_ also releases callers waiting for commands that can no longer come.
void TurntableSim::CloseLine() {
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        ::close(master_);
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
    master_ = slaveHold_ = -1;
    dropped_ = true;
    changed_.notify_all();
}

void TurntableSim::Run() {
    // Outlives a single read because a command may arrive in pieces: "V4" and then "00" with its
    // line end are handled as one "V400".
    std::string pending;
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        // The wake byte is not read, as any event on the pipe ends the thread.
        if (r < 0 || fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                // Kept before line ends are stripped, so that RawInput shows the exact bytes
                // received.
                raw_.append(buf, size_t(n));
            }
            for (ssize_t i = 0; i < n; ++i) {
                // Commands end with LF CR: the LF ends the line, the CR is dropped.
                if (buf[i] == '\r')
                    continue;
                if (buf[i] != '\n') {
                    pending += buf[i];
                    continue;
                }
                HandleLine(pending);
                pending.clear();
                // After a drop master_ is -1, so the commands left in the buffer are not handled.
                if (Dropped())
                    return;
            }
        } else if (fds[0].revents) {
            // The pair is held open on both sides, so this is a passing state; do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Logs the command and decides on a fault in one locked step, working from a copy of the plan so
// that a concurrent Inject cannot change it halfway. The lock is released before Answer and Send,
// which take it themselves.
void TurntableSim::HandleLine(const std::string& line) {
    Fault fault = Fault::kNone;
    FaultPlan plan;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(line);
        ++commandCount_;
        plan = plan_;
        if (plan.fault != Fault::kNone &&
            line.compare(0, plan.onCommand.size(), plan.onCommand) == 0) {
            ++planSeen_;
            // With skip 2 and count 1 only the third matching command is spoiled. An empty
            // onCommand matches each line, since it compares no characters.
            if (planSeen_ > plan.skip && (plan.count < 0 || planSpoiled_ < plan.count)) {
                ++planSpoiled_;
                fault = plan.fault;
            }
        }
    }
    changed_.notify_all();

    // The command is carried out even when its answer is spoiled: a move answered with silence
    // still moves the table.
    std::string answer = Answer(line);
    switch (fault) {
        case Fault::kNone:
            Send(answer + "\r\n");
            break;
        case Fault::kSilent:
            break;
        case Fault::kLate: {
            std::unique_lock lock(mutex_);
            // Waits on changed_ instead of sleeping, so that Shutdown need not sit out the delay.
            if (changed_.wait_for(lock, std::chrono::milliseconds(plan.lateMs),
                                  [this] { return stopping_; }))
                return;
            lock.unlock();
            Send(answer + "\r\n");
            // Returns once the host's side can see the answer (or has already taken it), so
            // that WaitUntilHandled means the late bytes have arrived.
            pollfd p{slaveHold_, POLLIN, 0};
            ::poll(&p, 1, 100);
            break;
        }
        case Fault::kGarbage:
            Send(kNoise);
            break;
        case Fault::kGarbledLine:
            Send(std::string(kNoise) + "\r\n");
            break;
        case Fault::kNoLineEnd:
            Send(answer);
            break;
        case Fault::kLongLine:
            // Pads but does not cut, and the line end comes on top: with longLength 100, "OK" goes
            // out as 100 characters plus CR LF.
            if (answer.size() < plan.longLength)
                answer.resize(plan.longLength, ' ');
            Send(answer + "\r\n");
            break;
        case Fault::kDrop:
            CloseLine();
            break;
        case Fault::kTrickle:
            if (answer.size() < plan.longLength)
                answer.resize(plan.longLength, ' ');
            if (!Trickle(answer + "\r\n", plan.trickleMs))
                return;
            break;
        case Fault::kText:
            Send(plan.text + "\r\n");
            break;
    }
    {
        std::lock_guard lock(mutex_);
        // Counted only after the answer has been dealt with; WaitUntilHandled compares this with
        // commandCount_, which rose on arrival.
        ++handled_;
    }
    changed_.notify_all();
}

std::string TurntableSim::Answer(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (line == " ")
        return "OK";
    if (line == "Z") {
        char text[32];
        std::snprintf(text, sizeof text, "Z %lld", static_cast<long long>(PositionLocked()));
        return text;
    }
    if (line == "^") {
        // Once settled, distance holds only the steps still to go, so zero means that the table
        // has arrived.
        Settle();
        return motion_.distance != 0 ? "^1" : "^0";
    }
    if (line == "\x1b") {
        Settle();
        // Settle has moved start to the present position; dropping the remaining distance stops
        // the table there.
        motion_.distance = 0;
        return "OK";
    }
    if (line == "A 8" || line == "A 16") {
        mode_ = line == "A 8" ? 8 : 16;
        return "OK";
    }
    int value = 0;
    if (std::sscanf(line.c_str(), "V%d", &value) == 1) {
        // Steps already made must be booked at the old rate before the new one applies. A move
        // under way continues at the new speed.
        Settle();
        speed_ = value;
        motion_.rate = std::fabs(double(speed_)) * options_.stepsPerSecondPerUnit;
        return "OK";
    }
    if (std::sscanf(line.c_str(), "O %d", &value) == 1) {
        Settle();
        // Renames the present position to value without turning the table, and gives up what was
        // left of a move.
        motion_.start = value;
        motion_.distance = 0;
        return "OK";
    }
    // The number must not carry a sign of its own: "+-5" reads as -5 and falls through to "?".
    if ((line[0] == '+' || line[0] == '-') && std::sscanf(line.c_str() + 1, "%d", &value) == 1 &&
        value >= 0) {
        Settle();
        // Counts from the present position and replaces the rest of an earlier move: "+100" with
        // 40 steps still to go ends 100 steps from here, not 140.
        motion_.distance = line[0] == '+' ? value : -int64_t(value);
        motion_.rate = std::fabs(double(speed_)) * options_.stepsPerSecondPerUnit;
        return "OK";
    }
    return "?";
}

// The master is non-blocking, so a full buffer shows as EAGAIN and is waited out for up to a
// second at a time; a partial write continues from where it stopped.
void TurntableSim::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int fd = -1;
        {
            std::lock_guard lock(mutex_);
            fd = master_;
        }
        if (fd < 0)
            return;
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += size_t(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return;  // nobody reads: the answer is lost
        } else {
            return;
        }
    }
}

// Sends one byte per interval and answers false if shutdown cuts it short. The pause also follows
// the last byte.
bool TurntableSim::Trickle(const std::string& bytes, int intervalMs) {
    for (char c : bytes) {
        Send(std::string(1, c));
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(intervalMs),
                              [this] { return stopping_; }))
            return false;
    }
    return true;
}

// The caller must hold mutex_. With start 1000, distance -400 and rate 200, after 1.5 seconds 300
// steps are done and the answer is 700; from 2 seconds on it stays at 600.
int64_t TurntableSim::PositionLocked() const {
    const Motion& m = motion_;
    if (m.distance == 0)
        return m.start;
    double seconds = std::chrono::duration<double>(Clock::now() - m.began).count();
    double steps = std::floor(m.rate * seconds);
    int64_t whole = m.distance < 0 ? -m.distance : m.distance;
    // Compared as a double before any conversion, so a long elapsed time cannot overflow the
    // integer.
    if (steps >= double(whole))
        return m.start + m.distance;
    return m.start + (m.distance < 0 ? -int64_t(steps) : int64_t(steps));
}

// Makes the present position the new start without changing the target: start 0 and distance 400,
// reached 150, become start 150 and distance 250. Needed before rate or distance changes, because
// PositionLocked applies one rate to all the time since began. The caller must hold mutex_.
void TurntableSim::Settle() {
    int64_t now = PositionLocked();
    motion_.distance -= now - motion_.start;
    motion_.start = now;
    motion_.began = Clock::now();
}

void TurntableSim::Inject(const FaultPlan& plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
    // A new plan counts its skip and count from the next matching command.
    planSeen_ = planSpoiled_ = 0;
}

void TurntableSim::ClearFaults() {
    Inject(FaultPlan{});
}

int64_t TurntableSim::Position() const {
    std::lock_guard lock(mutex_);
    return PositionLocked();
}

bool TurntableSim::Moving() const {
    std::lock_guard lock(mutex_);
    // Compares with the target without settling, so asking does not alter the motion.
    return PositionLocked() != motion_.start + motion_.distance;
}

int32_t TurntableSim::Speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
}

// Places the table directly and ends any move, without a command in the log.
void TurntableSim::SetPosition(int64_t steps) {
    std::lock_guard lock(mutex_);
    motion_.start = steps;
    motion_.distance = 0;
    motion_.began = Clock::now();
}

std::vector<std::string> TurntableSim::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void TurntableSim::ClearCommands() {
    std::lock_guard lock(mutex_);
    // commandCount_ is left alone, so that WaitUntilHandled still balances; WaitForCommands counts
    // the log and so starts again from zero.
    commands_.clear();
    raw_.clear();
}

std::string TurntableSim::RawInput() const {
    std::lock_guard lock(mutex_);
    return raw_;
}

bool TurntableSim::WaitForCommands(size_t n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // A dropped line ends the wait early; the test is then repeated so that the drop alone does
    // not count as success.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return commands_.size() >= n || dropped_;
    }) && commands_.size() >= n;
}

bool TurntableSim::WaitUntilHandled(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // True at once when no command is outstanding, so a caller expecting one should first use
    // WaitForCommands. A dropped line also gives true.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return handled_ >= commandCount_ || dropped_; });
}

bool TurntableSim::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace lumora::sim
