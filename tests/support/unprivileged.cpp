/*
 * Runs test bodies in forked children and turns the way each child ended into one number.
 * RunInChild and RunUnprivileged share RunForked, and their children leave through _exit, so the
 * parent's exit handlers and static destructors do not run twice.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace lumora::test {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

bool IsRoot() {
    return geteuid() == 0;
}

uid_t UnprivilegedUid() {
    return IsRoot() ? kNobody : geteuid();
}

gid_t UnprivilegedGid() {
    return IsRoot() ? kNogroup : getegid();
}

namespace {

// The child's part: body's value, or 124 for an exception that escaped it.
[[noreturn]] void RunBody(const std::function<int()>& body) {
    int code = 0;
    try {
        code = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        code = 124;
    }
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    _exit(code);
}

int RunForked(const std::function<void()>& child) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        child();
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by SIGALRM, signal 14 on Linux, gives 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunInChild(const std::function<int()>& body, unsigned alarmSeconds) {
    return RunForked([&] {
        if (alarmSeconds)
            alarm(alarmSeconds);
        RunBody(body);
    });
}

int RunUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& extraGroups) {
    return RunForked([&] {
        // The user is changed last, because giving up root first would remove the right to change
        // the groups.
        if (IsRoot() && (setgroups(extraGroups.size(), extraGroups.data()) != 0 ||
                         setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                         setresuid(kNobody, kNobody, kNobody) != 0)) {
            std::perror("can't become nobody");
            _exit(125);
        }
        RunBody(body);
    });
}

std::string UnprivilegedPrefix() {
    return IsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

}  // namespace lumora::test
