#include "platform/change_notification.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace lumora {

namespace {

// Creation is watched through its writes and its close; renames and deletions report
// themselves. The folder's own removal or move ends what can be watched, which is a change too.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_EXCL_UNLINK;

// A writer that never closes must not make the set grow without bound: past this many open
// creations, a creation is reported at once.
constexpr size_t kMaxCreatedPending = 4096;

}  // namespace

bool ChangeNotification::Open(std::string_view folder) {
    Close();
    std::string path(folder);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    int wd = inotify_add_watch(fd, path.c_str(), kMask);
    if (wd < 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    fd_ = fd;
    watch_ = wd;
    folder_ = path;
    return true;
}

void ChangeNotification::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    watch_ = -1;
    created_.clear();
}

// Links, FIFOs and devices come into being complete: no writer will close them (a FIFO's
// writer never does so by creating it).
bool ChangeNotification::CompleteAtCreation(const std::string& name) const {
    struct stat st;
    std::string path = folder_ + "/" + name;
    if (::lstat(path.c_str(), &st) != 0)
        return false;  // gone again: its deletion reports
    return !S_ISREG(st.st_mode) || st.st_nlink > 1;
}

bool ChangeNotification::ChangedQ() {
    if (fd_ < 0)
        return false;
    const Clock::time_point now = Clock::now();
    const bool changed = Drain(now);
    return Settle(now) || changed;
}

bool ChangeNotification::Settle(Clock::time_point now) {
    bool changed = false;
    for (auto it = created_.begin(); it != created_.end();) {
        Created& c = it->second;
        if (c.due > now) {
            ++it;
            continue;
        }
        struct stat st;
        const std::string path = folder_ + "/" + it->first;
        if (::lstat(path.c_str(), &st) != 0) {
            it = created_.erase(it);  // gone: its deletion reported
            continue;
        }
        // Nothing written and nothing there: most likely a writer that has not begun yet
        // rather than an empty file linked in. It gets the longer wait once.
        if (!c.written && !c.waitedForWriter && S_ISREG(st.st_mode) && st.st_size == 0) {
            c.waitedForWriter = true;
            c.due = now + kSettle;
            ++it;
            continue;
        }
        changed = true;
        it = created_.erase(it);
    }
    return changed;
}

int ChangeNotification::MillisecondsToNextDue(Clock::time_point now) const {
    if (created_.empty())
        return -1;
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [name, c] : created_) next = std::min(next, c.due);
    if (next <= now)
        return 0;
    // Rounded up, so that the wake-up finds it due.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::min<int64_t>(ms, 60'000));
}

bool ChangeNotification::Drain(Clock::time_point now) {
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // EAGAIN: the queue is empty
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buffer + at, sizeof ev);
            const char* text = buffer + at + sizeof ev;
            std::string name(text, ev.len ? strnlen(text, ev.len) : 0);
            at += ssize_t(sizeof ev + ev.len);

            if (ev.mask & IN_Q_OVERFLOW) {
                changed = true;  // events were lost: anything may have changed
                created_.clear();
                continue;
            }
            if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                changed = true;
                continue;
            }
            if (ev.mask & IN_ISDIR)
                continue;  // folder names are not file names
            if (ev.mask & IN_CREATE) {
                if (CompleteAtCreation(name) || created_.size() >= kMaxCreatedPending)
                    changed = true;
                else
                    created_[name] = Created{now + kLinkGrace};
            } else if (ev.mask & IN_MODIFY) {
                // Writing an existing file is a content change; writing a new one delays it.
                if (auto it = created_.find(name); it != created_.end()) {
                    it->second.written = true;
                    it->second.due = now + kSettle;
                }
            } else if (ev.mask & IN_CLOSE_WRITE) {
                // Only the close that completes a creation counts; rewriting an existing
                // file is a content change.
                if (created_.erase(name))
                    changed = true;
            } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                // A name moved in is complete, and replaces whatever was being written there.
                created_.erase(name);
                changed = true;
            }
        }
    }
    return changed;
}

ChangeNotification::WaitResult ChangeNotification::Wait(std::span<const int> others,
                                                        size_t* which) {
    if (fd_ < 0) {
        errno = EBADF;
        return WaitResult::Failed;
    }
    std::vector<pollfd> fds;
    fds.reserve(others.size() + 1);
    for (int fd : others) fds.push_back({fd, POLLIN, 0});
    fds.push_back({fd_, POLLIN, 0});
    for (;;) {
        for (auto& p : fds) p.revents = 0;
        int n = ::poll(fds.data(), fds.size(), MillisecondsToNextDue(Clock::now()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        for (size_t i = 0; i < others.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                errno = EBADF;
                return WaitResult::Failed;
            }
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                if (which)
                    *which = i;
                return WaitResult::Other;
            }
        }
        const short mine = fds.back().revents;
        if (mine & (POLLERR | POLLNVAL)) {
            errno = EBADF;
            return WaitResult::Failed;
        }
        const Clock::time_point now = Clock::now();
        const bool changed = (mine & POLLIN) && Drain(now);
        if (Settle(now) || changed)
            return WaitResult::Changed;
    }
}

}  // namespace lumora
