// Window handles and posted messages. A window handle is opaque; a null handle means "no
// window": nothing is shown and nothing is posted. Code that reports progress to a window
// (the picture list's Build, say) posts messages through PostMessage; whoever owns a window
// registers a MessageWindow and receives them.
//
// Delivery: a MessageWindow made without a callback queues the messages, and its owner takes
// them on its own thread (Take, WaitForMessage); one made with a callback has it called on the
// posting thread, at once; the window cannot be destroyed during the call, and the callback
// may post again (it must not wait for another thread that posts). PostMessage to a handle whose
// window is gone answers false, so a stale handle is harmless.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <lumora/frame/window_handle.h>

namespace lumora {

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

class MessageWindow {
  public:
    using Callback = std::function<void(const WindowMessage&)>;

    MessageWindow();                            // queued delivery
    explicit MessageWindow(Callback callback);  // delivery on the poster's thread
    ~MessageWindow();                           // the handle stops taking messages
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowHandle handle() const { return handle_; }

    // The queued messages, oldest first; the queue is emptied.
    std::vector<WindowMessage> Take();
    // Waits until a message is queued (or timeoutMs passes; negative waits without limit).
    bool WaitForMessage(int timeoutMs);

  private:
    friend bool PostMessage(WindowHandle, uint32_t, uintptr_t, intptr_t);
    void Deliver(const WindowMessage& m);

    WindowHandle handle_;
    Callback callback_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<WindowMessage> queue_;
};

// Posts a message to the window; false for a null handle or a window that no longer exists.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

}  // namespace lumora
