/*
 * Swaps the SIGINT and SIGTERM handlers for one that only stores the signal number, and puts the
 * saved ones back when the scope ends.
 */
#include "tools/lumora/cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace lumora::cli {

namespace {

// A type that a signal handler may write while ordinary code reads it.
volatile sig_atomic_t gSignal = 0;
struct sigaction gOldInt, gOldTerm;

void OnSignal(int signal) {
    gSignal = signal;
}

}  // namespace

InterruptScope::InterruptScope() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &gOldInt);
    sigaction(SIGTERM, &sa, &gOldTerm);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
}

int Interrupted() {
    return gSignal;
}

void EndBySignal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigaction(signal, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // A blocked signal would stay pending, and raise would return without ending the process.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default is not to end the process
}

}  // namespace lumora::cli
