/*
 * Runs a function on a std::thread, logs what it throws, and waits for it on destruction.
 * RunGuarded wraps the function because an exception that leaves a std::thread's function ends the
 * process. A finished function still counts as started until Wait joins it; after that Start can
 * be used again.
 */
#include "brx/thread.h"

#include <system_error>

#include "brx/error.h"
#include "brx/log.h"

namespace brx {

namespace {

void RunGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ErrorX& e) {
        LogLine(cstring("Thread ended by error: ") << e.message().view());
    } catch (const std::exception& e) {
        LogLine(cstring("Thread ended by exception: ") << e.what());
    } catch (...) {
        LogLine("Thread ended by an unknown exception");
    }
}

}  // namespace

Thread::~Thread() {
    if (!thread_.joinable())
        return;
    // A thread that destroys its own Thread object can't join itself, so it is detached.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Thread::Start_(Function fn, void* argument) {
    Start([fn, argument] { fn(argument); });
}

void Thread::Start(std::function<void()> fn) {
    if (thread_.joinable())
        ThrowError("Thread already started");
    try {
        thread_ = std::thread([fn = std::move(fn)] { RunGuarded(fn); });
    } catch (const std::system_error& e) {
        ThrowError(cstring("Can't start thread: ") << e.what());
    }
}

void Thread::Wait() {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        ThrowError("Thread can't wait for itself");
    thread_.join();
}

}  // namespace brx
