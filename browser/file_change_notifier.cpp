#include "browser/file_change_notifier.h"

#include <mutex>

#include "browser/browser_model_interface.h"
#include "brx/error.h"
#include "brx/log.h"
#include "frame/log_categories.h"

namespace lumora {

namespace {

void Note(std::string_view text, std::string_view folder) {
    if (!brx::LogEnabledQ(NotifyThreadsLog()))
        return;
    brx::cstring line(text);
    line << folder;
    brx::LogLine(NotifyThreadsLog(), line.view());
}

// The notifier whose thread this is, if any.
thread_local FileChangeNotifier* tRunning = nullptr;

}  // namespace

FileChangeNotifier::FileChangeNotifier(IBrowserModel* model) : model_(model) {}

FileChangeNotifier::~FileChangeNotifier() = default;

uint32_t FileChangeNotifier::AddRef() {
    return uint32_t(++refs_);
}

uint32_t FileChangeNotifier::Release() {
    int32_t n = --refs_;
    if (n != 0)
        return uint32_t(n);

    Note("set stop event in Release: ", folder_.view());
    if (stopEvent_)
        stopEvent_->Set();
    if (tRunning == this) {
        // Joining ourselves would never return: the thread function frees the notifier.
        deleteOnExit_.store(true);
        return 0;
    }
    // Joined also when the thread ended by itself: it may still be returning.
    thread_.Wait();
    Note("calling delete in Release: ", running_.load() ? "1" : "0");
    Note("exiting FileChangeNotifier", "");
    changeHandle_.Close();
    stopEvent_.reset();
    delete this;
    return 0;
}

void FileChangeNotifier::OnChange() {
    if (model_)
        model_->Refresh(false);
}

void FileChangeNotifier::Start(std::string_view folder) {
    folder_ = brx::cstring(folder);
    try {
        stopEvent_ = std::make_unique<Event>(true, false);
    } catch (const brx::ErrorX&) {
        stopEvent_.reset();
    }
    bool watching = !folder_.empty() && changeHandle_.Open(folder_.view());
    running_.store(true);
    if (stopEvent_ && watching) {
        try {
            std::lock_guard<std::mutex> hold(startLock_);
            thread_.Start([this] { ThreadMain(); });
            return;
        } catch (const brx::ErrorX&) {
        }
    }
    Note("ERROR CREATING A NOTIFY THREAD", "");
    running_.store(false);
}

void FileChangeNotifier::ThreadMain() {
    tRunning = this;
    Note("starting file notify thread: ", folder_.view());
    const int stopFd = stopEvent_->fd();
    bool stoppedInWait = false;
    for (;;) {
        if (changeHandle_.Wait(std::span<const int>(&stopFd, 1)) !=
            ChangeNotification::WaitResult::Changed) {
            stoppedInWait = true;
            break;
        }
        Note(" NOTICE OF CHANGE RECEIVED ", folder_.view());
        if (stopEvent_->IsSet())
            break;
        OnChange();
    }
    if (stoppedInWait)
        Note("STOP NOTIFIER ", folder_.view());
    Note("exiting file notify thread: ", folder_.view());
    running_.store(false);
    if (deleteOnExit_.load()) {
        // The thread object was written by Start after this thread began.
        { std::lock_guard<std::mutex> hold(startLock_); }
        changeHandle_.Close();
        delete this;  // the thread object detaches itself when destroyed on its own thread
    }
}

}  // namespace lumora
