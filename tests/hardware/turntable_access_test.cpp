// The turntable access object over a real turntable on the simulator's pty.
#include "hardware/turntable_access.h"

#include <gtest/gtest.h>

#include <string>

#include "brx/error.h"
#include "support/pty_files.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora {
namespace {

constexpr int32_t kBaud = 9600;
constexpr int32_t kSteps = 3600;

struct Opens {
    static inline int count = 0;
};

// Passed to the access object in place of OpenTurntable. It counts before opening, so an opening
// that throws is counted too, and the tests can tell a remembered failure from a second try.
ITurntable* CountingOpen(const char* port, int32_t baud, int32_t steps) {
    ++Opens::count;
    return OpenTurntable(port, baud, steps);
}

// Gives the text of the error that work throws, or "no error" when it returns normally, so that a
// missing error fails the comparison.
std::string Message(auto&& work) {
    try {
        work();
    } catch (const brx::ErrorX& e) {
        return e.message().str();
    }
    return "no error";
}

class TurntableAccessTest : public ::testing::Test {
  protected:
    // The simulator has to be started before its path is read. The missing port is that path with
    // a suffix, so opening it fails while the real port stays available.
    void SetUp() override {
        Opens::count = 0;
        sim_.Start();
        port_ = sim_.path();
        missing_ = port_ + "-missing";
    }

    // Descriptors on the port other than the one the simulator keeps itself.
    int PortsOpen() const { return test::OpenDescriptorsOf(port_) - 1; }

    // Declared before access_ and therefore destroyed after it: the simulator still exists while
    // the access object goes away.
    sim::TurntableSim sim_;
    TurntableAccess access_{CountingOpen};
    std::string port_;
    std::string missing_;
};

TEST_F(TurntableAccessTest, OpensOnFirstUseAndHandsOutTheSameTurntable) {
    ITurntable* t = access_.GetTurntable(false, port_.c_str(), kBaud, kSteps);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(access_.GetTurntable(false, port_.c_str(), kBaud, kSteps), t);
    // Later arguments do not matter while a turntable is held.
    EXPECT_EQ(access_.GetTurntable(false, missing_.c_str(), 1, 1), t);
    // Had the call with the missing port tried to open it, it would have thrown and raised the
    // count to 2.
    EXPECT_EQ(Opens::count, 1);
    EXPECT_EQ(PortsOpen(), 1);
}

TEST_F(TurntableAccessTest, AfterAFailedOpeningAnswersNullUntilReset) {
    EXPECT_EQ(Message([&] { access_.GetTurntable(false, missing_.c_str(), kBaud, kSteps); }),
              "Can't open \"" + missing_ + "\" at 9600 baud.");
    // The port is a good one this time, yet the answer is null: the earlier failure is remembered
    // whatever the arguments, and the count of 1 shows that no opening was tried.
    EXPECT_EQ(access_.GetTurntable(false, port_.c_str(), kBaud, kSteps), nullptr);
    EXPECT_EQ(Opens::count, 1);
    // With reset the opening is tried again, and now succeeds.
    ITurntable* t = access_.GetTurntable(true, port_.c_str(), kBaud, kSteps);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(Opens::count, 2);
}

TEST_F(TurntableAccessTest, ResetOpensANewTurntable) {
    access_.GetTurntable(false, port_.c_str(), kBaud, kSteps);
    // Drops the greeting of the first opening, so that the front command checked below can only
    // come from the second.
    sim_.ClearCommands();
    ITurntable* t = access_.GetTurntable(true, port_.c_str(), kBaud, kSteps);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Opens::count, 2);
    EXPECT_EQ(sim_.Commands().front(), " ");  // greeted again
    EXPECT_EQ(PortsOpen(), 1);                // the first one's port was closed
}

// A reset on a locked turntable does two things: it throws, and it still lets go of the turntable
// and closes its port. It does not open a new one in that call, so the final count is 2, the first
// opening and the fresh one.
TEST_F(TurntableAccessTest, ALockedTurntableIsRefusedAndResetLetsItGoAnyway) {
    ITurntable* t = access_.GetTurntable(false, port_.c_str(), kBaud, kSteps);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Lock(), 0);
    EXPECT_EQ(Message([&] { access_.GetTurntable(false, port_.c_str(), kBaud, kSteps); }),
              "Turntable control is locked");
    EXPECT_EQ(access_.held(), t);  // refused, still held

    EXPECT_EQ(Message([&] { access_.GetTurntable(true, port_.c_str(), kBaud, kSteps); }),
              "Can't reset: Turntable is locked");
    EXPECT_EQ(access_.held(), nullptr);
    EXPECT_EQ(PortsOpen(), 0);
    // The next call opens a fresh, unlocked turntable.
    ITurntable* fresh = access_.GetTurntable(false, port_.c_str(), kBaud, kSteps);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->IsUnlocked());
    EXPECT_EQ(Opens::count, 2);
}

TEST_F(TurntableAccessTest, ReleaseClosesThePortAndAllowsANewOpening) {
    ASSERT_NE(access_.GetTurntable(false, port_.c_str(), kBaud, kSteps), nullptr);
    access_.ReleaseTurntable();
    EXPECT_EQ(access_.held(), nullptr);
    // Both the pointer and the opened mark are cleared; the next call then opens again without
    // needing the reset argument.
    EXPECT_FALSE(access_.opened());
    EXPECT_EQ(PortsOpen(), 0);
    EXPECT_NE(access_.GetTurntable(false, port_.c_str(), kBaud, kSteps), nullptr);
    EXPECT_EQ(Opens::count, 2);
}

// Nothing is held after the failure, but the release still has an effect: it clears the remembered
// failure, so a plain call opens the port instead of answering null.
TEST_F(TurntableAccessTest, ReleaseAfterAFailedOpeningAllowsAnotherTry) {
    EXPECT_THROW(access_.GetTurntable(false, missing_.c_str(), kBaud, kSteps), brx::ErrorX);
    access_.ReleaseTurntable();
    EXPECT_NE(access_.GetTurntable(false, port_.c_str(), kBaud, kSteps), nullptr);
}

}  // namespace
}  // namespace lumora
