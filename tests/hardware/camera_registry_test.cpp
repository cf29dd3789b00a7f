// The camera hardware registry with test drivers in place of the built-in ones.
#include "hardware/camera_registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "brx/error.h"
#include "plugin/builtin_drivers.h"
#include "support/fake_drivers.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

using test::FakeDriver;
using test::FakeDriverRecord;

// The built-in drivers of these tests: what each start made, in order.
struct Started {
    // One record for each driver that really started, so a start that answers null or throws
    // leaves no gap: with the table below, index 0 is Alpha and index 1 is Gamma, and a second
    // full start adds theirs at 2 and 3. The shared pointers keep a record readable after its
    // driver is destroyed.
    static inline std::vector<std::shared_ptr<FakeDriverRecord>> records;
    // Counts calls, not successes: one full pass over the table adds 3, although only two drivers
    // come of it.
    static inline int attempts = 0;
    static inline bool throwOnSecond = false;
};

// The new driver is returned without a Release, so the reference made here goes to whoever called
// the start function.
ICameraDriver* StartAlpha() {
    ++Started::attempts;
    auto* d = MakeObject<FakeDriver>("Alpha", 2);
    Started::records.push_back(d->record());
    return d;
}
ICameraDriver* StartMissing() {
    // Counted before the throw, so a start that fails this way still shows up as an attempt.
    ++Started::attempts;
    if (Started::throwOnSecond)
        brx::ThrowError("vendor library broke");
    return nullptr;  // as a driver whose vendor library is absent
}
ICameraDriver* StartGamma() {
    ++Started::attempts;
    auto* d = MakeObject<FakeDriver>("Gamma", 3);
    Started::records.push_back(d->record());
    return d;
}

// The order matters to the tests: cameras are listed in it and the records are indexed by it. The
// driver that does not start sits in the middle, so that both a null and a throw there can be
// checked against a driver before it and one after it.
constexpr BuiltinDriver kBuiltins[] = {
    {"Alpha Camera", StartAlpha},
    {"Missing Camera", StartMissing},
    {"Gamma Camera", StartGamma},
};

// Turns the outcome of a call into text that can be compared. Only brx::ErrorX is caught; an
// exception of another type leaves this function and fails the test.
std::string Message(auto&& work) {
    try {
        work();
    } catch (const brx::ErrorX& e) {
        return e.message().str();
    }
    return "no error";
}

// A null name becomes an empty string, so the comparison in the caller fails instead of building a
// std::string from null.
std::string NameOf(ICamera* camera) {
    const char* name = nullptr;
    EXPECT_EQ(camera->GetName(&name), S_OK);
    return name ? name : "";
}

class CameraRegistryTest : public ::testing::Test {
  protected:
    // The counters are static and outlive each test, so without this a test run after another in
    // the same process would start from the earlier attempts and records.
    void SetUp() override {
        Started::records.clear();
        Started::attempts = 0;
        Started::throwOnSecond = false;
    }
};

// A registry with no built-in drivers, for tests that register their own.
class EmptyRegistryTest : public ::testing::Test {
  protected:
    // The empty span is passed on purpose: a registry made with no argument takes the installed
    // table instead.
    CameraRegistry registry_{std::span<const BuiltinDriver>{}};
};

TEST(BuiltinDriverTableTest, NamesTheFourDriversInTheirOrder) {
    auto table = BuiltinDrivers();
    // Fatal on a mismatch, because the lines below index the table up to 3.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_STREQ(table[0].name, "Kodak DCS315 Camera");
    EXPECT_STREQ(table[1].name, "Nikon D1X Camera");
    EXPECT_STREQ(table[2].name, "Kodak DCS7XX Camera");
    EXPECT_STREQ(table[3].name, "gPhoto2 Camera");  // today's cameras come last
}

TEST(BuiltinDriverTableTest, DriversThatDidNotStartAnswerNullWithoutError) {
    // No vendor library can be found: none of the built-in drivers starts.
    test::TempDir empty;
    // Must be set before the first lookup, since that is when the drivers are started.
    setenv("LUMORA_LIBRARY_PATH", empty.str().c_str(), 1);
    {
        CameraRegistry registry(BuiltinDrivers());
        for (const BuiltinDriver& b : BuiltinDrivers()) {
            SCOPED_TRACE(b.name);
            // A null here differs from an unknown name, which throws: the name is registered, but
            // there is no driver behind it.
            EXPECT_EQ(registry.GetDriver(b.name), nullptr);
        }
        EXPECT_EQ(registry.GetCameraCount(), 0);
    }
    unsetenv("LUMORA_LIBRARY_PATH");
}

TEST_F(CameraRegistryTest, RegistersTheBuiltInsOnceOnFirstLookup) {
    CameraRegistry registry(kBuiltins);
    EXPECT_EQ(Started::attempts, 0);
    ICameraDriver* alpha = registry.GetDriver("Alpha Camera");
    ASSERT_NE(alpha, nullptr);
    // Asking for one name starts the whole table, including the entries that come to nothing.
    EXPECT_EQ(Started::attempts, 3);
    EXPECT_EQ(registry.GetDriver("Missing Camera"), nullptr);
    EXPECT_EQ(registry.GetDriver("Alpha Camera"), alpha);
    EXPECT_EQ(registry.DriverCount(), 2u);  // the one that did not start holds no place
    EXPECT_EQ(Started::attempts, 3);
}

// The library's own registry is made before the plug-in installs its table, so the table is
// read when the built-ins register, and a registry made earlier still finds them.
TEST_F(CameraRegistryTest, ReadsAnInstalledTableWhenTheBuiltInsRegister) {
    CameraRegistry registry;
    // Installed after the registry was made; a registry that copied its table on construction
    // would fail the lookup of Gamma below.
    InstallBuiltinDrivers(kBuiltins);
    EXPECT_EQ(Started::attempts, 0);
    EXPECT_NE(registry.GetDriver("Gamma Camera"), nullptr);
    EXPECT_EQ(Started::attempts, 3);
    // The installed table is shared by the whole process, so an empty one is put back for the
    // tests that follow.
    InstallBuiltinDrivers({});
}

TEST_F(CameraRegistryTest, TheStartedHookRunsOnceEveryBuiltInHasStarted) {
    // What the hook saw: the starts made before each of its runs.
    static std::vector<int> seen;
    seen.clear();
    // The lambda captures nothing and can reach the vector only because that is static, which is
    // also why it is cleared first.
    CameraRegistry registry(kBuiltins, [] { seen.push_back(Started::attempts); });
    registry.GetCameraCount();
    registry.GetDriver("Gamma Camera");
    // A single 3 shows two things: the hook came after the third start, not between starts, and
    // the second call did not run it again.
    EXPECT_EQ(seen, std::vector<int>{3});
    registry.Reset(true);  // the built-ins start again on the next lookup
    registry.GetDriver("Alpha Camera");
    EXPECT_EQ(seen, (std::vector<int>{3, 6}));
}

TEST_F(CameraRegistryTest, UnknownNamesAreNotRegistered) {
    CameraRegistry registry(kBuiltins);
    // Names must match exactly: a different case, a trailing space and the empty string are all
    // refused.
    static constexpr const char* kNames[] = {"Leica M", "alpha camera", "Alpha Camera ", ""};
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            Message([&] { registry.GetDriver(name); }),
            std::string("Camera Hardware driver for device \"") + name + "\" not registered.");
    }
    // A null name is reported like an empty one rather than read.
    EXPECT_EQ(Message([&] { registry.GetDriver(nullptr); }),
              "Camera Hardware driver for device \"\" not registered.");
}

TEST_F(CameraRegistryTest, AStartThatThrowsIsNotRetriedUntilAFullReset) {
    Started::throwOnSecond = true;
    CameraRegistry registry(kBuiltins);
    // The error comes out of the lookup that set off the starts, even though the driver it asked
    // for had started without trouble.
    EXPECT_EQ(Message([&] { registry.GetDriver("Alpha Camera"); }), "vendor library broke");
    // Alpha got in before the failure; the rest were never registered, nor tried again.
    EXPECT_NE(registry.GetDriver("Alpha Camera"), nullptr);
    EXPECT_EQ(Message([&] { registry.GetDriver("Gamma Camera"); }),
              "Camera Hardware driver for device \"Gamma Camera\" not registered.");
    EXPECT_EQ(Started::attempts, 2);
    Started::throwOnSecond = false;
    registry.Reset(true);
    EXPECT_NE(registry.GetDriver("Gamma Camera"), nullptr);
    // The 2 attempts of the broken pass plus the 3 of a complete one after the reset.
    EXPECT_EQ(Started::attempts, 5);
}

TEST_F(CameraRegistryTest, ListsTheCamerasOfEveryDriverInRegistrationOrder) {
    CameraRegistry registry(kBuiltins);
    // Alpha's 2 and Gamma's 3; the driver that did not start adds none.
    ASSERT_EQ(registry.GetCameraCount(), 5);
    static constexpr const char* kNames[] = {"Alpha #1", "Alpha #2", "Gamma #1", "Gamma #2",
                                             "Gamma #3"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(NameOf(registry.GetCamera(i)), kNames[i]);
    // Each driver is asked until it answers null, once.
    EXPECT_EQ(Started::records[0]->getCameraCalls, 3);
    // Three cameras and the null that ends the list make 4 calls; Alpha's 2 cameras make 3 in the
    // same way.
    EXPECT_EQ(Started::records[1]->getCameraCalls, 4);
    registry.GetCameraCount();
    EXPECT_EQ(Started::records[0]->getCameraCalls, 3);
}

TEST_F(EmptyRegistryTest, CameraNumbersOutsideTheList) {
    struct Case {
        int cameras;
        int32_t index;
        const char* message;
    };
    // Messages count from 1, so index 2 is reported as #3 and -1 as #0. INT_MAX becomes
    // 2147483648, which does not fit in 32 bits, so the number has to be worked out in a wider
    // type.
    static constexpr Case kCases[] = {
        {0, 0, "Camera #1 don't exist (Number of Cameras = 0)"},
        {0, -1, "Camera #0 don't exist (Number of Cameras = 0)"},
        {2, 2, "Camera #3 don't exist (Number of Cameras = 2)"},
        {2, -5, "Camera #-4 don't exist (Number of Cameras = 2)"},
        {2, INT_MAX, "Camera #2147483648 don't exist (Number of Cameras = 2)"},
        {2, INT_MIN, "Camera #-2147483647 don't exist (Number of Cameras = 2)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        CameraRegistry registry{std::span<const BuiltinDriver>{}};
        FakeDriver* d = MakeObject<FakeDriver>("Cam", c.cameras);
        registry.RegisterDriver("Cam", d);
        // The registry holds its own reference, so the driver stays alive after this one is given
        // up.
        d->Release();
        EXPECT_EQ(registry.GetCameraCount(), c.cameras);
        EXPECT_EQ(Message([&] { registry.GetCamera(c.index); }), c.message);
    }
}

TEST_F(EmptyRegistryTest, ALockedThirdCameraOfFive) {
    FakeDriver* d = MakeObject<FakeDriver>("Cam", 5);
    d->lockedCameras = {2};
    registry_.RegisterDriver("Cam", d);
    d->Release();
    // The number in brackets is the size of the list: a locked camera keeps its place and is still
    // counted, so those after it keep their numbers.
    EXPECT_EQ(Message([&] { registry_.GetCamera(2); }), "Camera #3(5) is Locked");
    for (int i : {0, 1, 3, 4})
        EXPECT_EQ(NameOf(registry_.GetCamera(i)), "Cam #" + std::to_string(i + 1));
}

TEST_F(EmptyRegistryTest, ALockedDriverIsRefused) {
    FakeDriver* d = MakeObject<FakeDriver>("Cam", 2);
    d->locked = true;
    registry_.RegisterDriver("Cam", d);
    // Registering a locked driver succeeds; the lock is noticed only when the driver is looked up
    // or its cameras are listed.
    EXPECT_EQ(Message([&] { registry_.GetDriver("Cam"); }), "Camera driver is locked.");
    EXPECT_EQ(Message([&] { registry_.GetCameraCount(); }), "Camera driver is locked.");
    // The failed enumeration counts as done until Reset.
    d->locked = false;
    EXPECT_EQ(registry_.GetCameraCount(), 0);
    // Dropping the cameras alone is enough to have them listed again; the driver stays registered
    // and is now unlocked.
    registry_.Reset(false);
    EXPECT_EQ(registry_.GetCameraCount(), 2);
    // Held until here because the test changes the driver's lock after registering it.
    d->Release();
}

TEST_F(EmptyRegistryTest, ADriverErrorPassesThroughAndKeepsTheCamerasBeforeIt) {
    FakeDriver* d = MakeObject<FakeDriver>("Cam", 4);
    d->throwAtIndex = 2;
    registry_.RegisterDriver("Cam", d);
    auto record = d->record();
    d->Release();
    EXPECT_EQ(Message([&] { registry_.GetCameraCount(); }), "camera gone");
    // Indexes 0 and 1 were opened before the throw at 2. The second call answers from that
    // shortened list and does not ask the driver again, so the error is seen once.
    EXPECT_EQ(registry_.GetCameraCount(), 2);
    EXPECT_EQ(record->camerasAlive, 2);
}

// A failure answered instead of raised is passed on as well, naming the driver, the camera
// and the result; the cameras listed before it stay.
TEST_F(EmptyRegistryTest, ADriverFailureIsPassedOnAndKeepsTheCamerasBeforeIt) {
    struct Case {
        HRESULT hr;
        const char* message;
    };
    // The failing index 2 appears as camera #3, and the result is printed as eight hexadecimal
    // digits.
    constexpr Case kCases[] = {
        {E_FAIL, "Camera driver \"Cam\" failed to open camera #3 (error 0x80000008)"},
        {E_UNEXPECTED, "Camera driver \"Cam\" failed to open camera #3 (error 0x8000FFFF)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        CameraRegistry registry{std::span<const BuiltinDriver>{}};
        FakeDriver* d = MakeObject<FakeDriver>("Cam", 4);
        d->failAtIndex = 2;
        d->failWith = c.hr;
        registry.RegisterDriver("Cam", d);
        auto record = d->record();
        d->Release();
        EXPECT_EQ(Message([&] { registry.GetCameraCount(); }), c.message);
        EXPECT_EQ(registry.GetCameraCount(), 2);
        EXPECT_EQ(record->camerasAlive, 2);
    }
}

TEST_F(EmptyRegistryTest, ASecondDriverUnderAnExistingNameKeepsTheFirstInTheMap) {
    FakeDriver* first = MakeObject<FakeDriver>("First", 1);
    FakeDriver* second = MakeObject<FakeDriver>("Second", 2);
    registry_.RegisterDriver("Cam", first);
    registry_.RegisterDriver("Cam", second);
    EXPECT_EQ(registry_.GetDriver("Cam"), first);
    EXPECT_EQ(registry_.DriverCount(), 2u);
    // The second driver cannot be found by name but still lists its cameras: 1 + 2 = 3, with index
    // 2 being its second one.
    ASSERT_EQ(registry_.GetCameraCount(), 3);
    EXPECT_EQ(NameOf(registry_.GetCamera(2)), "Second #2");
    // A null entry keeps its name too: a later driver does not take it over.
    registry_.RegisterDriver("Empty", nullptr);
    registry_.RegisterDriver("Empty", first);
    EXPECT_EQ(registry_.GetDriver("Empty"), nullptr);
    first->Release();
    second->Release();
}

TEST_F(EmptyRegistryTest, TheSameDriverUnderTwoNamesIsListedOnce) {
    FakeDriver* d = MakeObject<FakeDriver>("Cam", 2);
    registry_.RegisterDriver("One", d);
    registry_.RegisterDriver("Two", d);
    EXPECT_EQ(d->RefCount(), 2);  // ours and the registry's one
    EXPECT_EQ(registry_.GetDriver("One"), d);
    EXPECT_EQ(registry_.GetDriver("Two"), d);
    // Drivers are counted by object, not by name, so the two cameras are also listed once and not
    // as four.
    EXPECT_EQ(registry_.DriverCount(), 1u);
    EXPECT_EQ(registry_.GetCameraCount(), 2);
    d->Release();
}

TEST_F(CameraRegistryTest, ResetWithoutDriversMakesNewCameras) {
    CameraRegistry registry(kBuiltins);
    ASSERT_EQ(registry.GetCameraCount(), 5);
    auto alpha = Started::records[0];
    auto gamma = Started::records[1];

    registry.Reset(false);
    // Each camera is asked to stop once before it is let go: 2 for Alpha, 3 for Gamma.
    EXPECT_EQ(alpha->requestStops, 2);
    EXPECT_EQ(gamma->requestStops, 3);
    EXPECT_EQ(alpha->camerasAlive, 0);
    EXPECT_EQ(gamma->camerasAlive, 0);
    EXPECT_EQ(alpha->shutdowns, 0);

    EXPECT_EQ(registry.GetCameraCount(), 5);
    // Two from the first listing and two new ones from the second; only the new pair is alive.
    EXPECT_EQ(alpha->camerasMade, 4);
    EXPECT_EQ(alpha->camerasAlive, 2);
    EXPECT_EQ(Started::attempts, 3);  // the drivers stay
}

TEST_F(CameraRegistryTest, ResetWithDriversShutsThemDownAndRegistersFreshOnes) {
    CameraRegistry registry(kBuiltins);
    ASSERT_EQ(registry.GetCameraCount(), 5);
    auto alpha = Started::records[0];
    auto gamma = Started::records[1];

    registry.Reset(true);
    for (const auto& r : {alpha, gamma}) {
        EXPECT_EQ(r->shutdowns, 1);
        EXPECT_FALSE(r->driverAlive);
        EXPECT_EQ(r->camerasAlive, 0);
    }
    // Asking for the count does not start the built-ins again; that waits for the next lookup.
    EXPECT_EQ(registry.DriverCount(), 0u);

    ICameraDriver* again = registry.GetDriver("Alpha Camera");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Started::attempts, 6);
    ASSERT_EQ(Started::records.size(), 4u);
    // Index 2 is the new Alpha, since the two records of the first pass are still in the list.
    EXPECT_EQ(Started::records[2]->shutdowns, 0);
    EXPECT_EQ(registry.GetCameraCount(), 5);
}

TEST_F(CameraRegistryTest, DestructionLetsGoOfCamerasAndDriversWithoutShutdown) {
    // Declared outside the block so that the record can be read once the registry is gone.
    std::shared_ptr<FakeDriverRecord> alpha;
    {
        CameraRegistry registry(kBuiltins);
        registry.GetCameraCount();
        alpha = Started::records[0];
    }
    EXPECT_EQ(alpha->camerasAlive, 0);
    EXPECT_FALSE(alpha->driverAlive);
    // Unlike Reset(true), the destructor only gives up its references: the driver is destroyed
    // without being told to shut down.
    EXPECT_EQ(alpha->shutdowns, 0);
}

}  // namespace
}  // namespace lumora
