// The module's run-time pieces: the resource-handle scope, module handles, the log
// categories and the per-thread start-up count of the component runtime.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "brx/log.h"
#include "frame/log_categories.h"
#include "frame/resource_scope.h"
#include "platform/com_init.h"

namespace lumora {
namespace {

// Each test asks one run-time service for its state, changes it and checks what it reports next.
// Handles come from code addresses: LocalFunction stands for the test program and a brx function
// for the core library, and the resource-scope fixture reuses both as "ours" and "host". Handles,
// log switches and start-up counts all outlive a single test, so the tests put back what they
// change.
int LocalFunction() {
    return 1;
}

TEST(ModuleHandle, NamesTheLoadedFileThatHoldsAnAddress) {
    ModuleHandle self = ModuleHandleOf(reinterpret_cast<const void*>(&LocalFunction));
    ASSERT_NE(self, nullptr);
    // /proc/self/exe is a symbolic link, so canonical() resolves it to the real path before the
    // comparison.
    EXPECT_EQ(ModuleFileName(self), std::filesystem::canonical("/proc/self/exe"));

    // An address inside the core library names libbrxcore.so's real, versioned file.
    ModuleHandle core = ModuleHandleOf(reinterpret_cast<const void*>(&brx::ReloadLogConfiguration));
    ASSERT_NE(core, nullptr);
    EXPECT_NE(core, self);
    EXPECT_TRUE(ModuleFileName(core).filename().string().starts_with("libbrxcore.so.0.1"))
        << ModuleFileName(core);

    EXPECT_EQ(ModuleHandleOf(nullptr), nullptr);
    EXPECT_TRUE(ModuleFileName(nullptr).empty());
    // An address inside a module that is not its base names no module.
    EXPECT_TRUE(ModuleFileName(static_cast<const char*>(self) + 16).empty());
}

// Sets up a host whose current resource handle differs from the library's own. With two distinct
// handles a switch by ResourceScope is visible, and so is a missing restore.
class ResourceScopeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = ResourceModuleHandle();
        SetResourceModuleHandle(ours_);
        SetCurrentResourceHandle(host_);
    }
    void TearDown() override {
        SetResourceModuleHandle(saved_);
        SetCurrentResourceHandle(nullptr);
    }
    // Member initialisers run before SetUp, so ours_ and host_ are already resolved when SetUp
    // installs them.
    ModuleHandle ours_ = ModuleHandleOf(reinterpret_cast<const void*>(&LocalFunction));
    ModuleHandle host_ =
        ModuleHandleOf(reinterpret_cast<const void*>(&brx::ReloadLogConfiguration));
    ModuleHandle saved_ = nullptr;
};

TEST_F(ResourceScopeTest, SwitchesToTheLibraryAndRestoresOnEveryWayOut) {
    {
        ResourceScope outer;
        EXPECT_EQ(CurrentResourceHandle(), ours_);
        {
            // The inner scope starts with ours_ already current, so its end must put back ours_
            // and not host_. Only the end of the outer scope brings host_ back.
            ResourceScope nested;  // a dialog opened from a dialog
            EXPECT_EQ(CurrentResourceHandle(), ours_);
        }
        EXPECT_EQ(CurrentResourceHandle(), ours_);
    }
    EXPECT_EQ(CurrentResourceHandle(), host_);

    // The throw leaves the block by stack unwinding, so the restore has to come from the scope's
    // destructor.
    EXPECT_THROW(
        {
            ResourceScope scope;
            throw std::runtime_error("dialog failed");
        },
        std::runtime_error);
    EXPECT_EQ(CurrentResourceHandle(), host_);
}

// The rows fix how names match: "acquirelog" enables AcquireLog, so case is ignored, the space
// after a comma is skipped, and "Browser" enables nothing because a prefix is not a match.
TEST(LogCategories, StartDisabledUnlessTheConfigurationNamesThem) {
    struct Case {
        const char* configuration;  // LUMORA_LOG_CATEGORIES, null for unset
        bool updates, threads, notify, acquire;
    } const cases[] = {
        {nullptr, false, false, false, false},
        {"BrowserThreads", false, true, false, false},
        {"acquirelog, NotifyThreads", false, false, true, true},
        {"*", true, true, true, true},
        {"Browser", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration ? c.configuration : "(unset)");
        if (c.configuration)
            setenv("LUMORA_LOG_CATEGORIES", c.configuration, 1);
        else
            unsetenv("LUMORA_LOG_CATEGORIES");
        BrowserUpdatesLog().Enable();  // whatever ran before, start-up disables first
        InitLogCategories();
        EXPECT_EQ(BrowserUpdatesLog().Enabled(), c.updates);
        EXPECT_EQ(BrowserThreadsLog().Enabled(), c.threads);
        EXPECT_EQ(NotifyThreadsLog().Enabled(), c.notify);
        EXPECT_EQ(AcquireLog().Enabled(), c.acquire);
    }
    // The last row leaves its own setting in the environment. Unsetting it and initialising again
    // returns the categories to their disabled start for later tests.
    unsetenv("LUMORA_LOG_CATEGORIES");
    InitLogCategories();
    EXPECT_STREQ(BrowserUpdatesLog().name(), "BrowserUpdates");
    EXPECT_STREQ(BrowserThreadsLog().name(), "BrowserThreads");
    EXPECT_STREQ(NotifyThreadsLog().name(), "NotifyThreads");
    EXPECT_STREQ(AcquireLog().name(), "AcquireLog");
}

TEST(ComInit, CountsPerThreadAndPairsEachStartWithAnEnd) {
    // The later checks use absolute counts, so the test stops here if this thread already holds a
    // start.
    ASSERT_EQ(CoInitializeCount(), 0);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    int dummy = 0;
    // A non-null argument is refused without being counted: two accepted starts and this one leave
    // the count at 2.
    EXPECT_EQ(CoInitialize(&dummy), E_INVALIDARG);
    EXPECT_EQ(CoInitializeCount(), 2);

    // Another thread starts from nothing and leaves this one's count alone.
    int32_t other[3] = {-1, -1, -1};
    // The -1 values show whether the thread wrote its results. join() finishes before they are
    // read, so the array needs no lock.
    std::thread([&] {
        other[0] = CoInitializeCount();
        other[1] = CoInitialize(nullptr);
        CoUninitialize();
        other[2] = CoInitializeCount();
    }).join();
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[1], S_OK);
    EXPECT_EQ(other[2], 0);
    EXPECT_EQ(CoInitializeCount(), 2);

    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many does nothing
    EXPECT_EQ(CoInitializeCount(), 0);
    // S_OK rather than S_FALSE shows that the surplus end left the count at zero, so this is a
    // first start again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

}  // namespace
}  // namespace lumora
