#include "platform/window.h"

#include <chrono>
#include <map>
#include <memory>

namespace lumora {
namespace {

// Live windows by handle. A posting thread holds the registry lock while it delivers, so a
// window cannot be destroyed under it.
std::recursive_mutex& RegistryMutex() {
    static std::recursive_mutex m;
    return m;
}
std::map<WindowHandle, MessageWindow*>& Registry() {
    static std::map<WindowHandle, MessageWindow*> windows;
    return windows;
}
// Handles are never reused, so a message for a closed window cannot reach a new one.
uintptr_t nextHandle = 1;

WindowHandle Register(MessageWindow* window) {
    std::lock_guard lock(RegistryMutex());
    auto handle = reinterpret_cast<WindowHandle>(nextHandle++ * 16);
    Registry()[handle] = window;
    return handle;
}

}  // namespace

MessageWindow::MessageWindow() : handle_(Register(this)) {}

MessageWindow::MessageWindow(Callback callback)
    : handle_(Register(this)), callback_(std::move(callback)) {}

MessageWindow::~MessageWindow() {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(handle_);
}

void MessageWindow::Deliver(const WindowMessage& m) {
    if (callback_) {
        callback_(m);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(m);
    }
    arrived_.notify_all();
}

std::vector<WindowMessage> MessageWindow::Take() {
    std::lock_guard lock(mutex_);
    std::vector<WindowMessage> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

bool MessageWindow::WaitForMessage(int timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty(); };
    if (timeoutMs < 0) {
        arrived_.wait(lock, ready);
        return true;
    }
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!window)
        return false;
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(window);
    if (it == Registry().end())
        return false;
    it->second->Deliver({message, wparam, lparam});
    return true;
}

}  // namespace lumora
