// Running lumora-scan, the headless browser-model tool that stands beside the host, for the
// "scan" command and the browser demo step.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumora::host {

// The lumora-scan next to this executable.
std::string ScanToolPath();

// A running lumora-scan whose standard output is read line by line.
class ScanChild {
  public:
    // Throws std::runtime_error when the tool cannot be started.
    explicit ScanChild(const std::vector<std::string>& args);
    ~ScanChild();  // interrupts and reaps the child if it still runs
    ScanChild(const ScanChild&) = delete;
    ScanChild& operator=(const ScanChild&) = delete;

    // The next line without its line end; false at the end of the output.
    bool ReadLine(std::string& line);
    // Sends SIGINT and waits; answers the exit status (or 128 + signal).
    int Interrupt();
    int Wait();

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

}  // namespace lumora::host
