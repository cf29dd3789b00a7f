// The PDC SDK binding over the real stand-in: loading, the driver's opening and its
// messages, the pass-through of statuses, the command flag.
#include "drivers/dcs315/dcs315_driver.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <thread>

#include <lumora/frame/com_ptr.h>
#include "browser/log_capture.h"
#include "drivers/dcs315/dcs315_fixture.h"
#include "support/loaded_module.h"

namespace lumora::dcs315 {
namespace {

using test::LogCapture;
using test::ScopedEnv;

// GetLastStatus gives 0x4101 before a thread's first call and after an opening that fails, so the
// tests below use that number to tell the binding's own answer from a status the SDK returned.
class CameraDllTest : public test::SimFixture {
  protected:
    ComPtr<CameraDll> NewDll() { return ComPtr<CameraDll>::Adopt(MakeObject<CameraDll>()); }
};

TEST_F(CameraDllTest, WithoutTheSdkOpenDriverFailsAndNoDriverStarts) {
    // Replaces the path the fixture's libraries_ member set; the destructor puts that path back
    // when the test body ends.
    ScopedEnv none("LUMORA_LIBRARY_PATH", dir_.str());  // an empty folder
    // Has to exist before NewDll, because one of the texts looked for at the end carries the
    // constructor's name.
    LogCapture log("AcquireLog");
    auto dll = NewDll();
    EXPECT_EQ(dll->OpenDriver(), E_FAIL);
    EXPECT_EQ(dll->GetLastStatus(), 0x4101u);
    EXPECT_FALSE(dll->driverOpen());
    // The same E_FAIL covers a call through an entry point that was not loaded, so a caller needs
    // no check of its own before calling.
    EXPECT_EQ(dll->DCResetCamera(nullptr), E_FAIL) << "no entry point without the SDK";
    EXPECT_EQ(StartDriver(), nullptr);
    EXPECT_NE(log.Text().find("Unable to locate PDC_SDK.dll"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("CameraDll::CameraDll()"), std::string::npos);
}

TEST_F(CameraDllTest, AnSdkLackingOneEntryPointIsNoSdk) {
    std::filesystem::path lacking = std::filesystem::path(std::getenv("LUMORA_TEST_BINARY_DIR")) /
                                    "test-libs/pdc-lacking/libPDC_SDK.so";
    ScopedEnv only("LUMORA_LIBRARY_PATH", lacking.parent_path().string());
    LogCapture log("AcquireLog");
    {
        auto dll = NewDll();
        EXPECT_EQ(dll->OpenDriver(), E_FAIL);
        EXPECT_EQ(dll->GetLastStatus(), 0x4101u);
        // One missing function discards the whole library: no half-bound SDK remains whose other
        // functions could still be called.
        EXPECT_FALSE(dll->sdkLoaded());
    }
    EXPECT_NE(log.Text().find("DCKCMSSenseCache not found in SDK"), std::string::npos)
        << log.Text();
    // That build is a library of its own: not one of its entry points was called.
    test::LoadedModule other(lacking);
    auto count = other.Function<int32_t (*)(const char*)>("sim_call_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(other.Symbol("DCKCMSSenseCache"), nullptr);
    // Zero calls shows that the entry points are checked before the opening is tried.
    EXPECT_EQ(count("DCOpenDriver"), 0);
}

TEST_F(CameraDllTest, OpensOnceAndTheCommandFlagTestsAndSets) {
    auto dll = NewDll();
    ASSERT_EQ(dll->OpenDriver(), S_OK);
    EXPECT_EQ(dll->OpenDriver(), S_OK);
    // The second OpenDriver answers S_OK from the state the first one left and does not reach the
    // SDK again.
    EXPECT_EQ(sim_call_count("DCOpenDriver"), 1);
    uint64_t args[2] = {};
    ASSERT_EQ(sim_last_args("DCOpenDriver", args, 2), 2);
    // The SDK reads this struct by layout. Ten is no multiple of four, so with a four-byte field
    // at its natural alignment the size would be rounded up to 12.
    EXPECT_EQ(sizeof(PdcDriverParams), 10u);
    EXPECT_EQ(args[1], 1u);

    EXPECT_EQ(dll->IsIdle(), 1u);
    // TryBeginCommand answers what the flag was before the call: 0 means the caller now holds it,
    // 1 that a command was already running. EndCommand answers 0 when it ended a command and 1
    // when there was none to end.
    EXPECT_EQ(dll->TryBeginCommand(), 0u);
    EXPECT_EQ(dll->TryBeginCommand(), 1u);
    EXPECT_EQ(dll->IsIdle(), 0u);
    EXPECT_FALSE(dll->IsUnlocked());
    EXPECT_EQ(dll->EndCommand(), 0u);
    EXPECT_EQ(dll->EndCommand(), 1u);
    EXPECT_EQ(dll->IsIdle(), 1u);

    auto busy = NewDll();
    busy->TryBeginCommand();
    // S_FALSE passes a SUCCEEDED check, so a caller that needs an open driver has to compare with
    // S_OK.
    EXPECT_EQ(busy->OpenDriver(), S_FALSE) << "a running command refuses the opening";
}

TEST_F(CameraDllTest, OpenDriverTurnsEachRefusalIntoItsMessage) {
    struct Case {
        uint32_t status;
        HRESULT result;
        const char* message;
    };
    // 0x6F02 is the one nonzero status here that still opens the driver. 0x4999 has no message of
    // its own and shows the fallback text.
    constexpr Case kCases[] = {
        {0x6F02, S_OK, nullptr},
        {0x4102, E_FAIL, "API Version is incorrect"},
        {0x410D, E_FAIL, "Driver object is not created"},
        {0x411B, E_FAIL, "unused fields of dwControlBits must be zero"},
        {0x411D, E_FAIL, "dwControlBits not same as in first call"},
        {0x4999, E_FAIL, "Unknown error raised when open dcs-3XX driver"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.status);
        // A new capture for each case, so that a message logged by an earlier round cannot satisfy
        // this one.
        LogCapture log("AcquireLog");
        sim_fail_next("DCOpenDriver", c.status, 1);
        auto dll = NewDll();
        EXPECT_EQ(dll->OpenDriver(), c.result);
        EXPECT_EQ(dll->driverOpen(), c.result == S_OK);
        // After a refusal the SDK's code survives in the log text only: a refusal with 0x4102
        // leaves 0x4101 as the status, while an opening with 0x6F02 keeps 0x6F02.
        EXPECT_EQ(dll->GetLastStatus(), c.result == S_OK ? c.status : 0x4101u);
        if (c.message) {
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        }
    }
}

TEST_F(CameraDllTest, AnExceptionFromInsideTheSdkIsCaught) {
    LogCapture log("AcquireLog");
    sim_throw_next("DCOpenDriver");
    auto dll = NewDll();
    EXPECT_EQ(dll->OpenDriver(), E_FAIL);
    EXPECT_EQ(dll->GetLastStatus(), 0x4101u);
    // Matched exactly as the driver writes it, spelling and line break included.
    EXPECT_NE(log.Text().find("An unhandled exeption\nhas been thrown from inside the Kodak SDK"),
              std::string::npos);
    // The scripted throw is used up by one call, so this succeeds only if the caught exception
    // left the object able to open again.
    EXPECT_EQ(dll->OpenDriver(), S_OK) << "the next try opens";
}

TEST_F(CameraDllTest, EveryEntryPointKeepsTheRawStatus) {
    auto dll = NewDll();
    ASSERT_EQ(dll->OpenDriver(), S_OK);
    uint32_t bytes = 0;
    EXPECT_EQ(dll->DCKCMSSetCacheControl(4096), S_OK);
    EXPECT_EQ(dll->DCKCMSSenseCache(&bytes), S_OK);
    // The size set two lines earlier comes back, so both calls reached the same simulated cache.
    EXPECT_EQ(bytes, 4096u);
    EXPECT_EQ(dll->GetLastStatus(), 0u);
    sim_fail_next("DCKCMSSenseCache", 0x6F02, 1);
    EXPECT_EQ(dll->DCKCMSSenseCache(&bytes), S_OK) << "0x6F02 counts as success";
    // The HRESULT folds 0x6F02 into S_OK; the raw status is the only place where a caller can
    // still see it.
    EXPECT_EQ(dll->GetLastStatus(), 0x6F02u);
    EXPECT_EQ(dll->DCKCMSGetCacheControl(nullptr), E_FAIL);
    // The HRESULT is the same E_FAIL as for a function that is not loaded; only this status tells
    // the two apart.
    EXPECT_EQ(dll->GetLastStatus(), uint32_t(PDC_ERR_BAD_PARAMETER));
}

// The browser's scan threads and the camera call the one driver: each thread reads the
// status of its own last call, whatever another thread called since.
TEST_F(CameraDllTest, EachThreadReadsTheStatusOfItsOwnCall) {
    auto dll = NewDll();
    ASSERT_EQ(dll->OpenDriver(), S_OK);
    // Leaves a failure on this thread, so the three possible readings differ: this error, 0x4101
    // for a thread without calls, and 0 for the other thread's success.
    EXPECT_EQ(dll->DCKCMSGetCacheControl(nullptr), E_FAIL);
    uint32_t before = 0, after = 0;
    std::thread other([&] {
        before = dll->GetLastStatus();
        uint32_t bytes = 0;
        dll->DCKCMSSenseCache(&bytes);
        after = dll->GetLastStatus();
    });
    // The join orders the other thread's writes to before and after ahead of the reads below.
    other.join();
    EXPECT_EQ(before, 0x4101u) << "a thread that called nothing yet";
    EXPECT_EQ(after, 0u);
    // The other thread's later success has not overwritten this thread's error.
    EXPECT_EQ(dll->GetLastStatus(), uint32_t(PDC_ERR_BAD_PARAMETER));
    // The status is kept per object as well as per thread: this thread has made calls, but none
    // through the second object.
    auto second = NewDll();
    EXPECT_EQ(second->GetLastStatus(), 0x4101u) << "another driver's call is not this one's";
}

TEST_F(CameraDllTest, ShutdownClosesTheDriverAndLeavesNoEntryPoint) {
    auto dll = NewDll();
    ASSERT_EQ(dll->OpenDriver(), S_OK);
    EXPECT_EQ(dll->Shutdown(), S_OK);
    EXPECT_EQ(sim_call_count("DCCloseDriver"), 1);
    EXPECT_FALSE(dll->driverOpen());
    // After Shutdown the entry points behave as if no SDK had been found: E_FAIL, with 0x4101 as
    // the status.
    EXPECT_EQ(dll->DCKCMSSetCacheControl(1), E_FAIL);
    EXPECT_EQ(dll->GetLastStatus(), 0x4101u);
}

TEST_F(CameraDllTest, TheDriverAnswersItsSdkInterfaceAndNoCameraWithoutOne) {
    ICameraDriver* driver = StartDriver();
    ASSERT_NE(driver, nullptr);
    ComPtr<IDcs315Sdk> sdk;
    EXPECT_EQ(driver->QueryInterface(IDcs315Sdk::IID, sdk.OutVoid()), S_OK);
    // Starts as a non-null marker that is not to be dereferenced, so the null seen below must have
    // been written by GetCamera.
    ICamera* camera = reinterpret_cast<ICamera*>(0x1);
    EXPECT_EQ(driver->GetCamera(&camera, 0), S_OK);
    EXPECT_EQ(camera, nullptr) << "no camera attached";
    // StartDriver gave a plain pointer whose reference this test owns. The SDK interface is let go
    // first, then that reference.
    sdk = nullptr;
    driver->Release();
}

}  // namespace
}  // namespace lumora::dcs315
