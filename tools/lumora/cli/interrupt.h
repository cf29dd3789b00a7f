// Ctrl-C and SIGTERM for long commands. While an InterruptScope lives the two signals only
// set a flag, which the command polls so that it stops through its own stop operation (the
// browser model's, the turntable's); then EndBySignal ends the process by that signal, so
// that the shell reports 130 or 143 and a calling script stops too. Outside a scope the
// signals keep their default action.
#pragma once

namespace lumora::cli {

class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal that arrived inside a scope (SIGINT, SIGTERM), or 0.
int Interrupted();

// Ends the process as the signal does by default (exit status 128 + signal for the shell).
[[noreturn]] void EndBySignal(int signal);

// Thrown by a command that ends by a signal after it has stopped its work: the host unwinds
// first (releasing the library, which removes what it made, such as its temporary folders)
// and then calls EndBySignal.
struct SignalEnd {
    int signal;
};

}  // namespace lumora::cli
