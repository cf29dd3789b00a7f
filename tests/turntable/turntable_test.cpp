// The turntable against the controller simulator over a real pty.
#include "turntable/turntable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brx/error.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "tools/turntable_sim/turntable_sim.h"

namespace lumora {
namespace {

using sim::Fault;
using sim::FaultPlan;
using sim::TurntableSim;
using Commands = std::vector<std::string>;

// The baud rate reaches the refusal messages as "at 9600 baud", so the expected texts further down
// change with it.
constexpr int32_t kBaud = 9600;
// 3600 steps a turn make ten steps a degree, so the expected moves read straight from the angles:
// 90 degrees is "+900", half a turn is 1800.
constexpr int32_t kSteps = 3600;

// At 40000 steps a second a whole turn takes 90 ms, so waits for a move to finish stay short.
sim::SimOptions FastTable() {
    sim::SimOptions o;
    o.stepsPerRevolution = kSteps;
    o.stepsPerSecondPerUnit = 100;  // speed 1 (V400): 40000 steps a second
    return o;
}

// Gives each test its own simulator and a table already opened on it. The options come through the
// constructor so that a derived fixture can run the same set-up at another speed.
class TurntableTest : public ::testing::Test {
  protected:
    explicit TurntableTest(sim::SimOptions options = FastTable()) : sim_(options) {}

    // The simulator must be running before Open, which exchanges commands with it and throws if
    // they fail. Those opening commands are then dropped, so a test's first Sent() holds what the
    // test itself caused.
    void SetUp() override {
        sim_.Start();
        table_ = Turntable::Open(sim_.path().c_str(), kBaud, kSteps);
        sim_.ClearCommands();
    }
    void TearDown() override {
        // The pointer is still null if Open threw in SetUp, and TearDown runs even then. Releasing
        // here closes the table's side before the simulator member is destroyed.
        if (table_)
            table_->Release();
    }

    // The commands received since the last call.
    Commands Sent() {
        // Reading also empties the record, so a bare Sent() serves as a reset before the operation
        // under test.
        Commands c = sim_.Commands();
        sim_.ClearCommands();
        return c;
    }

    TurntableSim sim_;
    Turntable* table_ = nullptr;
};

// Uses a simulator of its own, because the fixture has already cleared what its table sent on
// opening. The position is set before Start so that the opening query finds 4500, which is 450
// degrees and must not become 90.
TEST_F(TurntableTest, OpeningGreetsSetsSpeedOneAndReadsThePosition) {
    TurntableSim other(FastTable());
    other.SetPosition(4500);
    other.Start();
    Turntable* t = Turntable::Open(other.path().c_str(), kBaud, kSteps);
    // Commands end in LF CR, exactly.
    EXPECT_EQ(other.RawInput(), std::string(" \n\rV400\n\rZ\n\r"));
    EXPECT_EQ(other.Speed(), 400);
    // The opening angle is the position as reported, not reduced to one revolution.
    EXPECT_DOUBLE_EQ(t->angle(), double(4500 / t->stepsPerDegree()));
    EXPECT_TRUE(t->IsUnlocked());
    EXPECT_EQ(t->GetUserValue(0), 0);
    // The last answer is kept with its line end, so a comparison has to include CR LF.
    EXPECT_EQ(std::string(t->lastAnswer()), "Z 4500\r\n");
    t->Release();
}

// The way is chosen from the reported position, reduced to one turn. For 90 degrees from 3000 the
// plain difference is 900 - 3000 = -2100, more than half a turn, so 3600 is added and "+1500" goes
// out. A difference of exactly half a turn is flipped as well: +1800 becomes -1800 and the
// reverse.
TEST_F(TurntableTest, MoveToTurnsTheShorterWay) {
    struct Case {
        const char* name;
        int64_t position;  // where the controller says the table stands
        float degrees;
        const char* move;  // the move command sent, or "" for none
        double angle;      // the stored angle afterwards
    };
    // The stored angle follows its own rule: one above a turn is reduced (725 gives 5), while a
    // negative one stays as given. Positions 4500 and -2700 both stand at step 900, so a request
    // for 90 needs no move.
    static constexpr Case kCases[] = {
        {"90 from 0", 0, 90, "+900", 90},
        {"90 from 3000", 3000, 90, "+1500", 90},
        {"270 from 0", 0, 270, "-900", 270},
        {"half a turn forward goes backward", 0, 180, "-1800", 180},
        {"half a turn backward goes forward", 1800, 0, "+1800", 0},
        {"370 stores 10, moves as 370", 0, 370, "+100", 10},
        {"725 stores 5", 0, 725, "+50", 5},
        {"negative angle stored unchanged", 0, -90, "-900", -90},
        {"to the current step", 900, 90, "", 90},
        {"reported position beyond a turn", 4500, 90, "", 90},
        {"reported position below zero", -2700, 90, "", 90},
        {"from below zero the other way", -900, 0, "+900", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim_.SetPosition(c.position);
        Sent();
        EXPECT_EQ(table_->MoveTo(c.degrees), S_OK);
        // The position is asked for even when no move follows, since that answer is what shows the
        // table to be there already.
        Commands expected{"Z"};
        if (*c.move)
            expected.push_back(c.move);
        EXPECT_EQ(Sent(), expected);
        // The stored angle is the target, not a reading: it is checked without waiting for the
        // move, and it is set even when nothing had to move.
        EXPECT_DOUBLE_EQ(table_->angle(), c.angle);
    }
}

// The remainder must come out from 0 to 3599. The C++ % operator keeps the sign of a negative
// position, so -900 needs a turn added to give 2700, but -3600 must give 0 and not 3600.
TEST_F(TurntableTest, GetAngleReducesThePositionModuloARevolution) {
    struct Case {
        int64_t position;
        int32_t reduced;
    };
    static constexpr Case kCases[] = {
        {0, 0},     {900, 900},   {-900, 2700}, {4050, 450},
        {-3600, 0}, {3599, 3599}, {7200, 0},    {-1, 3599},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        sim_.SetPosition(c.position);
        float degrees = -1;
        ASSERT_EQ(table_->GetAngle(&degrees), S_OK);
        EXPECT_FLOAT_EQ(degrees, float(c.reduced) / table_->stepsPerDegree());
    }
    EXPECT_EQ(table_->GetAngle(nullptr), E_POINTER);
}

// Follows one table through a chain of operations, each starting from the angle or position the
// one before left, so the order of the steps matters.
TEST_F(TurntableTest, MoveByGoHomeAndSetZeroWorkFromTheStoredAngle) {
    ASSERT_EQ(table_->MoveTo(370), S_OK);
    // The simulator's position is final once the move has ended, hence the wait before reading it.
    // It shows 100 and not 3700: the surplus turn in 370 is not travelled.
    ASSERT_EQ(table_->WaitWhileMoving(5000), S_OK);
    EXPECT_EQ(sim_.Position(), 100);
    Sent();
    EXPECT_EQ(table_->MoveBy(20), S_OK);  // MoveTo(10 + 20)
    // The stored 10 plus 20 makes a target of 30 degrees, step 300, and the table stands at 100:
    // "+200".
    EXPECT_EQ(Sent(), (Commands{"Z", "+200"}));
    EXPECT_DOUBLE_EQ(table_->angle(), 30);
    ASSERT_EQ(table_->WaitWhileMoving(5000), S_OK);
    // Drops the "^" polls that the wait has sent, which would otherwise stand before SetZero's
    // commands.
    Sent();

    EXPECT_EQ(table_->SetZero(), S_OK);
    EXPECT_EQ(Sent(), (Commands{"Z", "O 0"}));
    EXPECT_EQ(sim_.Position(), 0);

    // Places the table 45 degrees from zero behind the host's back. GoHome goes by the newly
    // reported position, so it sends "-450" whatever angle was stored.
    sim_.SetPosition(450);
    EXPECT_EQ(table_->GoHome(), S_OK);
    EXPECT_EQ(Sent(), (Commands{"Z", "-450"}));
}

// Each of these sends exactly one command, with no position query before it. A speed is multiplied
// by 400 and cut toward zero: 2.5 gives 1000, 0.0049 gives 1.96 and so 1, -1.999 gives -799.6 and
// so -799.
TEST_F(TurntableTest, PlainCommandsSendTheirText) {
    struct Case {
        const char* name;
        HRESULT (*run)(Turntable*);
        const char* command;
    };
    static const Case kCases[] = {
        {"A8", [](Turntable* t) { return t->SelectA8(); }, "A 8"},
        {"A16", [](Turntable* t) { return t->SelectA16(); }, "A 16"},
        {"speed 2.5", [](Turntable* t) { return t->SetSpeed(2.5f); }, "V1000"},
        {"speed truncates", [](Turntable* t) { return t->SetSpeed(0.0049f); }, "V1"},
        {"negative speed truncates toward zero", [](Turntable* t) { return t->SetSpeed(-1.999f); },
         "V-799"},
        {"forward", [](Turntable* t) { return t->RunForward(); }, "+99999"},
        {"backward", [](Turntable* t) { return t->RunBackward(); }, "-99999"},
        {"moving?",
         [](Turntable* t) {
             bool moving = true;
             return t->IsMoving(&moving);
         },
         "^"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim_.SetPosition(0);
        Sent();
        EXPECT_EQ(c.run(table_), S_OK);
        EXPECT_EQ(Sent(), Commands{c.command});
    }
}

// Converting a float outside the integer's range is undefined in C++, so the value has to be
// refused before the conversion. NaN needs care of its own, because it compares false with any
// bound. Nothing is sent, not even the position query.
TEST_F(TurntableTest, RefusesAnglesAndSpeedsNoStepCountCanHold) {
    static constexpr float kBad[] = {1e30f, -1e30f, __builtin_inff(), __builtin_nanf("")};
    for (float v : kBad) {
        SCOPED_TRACE(v);
        EXPECT_EQ(table_->MoveTo(v), E_INVALIDARG);
        EXPECT_EQ(table_->SetSpeed(v), E_INVALIDARG);
        EXPECT_TRUE(Sent().empty());
    }
}

// Each call answers 1 if the table was already in the state asked for and 0 if the call changed
// it. Locks do not count up: two Lock calls are undone by one Unlock.
TEST_F(TurntableTest, LockAndUnlockAnswerThePreviousState) {
    EXPECT_EQ(table_->Lock(), 0);
    EXPECT_FALSE(table_->IsUnlocked());
    EXPECT_EQ(table_->Lock(), 1);
    EXPECT_EQ(table_->Unlock(), 0);
    EXPECT_TRUE(table_->IsUnlocked());
    EXPECT_EQ(table_->Unlock(), 1);
    EXPECT_TRUE(table_->IsUnlocked());
    EXPECT_TRUE(Sent().empty());  // the lock is the host's own, not the controller's
}

TEST_F(TurntableTest, UserValueIsKept) {
    EXPECT_EQ(table_->SetUserValue(-77), S_OK);
    // The argument is not handed back as a default: the stored -77 comes out although 12345 was
    // passed.
    EXPECT_EQ(table_->GetUserValue(12345), -77);
}

TEST_F(TurntableTest, QueryInterfaceAnswersIUnknownOnly) {
    void* p = nullptr;
    EXPECT_EQ(table_->QueryInterface(IUnknown::IID, &p), S_OK);
    ASSERT_NE(p, nullptr);
    // A successful query adds a reference, which must be given back or the table would outlive the
    // fixture's own Release.
    static_cast<IUnknown*>(p)->Release();
    static constexpr GUID kOther = MakeGuid("7f856930-aa30-4373-b2b4-cc74adff6391");
    EXPECT_EQ(table_->QueryInterface(kOther, &p), E_NOINTERFACE);
    // p still held the pointer from the first query, so null here shows that a refused query
    // clears the output.
    EXPECT_EQ(p, nullptr);
}

// An answer longer than the table can hold is cut at 1023 characters and accepted. The rest of the
// 1500 is still on its way and must be thrown away before the next exchange, or GetAngle would
// read padding in place of "Z 900".
TEST_F(TurntableTest, LongAnswerWithoutLineEndCountsAsComplete) {
    FaultPlan plan;
    plan.fault = Fault::kLongLine;
    plan.onCommand = "A";
    plan.count = 1;
    plan.longLength = 1500;
    sim_.Inject(plan);
    EXPECT_EQ(table_->SelectA8(), S_OK);
    EXPECT_EQ(std::string(table_->lastAnswer()).size(), 1023u);

    // The rest of that line is not taken for the next answer.
    sim_.SetPosition(900);
    float degrees = 0;
    EXPECT_EQ(table_->GetAngle(&degrees), S_OK);
    EXPECT_FLOAT_EQ(degrees, 90);

    // A position answer padded past the buffer still carries its number.
    plan.onCommand = "Z";
    // The same plan again, now on the position query: the number stands at the start of the line,
    // so cutting off the end does not lose it.
    sim_.Inject(plan);
    EXPECT_EQ(table_->GetAngle(&degrees), S_OK);
    EXPECT_FLOAT_EQ(degrees, 90);
}

// Each byte of a trickled answer comes within the per-byte wait; the line as a whole must
// still come within the answer deadline, or the exchange fails as a time-out does.
TEST_F(TurntableTest, AnswerLineMustArriveWithinItsDeadline) {
    struct Case {
        const char* name;
        int trickleMs;
        size_t length;  // the answer padded to this many bytes before its CR LF
        HRESULT result;
    };
    // The failing case has the shorter gap between bytes, 200 ms against 250, so it is the total
    // time that decides: 7 bytes take 1.75 s and 42 bytes take 8.4 s.
    static constexpr Case kCases[] = {
        {"slow bytes, the line well within the deadline", 250, 0, S_OK},  // 7 bytes, ~2 s
        {"slow bytes for longer than the deadline", 200, 40, E_FAIL},     // 42 bytes, ~8 s
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim_.SetPosition(900);
        FaultPlan plan;
        plan.fault = Fault::kTrickle;
        plan.onCommand = "Z";
        plan.count = 1;
        plan.trickleMs = c.trickleMs;
        plan.longLength = c.length;
        sim_.Inject(plan);
        float degrees = 0;
        EXPECT_EQ(table_->GetAngle(&degrees), c.result);
        if (c.result == S_OK) {
            EXPECT_FLOAT_EQ(degrees, 90);
        }
        // After a time-out the simulator is still trickling the old answer. The test waits for it
        // to finish, then checks that the next query gets its own answer and not those late bytes.
        ASSERT_TRUE(sim_.WaitUntilHandled(60000));
        sim_.ClearFaults();
        EXPECT_EQ(table_->GetAngle(&degrees), S_OK);
        EXPECT_FLOAT_EQ(degrees, 90);
    }
}

// A number in an answer that does not fit 32 bits is no position or motion state: the query
// fails and a move based on it sends nothing.
TEST_F(TurntableTest, AnswersAreParsedWithACheckedConversion) {
    struct Case {
        const char* answer;
        bool parses;
        float degrees;  // the angle it gives, with 3600 steps a revolution
    };
    // Spaces, one sign and trailing text are accepted. The 32-bit limits themselves pass:
    // 2147483647 leaves 847 steps, 84.7 degrees, and -2147483648 leaves 3600 - 848 = 2752, 275.2
    // degrees. One step beyond either fails. 18446744073709551617 is 2^64 + 1, which a wrapping
    // conversion would take for 1.
    static constexpr Case kCases[] = {
        {"Z 900", true, 90},
        {"Z -900", true, 270},
        {"Z +900", true, 90},
        {"Z900", true, 90},
        {"Z    900 trailing", true, 90},
        {"Z 2147483647", true, 2147483647 % 3600 / 10.0f},
        {"Z -2147483648", true, (3600 - 2147483648LL % 3600) / 10.0f},
        {"Z 2147483648", false, 0},
        {"Z -2147483649", false, 0},
        {"Z 99999999999", false, 0},
        {"Z 18446744073709551617", false, 0},
        {"Z", false, 0},
        {"Z x", false, 0},
        {"Z -", false, 0},
        {"Z +-5", false, 0},
        {"Y 900", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.answer);
        FaultPlan plan;
        plan.fault = Fault::kText;
        plan.onCommand = "Z";
        plan.text = c.answer;
        // No count is set, because the same answer has to meet two queries: the one from GetAngle
        // and the one MoveTo makes first.
        sim_.Inject(plan);
        float degrees = -1;
        EXPECT_EQ(table_->GetAngle(&degrees), c.parses ? S_OK : E_FAIL);
        if (c.parses) {
            EXPECT_FLOAT_EQ(degrees, c.degrees);
        }
        Sent();
        // The target lies ten degrees past the reported angle, so each answer that parses must
        // lead to the same "+100", wherever the table claims to stand.
        HRESULT moved = table_->MoveTo(c.parses ? c.degrees + 10 : 10);
        if (c.parses) {
            EXPECT_EQ(moved, S_OK);
            EXPECT_EQ(Sent(), (Commands{"Z", "+100"}));
        } else {
            EXPECT_EQ(moved, E_FAIL);
            EXPECT_EQ(Sent(), Commands{"Z"});
        }
    }

    // Only the number 1 means moving; 2 counts as at rest. 4294967297 is 2^32 + 1 and would wrap
    // to 1, a false report of motion, if the conversion were unchecked.
    static constexpr struct {
        const char* answer;
        HRESULT result;
        bool moving;
    } kMotion[] = {
        {"^1", S_OK, true},
        {"^ 1", S_OK, true},
        {"^0", S_OK, false},
        {"^2", S_OK, false},
        {"^99999999999", E_FAIL, false},
        {"^4294967297", E_FAIL, false},
        {"^", E_FAIL, false},
        {"?", E_FAIL, false},
    };
    for (const auto& c : kMotion) {
        SCOPED_TRACE(c.answer);
        FaultPlan plan;
        plan.fault = Fault::kText;
        plan.onCommand = "^";
        plan.text = c.answer;
        sim_.Inject(plan);
        // Starts as the opposite of the expected value, so the check proves that IsMoving writes
        // its output, and writes false when it fails.
        bool moving = !c.moving;
        EXPECT_EQ(table_->IsMoving(&moving), c.result);
        EXPECT_EQ(moving, c.moving);
    }
}

// A table slow enough to be caught in motion: the 99999 steps of RunForward would take more than
// eight minutes.
class SlowTurntableTest : public TurntableTest {
  protected:
    SlowTurntableTest() : TurntableTest(SlowTable()) {}
    // Static because it is called for the base class's constructor argument, before this object's
    // own part exists.
    static sim::SimOptions SlowTable() {
        sim::SimOptions o = FastTable();
        o.stepsPerSecondPerUnit = 0.5;  // speed 1: 200 steps a second, 18 s a turn
        return o;
    }
};

TEST_F(SlowTurntableTest, WaitWhileMovingPassesItsLimitAfterTheThirdPoll) {
    ASSERT_EQ(table_->RunForward(), S_OK);
    Sent();
    // The limit of 250 ms falls between the looks at 200 and 300, so a fourth look is made before
    // giving up. S_FALSE is a success code, so a caller testing only for failure would take a
    // table still turning for one at rest.
    EXPECT_EQ(table_->WaitWhileMoving(250), S_FALSE);
    EXPECT_EQ(Sent(), (Commands{"^", "^", "^", "^"}));  // the first look, then 100, 200, 300 ms
    EXPECT_TRUE(sim_.Moving());

    // Stop halts the table and reads back where it stands.
    EXPECT_EQ(table_->Stop(), S_OK);
    Commands sent = Sent();
    // The first and last commands are fixed: Escape to halt, then the position query. What comes
    // between is left open, as long as there is something.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), "\x1b");
    EXPECT_EQ(sent.back(), "Z");
    EXPECT_FALSE(sim_.Moving());
    int64_t at = sim_.Position();
    EXPECT_GT(at, 0);
    // Stop stores the angle reduced to one turn, unlike Open, which keeps the position as
    // reported.
    EXPECT_DOUBLE_EQ(table_->angle(), double(float(at % kSteps) / table_->stepsPerDegree()));
}

// A single look and no pause when the first answer says the table is at rest.
TEST_F(SlowTurntableTest, WaitWhileMovingAnswersAtOnceForATableAtRest) {
    EXPECT_EQ(table_->WaitWhileMoving(250), S_OK);
    EXPECT_EQ(Sent(), Commands{"^"});
}

TEST_F(SlowTurntableTest, WaitWhileMovingEndsWhenTheMoveIsDone) {
    ASSERT_EQ(table_->MoveTo(3), S_OK);  // 30 steps: 150 ms
    // -1 sets no time limit, so the wait ends by the controller's report that the motion is over.
    EXPECT_EQ(table_->WaitWhileMoving(-1), S_OK);
    EXPECT_EQ(sim_.Position(), 30);
}

// Each fault of the controller makes the operation fail, and fail within its time-outs.
TEST_F(TurntableTest, ControllerFaultsAnswerFail) {
    struct Case {
        Fault fault;
        const char* onCommand;
        const char* name;
        HRESULT (*run)(Turntable*);
    };
    auto angle = [](Turntable* t) {
        float d = 0;
        return t->GetAngle(&d);
    };
    auto moving = [](Turntable* t) {
        bool m = false;
        return t->IsMoving(&m);
    };
    auto speed = [](Turntable* t) { return t->SetSpeed(1); };
    auto move = [](Turntable* t) { return t->MoveTo(90); };
    const Case kCases[] = {
        {Fault::kSilent, "", "no answer", speed},
        {Fault::kLate, "", "late answer", angle},
        {Fault::kGarbage, "", "garbage without line end", speed},
        {Fault::kGarbledLine, "Z", "garbled position", angle},
        {Fault::kGarbledLine, "^", "garbled motion report", moving},
        {Fault::kNoLineEnd, "", "answer without CR LF", angle},
        {Fault::kGarbledLine, "Z", "move without a position", move},
        {Fault::kSilent, "+", "move not acknowledged", move},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before left the table at 1800, from where 90 degrees is reached by "-900". Only
        // from 0 does the move begin with "+", which the last case's fault waits for.
        sim_.SetPosition(0);
        FaultPlan plan;
        plan.fault = c.fault;
        plan.onCommand = c.onCommand;
        plan.count = 1;
        sim_.Inject(plan);
        EXPECT_EQ(c.run(table_), E_FAIL);
        // The simulator must be done with the fault first, or a late answer could still arrive
        // during the query that checks the recovery.
        ASSERT_TRUE(sim_.WaitUntilHandled(5000));
        // The controller recovers, and so does the line: the next query is answered right.
        sim_.ClearFaults();
        // A position different from the 0 used above, so that a leftover answer cannot pass for
        // the new one.
        sim_.SetPosition(1800);
        float degrees = 0;
        EXPECT_EQ(table_->GetAngle(&degrees), S_OK);
        EXPECT_FLOAT_EQ(degrees, 180);
    }
}

TEST_F(TurntableTest, MoveWithoutAPositionSendsNoMove) {
    FaultPlan plan;
    plan.fault = Fault::kGarbledLine;
    plan.onCommand = "Z";
    sim_.Inject(plan);
    // Without a readable position neither the direction nor the distance can be worked out, so the
    // move is given up after the query.
    EXPECT_EQ(table_->MoveTo(90), E_FAIL);
    EXPECT_EQ(Sent(), Commands{"Z"});
}

// Wherever the table stands becomes zero, so a garbled number does no harm. Silence does: SetZero
// then stops before "O 0" and the controller keeps its 700.
TEST_F(TurntableTest, SetZeroNeedsThePositionAnsweredButNotItsNumber) {
    struct Case {
        Fault fault;
        HRESULT result;
        Commands sent;
    };
    const Case kCases[] = {
        {Fault::kGarbledLine, S_OK, {"Z", "O 0"}},
        {Fault::kSilent, E_FAIL, {"Z"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(sim::FaultName(c.fault));
        sim_.SetPosition(700);
        FaultPlan plan;
        plan.fault = c.fault;
        plan.onCommand = "Z";
        plan.count = 1;
        sim_.Inject(plan);
        Sent();
        EXPECT_EQ(table_->SetZero(), c.result);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(sim_.Position(), c.result == S_OK ? 0 : 700);
    }
}

// The line drops on the first query, and the calls after it show that the failure lasts.
TEST_F(TurntableTest, DroppedLineFailsEveryOperation) {
    FaultPlan plan;
    plan.fault = Fault::kDrop;
    sim_.Inject(plan);
    float degrees = 0;
    bool moving = false;
    EXPECT_EQ(table_->GetAngle(&degrees), E_FAIL);
    EXPECT_TRUE(sim_.Dropped());
    EXPECT_EQ(table_->IsMoving(&moving), E_FAIL);
    EXPECT_EQ(table_->Stop(), E_FAIL);
    // Even with no time limit the wait must return: a failed poll ends it.
    EXPECT_EQ(table_->WaitWhileMoving(-1), E_FAIL);
    EXPECT_EQ(table_->MoveTo(10), E_FAIL);
}

TEST(TurntableOpenTest, RefusesWhatIsNoTurntablePort) {
    test::TempDir dir;
    test::WriteFile(dir / "plain", "Z 0\r\n");
    struct Case {
        const char* port;
        int32_t baud;
        int32_t steps;
        const char* message;
    };
    // The table of cases keeps bare pointers into these strings, so they have to live as long as
    // it does.
    const std::string plain = (dir / "plain").string();
    const std::string missing = (dir / "missing").string();
    const std::string folder = dir.str();
    // The bad step counts are paired with a missing port and still give the message about steps,
    // so the count is checked before the port is opened.
    const Case kCases[] = {
        {missing.c_str(), 9600, 3600, "Can't open \"%s\" at 9600 baud."},
        {plain.c_str(), 19200, 3600, "Can't open \"%s\" at 19200 baud."},
        {folder.c_str(), 9600, 3600, "Can't open \"%s\" at 9600 baud."},
        {missing.c_str(), 0, 3600, "Can't open \"%s\" at 0 baud."},
        {missing.c_str(), 9600, 0, "Can't open turntable on \"%s\": 0 steps per revolution."},
        {missing.c_str(), 9600, -10, "Can't open turntable on \"%s\": -10 steps per revolution."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, c.port);
        try {
            // Open reports failure by throwing, not by a result code. Should it succeed, the table
            // is released at once and the case recorded as failed.
            Turntable::Open(c.port, c.baud, c.steps)->Release();
            ADD_FAILURE() << "opened";
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(e.message().str(), expected);
        }
    }
}

// Here the port exists and answers, so the rate alone is at fault. The refusal comes before the
// greeting: the simulator has received nothing.
TEST(TurntableOpenTest, RefusesAnUnsupportedBaudRateOnARealPty) {
    TurntableSim sim(FastTable());
    sim.Start();
    try {
        Turntable::Open(sim.path().c_str(), 12345, kSteps)->Release();
        ADD_FAILURE() << "opened";
    } catch (const brx::ErrorX& e) {
        EXPECT_EQ(e.message().str(), "Can't open \"" + sim.path() + "\" at 12345 baud.");
    }
    EXPECT_TRUE(sim.Commands().empty());
}

// The controller failing any of the three opening exchanges gives the initialise message.
TEST(TurntableOpenTest, ControllerThatDoesNotAnswerIsNotATurntable) {
    struct Case {
        Fault fault;
        const char* onCommand;
    };
    // One or more faults for each opening exchange, in the order greeting, speed, position. A
    // garbled position is fatal here, though SetZero tolerates it, because the opening angle is
    // made from it.
    static constexpr Case kCases[] = {
        {Fault::kSilent, " "},  {Fault::kNoLineEnd, " "}, {Fault::kLate, "V"},
        {Fault::kGarbage, "V"}, {Fault::kSilent, "Z"},    {Fault::kGarbledLine, "Z"},
        {Fault::kDrop, " "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(sim::FaultName(c.fault)) + " on '" + c.onCommand + "'");
        TurntableSim sim(FastTable());
        FaultPlan plan;
        plan.fault = c.fault;
        plan.onCommand = c.onCommand;
        // The fault goes in before Start, so that it is in place for the very first command.
        sim.Inject(plan);
        sim.Start();
        try {
            Turntable::Open(sim.path().c_str(), kBaud, kSteps)->Release();
            ADD_FAILURE() << "opened";
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(e.message().str(),
                      "Can't initialize turntable on \"" + sim.path() + "\" at 9600 baud.");
        }
    }
}

TEST(TurntableOpenTest, PortIsFreeAgainAfterTheLastRelease) {
    TurntableSim sim(FastTable());
    sim.Start();
    // Dropping the sole reference must close the port; if it stayed open, the second Open could be
    // refused.
    Turntable::Open(sim.path().c_str(), kBaud, kSteps)->Release();
    Turntable* again = Turntable::Open(sim.path().c_str(), kBaud, kSteps);
    EXPECT_NE(again, nullptr);
    again->Release();
}

// Exclusive use does not bind the superuser, so both opens run as the unprivileged user (in a
// child process when the suite runs as root), to whom the pty is given; the simulator goes on
// answering from this process.
TEST(TurntableOpenTest, PortIsNotSharedWhileOpen) {
    TurntableSim sim(FastTable());
    sim.Start();
    if (test::IsRoot()) {
        // The pty belongs to the user who runs the suite, so without the change of owner the first
        // open would fail for lack of permission and prove nothing about sharing.
        ASSERT_EQ(::chown(sim.path().c_str(), test::UnprivilegedUid(), test::UnprivilegedGid()), 0)
            << sim.path() << ": " << std::strerror(errno);
    }
    const std::string expected = "Can't open \"" + sim.path() + "\" at 9600 baud.";
    // The body may run in a child process, where a failed EXPECT would not reach this one. It
    // reports by its return value instead: 0 for the right refusal, 1 for a shared port, 2 for
    // another message, with details on stderr.
    const int status = test::RunUnprivileged([&] {
        Turntable* first = Turntable::Open(sim.path().c_str(), kBaud, kSteps);
        int result = 0;
        try {
            Turntable::Open(sim.path().c_str(), kBaud, kSteps)->Release();
            std::fprintf(stderr, "a second open shared the port\n");
            result = 1;
        } catch (const brx::ErrorX& e) {
            if (e.message().str() != expected) {
                std::fprintf(stderr, "second open refused with: %s\n", e.message().str().c_str());
                result = 2;
            }
        }
        // The first table is held until the second open has been tried, since the port counts as
        // in use only while it lives.
        first->Release();
        return result;
    });
    EXPECT_EQ(status, 0) << "as uid " << test::UnprivilegedUid();
}

}  // namespace
}  // namespace lumora
