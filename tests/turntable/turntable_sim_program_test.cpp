// The lumora-turntable-sim program as a host meets it: started as a process of its own, its
// pty's path read from its output, its faults chosen on the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brx/error.h"
#include "turntable/turntable.h"

// Runs the simulator as a child process and talks to it through the Turntable class. SimProcess
// spawns the program with its stdout on a pipe, FirstLine reads the pty's path from that pipe, and
// Turntable::Open then uses the path as its port. The tests cover a normal move, faults picked by
// options, and options that are refused with exit code 2. FirstLine has to come before Open, since
// the path is known only from the output.
extern char** environ;

namespace lumora {
namespace {

std::string SimProgram() {
    const char* dir = std::getenv("LUMORA_TEST_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/lumora-turntable-sim";
}

// One run of the program; stopped with SIGTERM when it goes out of scope.
class SimProcess {
  public:
    // The options are taken by value because argv needs writable pointers into strings that stay
    // alive until posix_spawn returns.
    explicit SimProcess(std::vector<std::string> options) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes as its
        // stdout does not inherit the flag.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = SimProgram();
        std::vector<char*> argv{program.data()};
        for (auto& o : options) argv.push_back(o.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // With the parent's write end closed, a read sees end of file as soon as the program
        // exits, so a refused start needs no time-out.
        out_ = out[0];
    }
    ~SimProcess() {
        // kill(-1) would signal every process we may signal, and a pid already waited for may
        // belong to another process.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            Wait();
        }
        if (out_ >= 0)
            ::close(out_);
    }

    // The first line of the program's output (its pty's path), waiting up to 10 s for it.
    std::string FirstLine() {
        std::string line;
        char c = 0;
        for (;;) {
            // The 10 s start anew for each byte. A time-out, end of file or error ends the loop
            // with what has been collected so far.
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }
    int Wait() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return -1;
        exited_ = true;
        // A death by signal is told apart from an exit code by adding 128: SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

TEST(TurntableSimProgramTest, ServesATurntableOnThePtyItPrints) {
    SimProcess sim({"--steps", "3600", "--position", "900", "--rate", "100"});
    std::string path = sim.FirstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    Turntable* t = Turntable::Open(path.c_str(), 9600, 3600);
    EXPECT_DOUBLE_EQ(t->angle(), double(900 / t->stepsPerDegree()));
    EXPECT_EQ(t->MoveTo(180), S_OK);
    EXPECT_EQ(t->WaitWhileMoving(-1), S_OK);
    float degrees = 0;
    EXPECT_EQ(t->GetAngle(&degrees), S_OK);
    EXPECT_FLOAT_EQ(degrees, 1800 / t->stepsPerDegree());
    t->Release();
}

TEST(TurntableSimProgramTest, FaultsChosenOnTheCommandLine) {
    struct Case {
        std::vector<std::string> options;
        bool opens;  // else the initialise message
    };
    // Opening sends a greeting, a V and a Z. Skipping one Z or three commands therefore lets it
    // through, and the fault meets the Z of GetAngle.
    const Case kCases[] = {
        {{"--fault", "silent", "--on", "Z"}, false},
        {{"--fault", "noeol", "--on", "V"}, false},
        {{"--fault", "garbled", "--on", "Z", "--skip", "1"}, true},
        {{"--fault", "drop", "--skip", "3"}, true},
    };
    for (const Case& c : kCases) {
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace);
        SimProcess sim(c.options);
        std::string path = sim.FirstLine();
        ASSERT_FALSE(path.empty());
        Turntable* t = nullptr;
        try {
            t = Turntable::Open(path.c_str(), 9600, 3600);
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(e.message().str(),
                      "Can't initialize turntable on \"" + path + "\" at 9600 baud.");
        }
        ASSERT_EQ(t != nullptr, c.opens);
        if (!t)
            continue;
        // The opening's three answers came through; the next position query does not.
        float degrees = 0;
        EXPECT_EQ(t->GetAngle(&degrees), E_FAIL);
        t->Release();
    }
}

TEST(TurntableSimProgramTest, RefusesUnknownOptions) {
    static const std::vector<std::string> kBad[] = {
        {"--fault", "bogus"},  {"--steps", "0"}, {"--steps", "ten"},
        {"--frobnicate", "1"}, {"--steps"},
    };
    for (const auto& options : kBad) {
        SCOPED_TRACE(options[0]);
        SimProcess sim(options);
        // The empty line comes from end of file: the program ended without printing a path.
        EXPECT_EQ(sim.FirstLine(), "");
        EXPECT_EQ(sim.Wait(), 2);
    }
}

}  // namespace
}  // namespace lumora
