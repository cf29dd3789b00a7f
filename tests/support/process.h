// A program run as a process of its own with both output streams captured apart, for suites
// that check what a command prints where and the status it ends with.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or -1 when a signal ended the process
    int signal = 0;     // the signal that ended it, or 0
    std::string out, err;
    // As a shell reports it: the exit status, or 128 + the signal.
    int ShellStatus() const { return signal ? 128 + signal : exitCode; }
};

struct ProcessOptions {
    // Variables set for the process, over the test's own environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::string input;  // written to its stdin, which is then closed
    std::string cwd;    // the folder it runs in; empty: the test's own
    // Called when output arrives and at least every 200 ms, with what came so far; answering
    // a signal number sends that signal to the process (once).
    std::function<int(const std::string& out, const std::string& err)> signalWhen;
    std::chrono::seconds timeout{120};  // then the process is killed and the test fails
};

// Runs argv[0] (a path) with argv; waits for it to end.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace lumora::test
