/*
 * Runs lumora-scan as a child process with its standard output on a pipe. The constructor starts
 * it, ReadLine takes its output, and Wait or Interrupt reaps it. A pid_ above 0 marks a child not
 * yet reaped, which the destructor interrupts.
 */
#include "tools/lumora/scan_host.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace lumora::host {

std::string ScanToolPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "lumora-scan";
    return (self.parent_path() / "lumora-scan").string();
}

ScanChild::ScanChild(const std::vector<std::string>& args) {
    std::string tool = ScanToolPath();
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("no pipe for lumora-scan");
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("cannot start lumora-scan");
    }
    if (pid_ == 0) {
        // A demo ended by a signal must not leave a watching scan behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(tool.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null pointer to find the end of the list.
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s\n", tool.c_str());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The write end was closed just above: left open in this process, it would keep ReadLine from
    // ever seeing the end of the output.
    out_ = ::fdopen(fds[0], "r");
}

ScanChild::~ScanChild() {
    if (pid_ > 0)
        Interrupt();
    if (out_)
        std::fclose(out_);
}

bool ScanChild::ReadLine(std::string& line) {
    line.clear();
    if (!out_)
        return false;
    for (int ch; (ch = std::fgetc(out_)) != EOF;) {
        if (ch == '\n')
            return true;
        line.push_back(char(ch));
    }
    // A last line without a line end still counts: "a\nb" gives "a", then "b", then false.
    return !line.empty();
}

int ScanChild::Interrupt() {
    if (pid_ > 0)
        ::kill(pid_, SIGINT);
    return Wait();
}

int ScanChild::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    // Marks the child as reaped, so that a later Wait answers -1 and no signal goes to a process
    // number the system may have reused. A child ended by SIGINT gives 128 + 2 = 130.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace lumora::host
