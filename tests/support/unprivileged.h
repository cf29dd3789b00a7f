// Parts of a test that must meet file permissions: root passes every permission check, so
// when the suite runs as root these parts run as "nobody" (in a child process, or through
// setpriv for a program); as any other user they run as that user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace lumora::test {

// Whether the suite runs as root (and so can also give files away and set groups).
bool IsRoot();

// The user and primary group that unprivileged parts run as.
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

// Runs body in a child process and answers its exit status: body's value, or 128 + the signal
// that ended it. With alarmSeconds, a body that blocks is ended by SIGALRM instead of hanging
// the suite.
int RunInChild(const std::function<int()>& body, unsigned alarmSeconds = 0);

// Runs body in a child process as the unprivileged user, with extraGroups as its
// supplementary groups when root (ignored otherwise), and answers its exit status: body's
// value, or 128 + the signal that ended it. Nothing of the child's test assertions reaches
// the parent: the body says what went wrong on stderr and by its value.
int RunUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& extraGroups = {});

// The shell words that run a program as the unprivileged user ("" when not root).
std::string UnprivilegedPrefix();

}  // namespace lumora::test
