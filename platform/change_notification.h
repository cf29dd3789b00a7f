// Folder change notification over inotify: signals when a file name in one folder changes
// (a file created, deleted or renamed into, out of or inside the folder). Content changes,
// attribute changes and sub-folders are not reported, nor are changes inside sub-folders.
//
// A name that appears complete is reported at once: a rename into the folder, a symbolic
// link, a FIFO or other non-regular file, a hard link to a file that has another name. A new
// regular file with one name may still be being written, so that whoever rescans on the
// signal would find it half written: it is reported when its writer closes it, or, when no
// close comes, once it has settled: kLinkGrace after its creation when nothing wrote to it and
// it holds data (a file linked in complete: a hard link whose other name went, an O_TMPFILE
// file given its name by linkat), else kSettle after the last write to it.
//
// The notification is a file descriptor, so it can be waited on together with other
// descriptors (a stop event, say) through Wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumora {

class ChangeNotification {
  public:
    ChangeNotification() = default;
    ~ChangeNotification() { Close(); }
    ChangeNotification(const ChangeNotification&) = delete;
    ChangeNotification& operator=(const ChangeNotification&) = delete;

    // Starts watching folder. False (with errno set) when it cannot be watched: missing, not a
    // folder, no rights, or no inotify instances left.
    bool Open(std::string_view folder);
    void Close();
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    enum class WaitResult {
        Changed,  // a file name changed; call Wait again for the next change
        Other,    // the descriptor at index `which` became readable first
        Failed,   // the wait itself failed (errno set), or the notification is not open
    };
    using Clock = std::chrono::steady_clock;
    // How long a new file nobody wrote to may wait for the writer's first write.
    static constexpr Clock::duration kLinkGrace = std::chrono::milliseconds(100);
    // How long after its last write a file whose writer keeps it open is taken as complete.
    static constexpr Clock::duration kSettle = std::chrono::seconds(1);

    // Waits without time-out until a file name changes or one of others becomes readable; an
    // other descriptor that is readable already wins over a change that is pending. Events
    // that concern none of the names above are consumed and waited past; a creation that
    // settles ends the wait by itself.
    WaitResult Wait(std::span<const int> others, size_t* which = nullptr);

    // Without waiting: consumes the queued events and answers whether one of them was a
    // change, or a creation has settled since. The kernel queues an event before the call
    // that caused it returns, so this sees every change made before it was called (a new
    // regular file counts from when it settles, see above).
    bool ChangedQ();

  private:
    struct Created {
        Clock::time_point due;  // when it counts as settled unless written meanwhile
        bool written = false;
        bool waitedForWriter = false;  // an empty file already got kSettle for a first write
    };

    // Reads the queued events; true when one of them is a change to report.
    bool Drain(Clock::time_point now);
    // Reports the creations that have settled by now.
    bool Settle(Clock::time_point now);
    // Milliseconds until the next creation is due to settle, -1 when none is pending.
    int MillisecondsToNextDue(Clock::time_point now) const;
    // A name that needs no writer's close: false for a regular file with one name.
    bool CompleteAtCreation(const std::string& name) const;

    int fd_ = -1;
    int watch_ = -1;
    std::string folder_;
    // Names created since and not yet closed by their writer, nor settled.
    std::unordered_map<std::string, Created> created_;
};

}  // namespace lumora
