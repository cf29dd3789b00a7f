#include "support/fifo_release.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace lumora::test {

bool ReturnsPromptly(const std::filesystem::path& fifo, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        done.get();
        return true;
    }
    // A writer that closes at once: an open for reading returns, a read sees the end.
    for (;;) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    done.get();
    return false;
}

}  // namespace lumora::test
