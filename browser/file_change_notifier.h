// FileChangeNotifier: watches one folder on its own thread and asks the model for a partial
// refresh whenever a file name in it changes. The model keeps one per watched folder.
//
// The last Release wakes the thread through the stop event and joins it before anything is
// freed, so OnChange never runs on a deleted notifier. Release must not be called from the
// notifier's own thread (OnChange only ever asks for a partial refresh, which keeps the
// notifiers); should it happen anyway, the thread is left to delete the object as it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "brx/cstring.h"
#include "brx/thread.h"
#include "platform/change_notification.h"
#include "platform/event.h"

struct IBrowserModel;

namespace lumora {

class FileChangeNotifier {
  public:
    // Count 0; the creator adds the reference it keeps.
    explicit FileChangeNotifier(IBrowserModel* model);

    virtual uint32_t AddRef();
    virtual uint32_t Release();
    // Runs on the notifier's thread: a partial refresh of the model.
    virtual void OnChange();

    // Watches folder and starts the thread; a folder that cannot be watched logs
    // "ERROR CREATING A NOTIFY THREAD" and leaves the notifier without a thread.
    void Start(std::string_view folder);

    const brx::cstring& folder() const { return folder_; }
    bool RunningQ() const { return running_.load(); }

  protected:
    virtual ~FileChangeNotifier();
    FileChangeNotifier(const FileChangeNotifier&) = delete;
    FileChangeNotifier& operator=(const FileChangeNotifier&) = delete;

  private:
    void ThreadMain();

    ChangeNotification changeHandle_;
    std::unique_ptr<Event> stopEvent_;
    brx::Thread thread_;
    std::mutex startLock_;  // held while Start writes thread_
    brx::cstring folder_;
    std::atomic<int32_t> refs_{0};
    std::atomic<bool> running_{false};
    // Set when the last reference went on the notifier's own thread.
    std::atomic<bool> deleteOnExit_{false};
    IBrowserModel* model_;
};

}  // namespace lumora
