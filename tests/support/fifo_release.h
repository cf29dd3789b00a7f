// Calls that must not wait on a FIFO they were handed.
#pragma once

#include <filesystem>
#include <functional>

namespace lumora::test {

// Runs `call` on a thread of its own and answers whether it came back in time. A call stuck
// opening or reading the FIFO is released by opening the FIFO's other end (a reader then sees
// its end at once), so that a failing test ends instead of hanging.
bool ReturnsPromptly(const std::filesystem::path& fifo, const std::function<void()>& call);

}  // namespace lumora::test
