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

int RunUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& extraGroups) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int code = 0;
        if (IsRoot() && (setgroups(extraGroups.size(), extraGroups.data()) != 0 ||
                         setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                         setresuid(kNobody, kNobody, kNobody) != 0)) {
            std::perror("can't become nobody");
            code = 125;
        } else {
            try {
                code = body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "unexpected exception: %s\n", e.what());
                code = 124;
            }
        }
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string UnprivilegedPrefix() {
    return IsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

}  // namespace lumora::test
