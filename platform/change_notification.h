// Folder change notification over inotify: signals when a file name in one folder changes
// (a file created, deleted or renamed into, out of or inside the folder). Content changes,
// attribute changes and sub-folders are not reported, nor are changes inside sub-folders.
//
// A newly created file is reported when its writer closes it rather than at creation, so that
// whoever rescans on the signal finds the file complete; a file renamed or linked into the
// folder is complete already and is reported at once.
//
// The notification is a file descriptor, so it can be waited on together with other
// descriptors (a stop event, say) through Wait.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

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
    // Waits without time-out until a file name changes or one of others becomes readable; an
    // other descriptor that is readable already wins over a change that is pending. Events
    // that concern none of the names above are consumed and waited past.
    WaitResult Wait(std::span<const int> others, size_t* which = nullptr);

    // Without waiting: consumes the queued events and answers whether one of them was a
    // change. The kernel queues an event before the call that caused it returns, so this
    // sees every change made before it was called.
    bool ChangedQ() { return fd_ >= 0 && Drain(); }

  private:
    // Reads the queued events; true when one of them is a change to report.
    bool Drain();
    bool CompleteAtCreation(const std::string& name) const;

    int fd_ = -1;
    int watch_ = -1;
    std::string folder_;
    // Names created since and not yet closed by their writer.
    std::unordered_set<std::string> created_;
};

}  // namespace lumora
