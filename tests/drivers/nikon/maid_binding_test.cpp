// The module binding: start-up, the capability lists, events and user-interface requests.
#include "browser/log_capture.h"
#include "brx/error.h"
#include "support/scripted_interaction.h"
#include "support/temp_dir.h"
#include "tests/drivers/nikon/nikon_fixture.h"

namespace lumora::nikon::test {
namespace {

using lumora::test::LogCapture;
using lumora::test::ScriptedInteraction;

// The driver starts twice, because the mode is set only where the module offers it. Start must
// succeed either way: the mode ends at 1 with the capability and stays at 0 without it. The fault
// is set between the reset and the second Start, so that start-up is what meets it.
TEST_F(NikonTest, StartUpSetsTheModuleModeWhenTheModuleHasIt) {
    Start();
    EXPECT_EQ(sim_maid_module_mode(), 1u);
    driver_->Shutdown();
    sim_maid_reset();
    sim_maid_set_fault(kMaidFaultNoModuleMode, 0);
    Start();
    EXPECT_TRUE(driver_->Initialized());
    EXPECT_EQ(sim_maid_module_mode(), 0u);
}

// Two steps of start-up fail in turn: loading the library from an empty folder, then opening the
// module object. The first is told on stderr as well as in ErrorText, and each gives its own text.
TEST_F(NikonTest, StartUpFailuresAreRecordedAndLeaveNothingOpen) {
    lumora::test::TempDir empty;
    setenv("LUMORA_LIBRARY_PATH", empty.str().c_str(), 1);
    auto driver = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(driver->Init());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\"D1_Mod.md3\" cannot be opened.\n");
    EXPECT_EQ(driver->ErrorText(), "Failed in loading \"D1 Module\".\n");

    // With the built library's folder in the variable, the second driver gets past loading and
    // fails one step later, at the open.
    setenv("LUMORA_LIBRARY_PATH", lumora::test::BuiltLibrary("libD1_Mod.so").parent_path().c_str(),
           1);
    sim_maid_set_fault(kMaidFaultModuleOpenFails, 0);
    driver = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
    EXPECT_FALSE(driver->Init());
    EXPECT_EQ(driver->ErrorText(), "Module object can't be opened.\n");
    EXPECT_EQ(driver->binding().module(), nullptr);
}

TEST_F(NikonTest, ACapabilityCountChangedMeanwhileIsCountedAndReadAgain) {
    sim_maid_set_fault(kMaidFaultCapsChangedOnce, 0);
    Start();
    // The module's list was counted twice (the first read answered -124), the source's once.
    EXPECT_EQ(sim_maid_command_count(kMaidGetCapCount), 3u);
    // Each count is followed by one read: the module's failed read, its repeat and the source's
    // make 3.
    EXPECT_EQ(sim_maid_command_count(kMaidGetCapInfo), 3u);
    // Finding a capability shows that the list of the second read was kept, not just that it was
    // asked for.
    EXPECT_NE(MaidBinding::FindCap(*driver_->binding().module(), 0x8200), nullptr);
}

TEST_F(NikonTest, ACapabilityListThatNeverHoldsStillFailsTheStartAfterABoundedNumberOfReads) {
    sim_maid_set_fault(kMaidFaultCapsKeepChanging, 0);
    driver_ = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
    LogCapture log("");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(driver_->Init());
    // Not one of the module's diagnostic lines: the driver's own, to its log only.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(
        log.Text().find("The capabilities kept changing while they were read (-124, 8 times).\r\n"),
        std::string::npos)
        << log.Text();
    EXPECT_EQ(driver_->ErrorText(), "Failed in enumeration of capabilities.");
    // One read for each try, and nothing beyond them: the start gives up on the module's list
    // before it reads a source's.
    EXPECT_EQ(sim_maid_command_count(kMaidGetCapInfo), uint32_t(kCapsChangedTries));
    EXPECT_EQ(driver_->binding().module(), nullptr);
    // Cleared while driver_ still holds the driver that failed, so that whatever runs after the
    // test body no longer meets the fault.
    sim_maid_set_fault(kMaidFaultNone, 0);
}

TEST_F(NikonTest, AnAddChildEventOpensTheItemBeforeTheCallReturns) {
    NikonD1XCamera& camera = Start();
    uint32_t item = sim_maid_add_picture(kSource, kMaidFileJpeg, 16, 16, 1);
    const char* name = nullptr;
    ASSERT_EQ(camera.GetName(&name), S_OK);  // its wait gives the module time
    MaidObjectRef* node = MaidBinding::FindChild(*SourceNode(), item);
    ASSERT_NE(node, nullptr);
    // A capability in the node's list shows that the item was opened and its capabilities read,
    // not merely that its id was noted.
    EXPECT_NE(MaidBinding::FindCap(*node, kMaidCapDataTypes), nullptr);

    // The removal takes the same path, handled during the wait of the next GetName. The node
    // pointer found above isn't used after this.
    sim_maid_post_event(kSource, 0, kMaidEventRemoveChild, item);
    ASSERT_EQ(camera.GetName(&name), S_OK);
    EXPECT_EQ(MaidBinding::FindChild(*SourceNode(), item), nullptr);
}

TEST_F(NikonTest, EventsWithoutActionPrintTheirDiagnostics) {
    NikonD1XCamera& camera = Start();
    struct Case {
        uint32_t event;
        uint32_t data;
        const char* line;
    };
    constexpr Case kCases[] = {
        {kMaidEventWarmingUp, 0, "Event_WarmingUp to Source object is not supported.\n"},
        {kMaidEventWarmedUp, 0, "Event_WarmedUp to Source object is not supported.\n"},
        {kMaidEventCapValueChanged, 0x8112, "The value of Capability(CapID=0x8112) was changed.\n"},
        {77, 0, "Detected unknown Event to the Source object.\n"},
        {kMaidEventOrphanedChildren, 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case, so that the log compared below holds this event's line
        // alone.
        LogCapture log("");
        sim_maid_post_event(kSource, 0, c.event, c.data);
        testing::internal::CaptureStderr();
        const char* name = nullptr;
        camera.GetName(&name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        // The same line in the log, which ends it itself.
        std::string line(c.line);
        // The log ends lines with CR LF: "changed.\n" has its last character overwritten with CR
        // and LF appended, giving "changed.\r\n". The orphaned-children case expects no output,
        // and back() must not be called on an empty string.
        if (!line.empty())
            line.back() = '\r', line += '\n';
        EXPECT_EQ(log.Text(), line);
    }
}

TEST_F(NikonTest, UserInterfaceRequestsAreAskedThroughTheInteractionSeam) {
    NikonD1XCamera& camera = Start();
    struct Case {
        uint32_t kind;
        int answer;  // scripted Yes (1) or No (0); -1 none
        uint32_t expected;
    };
    // The answerer can say only Yes or No, so the driver maps it to the kind's buttons: No becomes
    // Cancel for OK/Cancel, but stays No for Yes/No/Cancel. The unlisted kind 9 is answered None.
    constexpr Case kCases[] = {
        {kMaidUiYesNo, 0, kMaidUiAnswerNo},        {kMaidUiYesNo, 1, kMaidUiAnswerYes},
        {kMaidUiOk, -1, kMaidUiAnswerOk},          {kMaidUiOkCancel, 0, kMaidUiAnswerCancel},
        {kMaidUiOkCancel, 1, kMaidUiAnswerOk},     {kMaidUiYesNoCancel, 0, kMaidUiAnswerNo},
        {kMaidUiYesNoCancel, 1, kMaidUiAnswerYes}, {9, -1, kMaidUiAnswerNone},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        ScriptedInteraction script;
        if (c.answer >= 0)
            script.yesNo.push_back(c.answer == 1);
        sim_maid_post_ui_request(kSource, c.kind, "Card is full.", "Delete?");
        const char* name = nullptr;
        camera.GetName(&name);
        EXPECT_EQ(sim_maid_last_ui_answer(), c.expected);
        // Kind 9 ends here, with only its answer checked; the other kinds must also have shown
        // exactly one text.
        if (c.kind > 3)
            continue;
        ASSERT_EQ(script.events.size(), 1u) << script.Transcript();
        const std::string& text = script.events[0].text;
        // Position 0 means that the shown text begins with both strings, each followed by a line
        // break and set apart by a blank line. What follows, such as the key hint, is left open
        // here.
        EXPECT_EQ(text.find("\nCard is full.\n\nDelete?\n"), 0u) << text;
        EXPECT_NE(text.find(">"), std::string::npos);
    }
    // kind 2 shows the Yes/No prompt itself.
    ScriptedInteraction script;
    script.yesNo.push_back(false);
    // Without a second string its paragraph is dropped altogether: the key hint follows "Format?"
    // after a single blank line.
    sim_maid_post_ui_request(kSource, kMaidUiYesNo, "Format?", nullptr);
    const char* name = nullptr;
    camera.GetName(&name);
    ASSERT_EQ(script.events.size(), 1u);
    EXPECT_EQ(script.events[0].text, "\nFormat?\n\nPress 'Y' or 'N' key. ('Y': Yes   'N': No)\n>");
}

TEST_F(NikonTest, WithNobodyToAskRequestsGetTheirDefaultAtOnce) {
    NikonD1XCamera& camera = Start();
    struct Case {
        uint32_t kind;
        uint32_t expected;
    };
    // Unasked, a request gets its most cautious button: Cancel where there is one, otherwise No,
    // and OK where that is the only choice. Yes/No/Cancel therefore gives Cancel here, though a
    // scripted No gives No.
    constexpr Case kCases[] = {{kMaidUiOk, kMaidUiAnswerOk},
                               {kMaidUiOkCancel, kMaidUiAnswerCancel},
                               {kMaidUiYesNo, kMaidUiAnswerNo},
                               {kMaidUiYesNoCancel, kMaidUiAnswerCancel}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        // From the keep-alive: nobody may be asked on the timer's thread.
        ScriptedInteraction script;
        // The script has no answers queued and must record no events, which shows that the
        // keep-alive settled the request without consulting it. The keep-alive itself still
        // reports success.
        sim_maid_post_ui_request(kSource, c.kind, "Question", nullptr);
        EXPECT_TRUE(camera.KeepAlive());
        EXPECT_EQ(sim_maid_last_ui_answer(), c.expected);
        EXPECT_TRUE(script.events.empty());
    }
    // No answerer installed and no display: the silent answerer's Cancel.
    sim_maid_post_ui_request(kSource, kMaidUiYesNoCancel, "Question", nullptr);
    const char* name = nullptr;
    camera.GetName(&name);
    EXPECT_EQ(sim_maid_last_ui_answer(), uint32_t(kMaidUiAnswerCancel));
}

// An answerer that looks at the camera while a request is being asked.
class ProbingInteraction final : public Interaction {
  public:
    explicit ProbingInteraction(NikonD1XCamera& camera) : camera_(camera), scope_(*this) {}
    void Message(WindowHandle, const brx::cstring&, const brx::cstring&) override {}
    // Runs inside the driver's call, while the capture is under way. It only records what it sees,
    // for the test to check after MakeShut returns, and answers Yes.
    bool AskYesNo(WindowHandle, const brx::cstring&, const brx::cstring&) override {
        unlocked = camera_.IsUnlocked();
        // The exception is caught here so that it doesn't travel up through the driver's request
        // handling and disturb the capture.
        try {
            camera_.GetProperties();
        } catch (const brx::ErrorX& e) {
            thrown = e.what();
        }
        return true;
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return {}; }
    bool Prompt(PromptRequest&) override { return false; }
    bool AllCameras(AllCamerasRequest&) override { return false; }
    bool AllLenses(AllLensesRequest&) override { return false; }

    // Starts as true, the value the test rejects, so a question that is never asked fails the test
    // instead of passing unnoticed.
    bool unlocked = true;
    std::string thrown;

  private:
    NikonD1XCamera& camera_;
    // Declared last, so it is built once the other members are ready and destroyed before them:
    // the answerer isn't reachable with its members gone.
    InteractionScope scope_;
};

TEST_F(NikonTest, WhileACaptureRunsTheCameraIsBusy) {
    NikonD1XCamera& camera = Start();
    sim_maid_set_capture(kSource, kMaidFileJpeg, 32, 32, 0);
    ProbingInteraction probe(camera);
    // Posted before the shutter call, so that the question is met during the capture and the probe
    // looks at a locked camera.
    sim_maid_post_ui_request(kSource, kMaidUiYesNo, "Busy?", nullptr);
    ASSERT_EQ(camera.MakeShut(0), S_OK) << camera.ErrorText().c_str();
    EXPECT_FALSE(probe.unlocked);
    EXPECT_EQ(probe.thrown, "Camera is busy");
    // The lock must end with the capture: the same GetProperties that threw inside the question
    // now succeeds.
    EXPECT_TRUE(camera.IsUnlocked());
    EXPECT_NE(camera.GetProperties(), nullptr);
}

}  // namespace
}  // namespace lumora::nikon::test
