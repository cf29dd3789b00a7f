/*
 * Posts messages to windows by handle and checks where they end up. A window without a callback
 * queues them until Take empties the queue, while one with a callback has it run inside the post,
 * on the posting thread. A handle can outlive its window, and posting to it then answers false.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lumora {
namespace {

TEST(PostMessage, NullAndClosedWindowsTakeNothing) {
    EXPECT_FALSE(PostMessage(nullptr, 1, 2, 3));
    WindowHandle stale;
    {
        MessageWindow window;
        stale = window.handle();
        EXPECT_NE(stale, nullptr);
        EXPECT_TRUE(PostMessage(stale, 1, 2, 3));
    }
    EXPECT_FALSE(PostMessage(stale, 1, 2, 3));
    MessageWindow next;
    // If the number were handed out again, a late post meant for the closed window would reach
    // this one.
    EXPECT_NE(next.handle(), stale) << "handles are not reused";
}

TEST(PostMessage, QueuedInOrder) {
    MessageWindow window;
    PostMessage(window.handle(), 10, 1, -1);
    PostMessage(window.handle(), 11, 2, -2);
    std::vector<WindowMessage> got = window.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, 10u);
    EXPECT_EQ(got[0].wparam, 1u);
    EXPECT_EQ(got[0].lparam, -1);
    EXPECT_EQ(got[1].message, 11u);
    EXPECT_TRUE(window.Take().empty());
    EXPECT_FALSE(window.WaitForMessage(0));
}

TEST(PostMessage, CallbackRunsOnThePostersThreadAndMayPostAgain) {
    MessageWindow queue;
    std::thread::id seen;
    MessageWindow window([&](const WindowMessage& m) {
        seen = std::this_thread::get_id();
        PostMessage(queue.handle(), m.message + 1, m.wparam, m.lparam);
    });
    std::thread poster([&] { PostMessage(window.handle(), 5, 6, 7); });
    // The id is read before the join, because a joined thread no longer has one. The callback's
    // write to seen is finished by then, so it needs no lock.
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(seen, posterId);
    ASSERT_TRUE(queue.WaitForMessage(-1));
    EXPECT_EQ(queue.Take()[0].message, 6u);
}

TEST(PostMessage, ManyPostersOneQueue) {
    MessageWindow window;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                PostMessage(window.handle(), uint32_t(t), uintptr_t(i), 0);
        });
    for (auto& p : posters) p.join();
    std::vector<WindowMessage> got = window.Take();
    ASSERT_EQ(got.size(), 1000u);
    // Each poster's messages keep their order.
    int last[4] = {-1, -1, -1, -1};
    // The message field carries the poster's number and wparam its counter, so each poster is
    // followed separately however the four interleave. Starting at -1 lets counter 0 pass.
    for (const auto& m : got) {
        EXPECT_GT(int(m.wparam), last[m.message]);
        last[m.message] = int(m.wparam);
    }
}

}  // namespace
}  // namespace lumora
