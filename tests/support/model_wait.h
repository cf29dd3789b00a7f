// Waiting on a browser model whose scans a folder watch starts on its own thread.
#pragma once

#include <chrono>
#include <thread>

#include "browser/browser_model.h"

namespace lumora::test {

// Polls until the condition holds (a notifier's refresh has no completion signal of its own);
// false after a long while, which is a hang guard, not a timing check.
template <class Condition>
bool Eventually(BrowserModel& m, Condition done) {
    for (int i = 0; i < 6000; ++i) {
        m.WaitForScan();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace lumora::test
