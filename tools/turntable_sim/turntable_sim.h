// A turntable controller on the far side of a pty pair: hosts open path() as their serial
// port. It keeps a position in motor steps, moves at the commanded speed and answers the
// controller's line protocol (commands ended by LF CR, answers ended by CR LF):
//
//   " "        handshake             "OK"
//   "V<n>"     speed n (below)       "OK"
//   "Z"        position query        "Z <steps>" (not reduced to one revolution)
//   "O <n>"    the current place becomes step n                          "OK"
//   "+<n>"     move n steps forward; "-<n>" backward                     "OK"
//   ESC        stop at once          "OK"
//   "^"        motion query          "^1" moving, "^0" at rest
//   "A 8"      "A 16": drive mode    "OK"
//   other      "?"
//
// Speed: with speed n the table turns n * stepsPerSecondPerUnit steps per second.
//
// Faults make the controller misbehave for chosen answers (see FaultPlan).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::sim {

enum class Fault {
    kNone,
    kSilent,       // the command is carried out but never answered
    kLate,         // the right answer, lateMs after the command
    kGarbage,      // noise bytes and no end of line
    kGarbledLine,  // noise bytes ended by CR LF: a complete line that means nothing
    kNoLineEnd,    // the right answer without its CR LF
    kLongLine,     // the right answer padded with spaces to longLength bytes, then CR LF
    kDrop,         // the line goes down instead of the answer (both pty ends are closed)
    kTrickle,      // the answer padded to longLength bytes (if shorter), then CR LF, sent
                   // one byte every trickleMs
    kText,         // the line text + CR LF instead of the answer
};

// "silent", "late", "garbage", "garbled", "noeol", "long", "drop", "trickle", "text", "none";
// false if unknown.
bool ParseFault(const std::string& name, Fault* fault);
const char* FaultName(Fault fault);

struct FaultPlan {
    Fault fault = Fault::kNone;
    std::string onCommand;  // only commands that start with this text ("" = every command)
    int skip = 0;           // matching commands answered normally before the fault starts
    int count = -1;         // matching answers the fault spoils, -1 = all from then on
    int lateMs = 1500;
    size_t longLength = 1100;
    int trickleMs = 900;
    std::string text;  // kText's answer
};

struct SimOptions {
    int32_t stepsPerRevolution = 3600;
    int64_t position = 0;
    double stepsPerSecondPerUnit = 1.0;
};

class TurntableSim {
  public:
    TurntableSim() : TurntableSim(SimOptions{}) {}
    explicit TurntableSim(const SimOptions& options);
    ~TurntableSim();
    TurntableSim(const TurntableSim&) = delete;
    TurntableSim& operator=(const TurntableSim&) = delete;

    // Opens the pty pair and starts answering on a thread of its own. Throws
    // std::runtime_error when no pty can be had.
    void Start();
    // Stops answering and closes both ends.
    void Shutdown();
    // The pty's device path, for the host to open.
    const std::string& path() const { return path_; }

    void Inject(const FaultPlan& plan);
    void ClearFaults();

    // Where the table stands now, in steps, not reduced to one revolution.
    int64_t Position() const;
    bool Moving() const;
    int32_t Speed() const;
    // Puts the table at a place, at rest.
    void SetPosition(int64_t steps);
    // Every command line received, in order, without its line end.
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Every byte received, as it came over the line.
    std::string RawInput() const;
    // Waits until at least n commands have arrived or timeoutMs has passed.
    bool WaitForCommands(size_t n, int timeoutMs) const;
    // Waits until every command received has been answered (or left unanswered, as its fault
    // says), late answers included, or until timeoutMs has passed.
    bool WaitUntilHandled(int timeoutMs) const;
    // True once the line has been dropped (by a fault or by Shutdown).
    bool Dropped() const;

  private:
    struct Motion {
        int64_t start = 0;
        int64_t distance = 0;  // signed steps still to go when the motion started
        double rate = 0;       // steps per second
        std::chrono::steady_clock::time_point began;
    };

    void Run();
    void HandleLine(const std::string& line);
    std::string Answer(const std::string& line);  // carries the command out
    void Send(const std::string& bytes);
    // Sends one byte every intervalMs; false when the simulator stops meanwhile.
    bool Trickle(const std::string& bytes, int intervalMs);
    void CloseLine();
    int64_t PositionLocked() const;
    void Settle();  // folds the motion so far into the position

    SimOptions options_;
    std::string path_;
    int master_ = -1;
    int slaveHold_ = -1;  // keeps the line up between a host's close and its next open
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool dropped_ = false;
    Motion motion_;
    int32_t speed_ = 400;
    int32_t mode_ = 8;
    std::vector<std::string> commands_;
    std::string raw_;
    size_t handled_ = 0;
    size_t commandCount_ = 0;  // unlike commands_, never cleared
    FaultPlan plan_;
    int planSeen_ = 0;
    int planSpoiled_ = 0;
};

}  // namespace lumora::sim
