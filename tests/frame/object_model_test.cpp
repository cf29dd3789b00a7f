// The object model: QueryInterface, reference counts, the separate IUnknown part, the
// caller-side string receiver and the boundary that turns exceptions into result codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <lumora/frame/com_ptr.h>
#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "brx/log.h"
#include "frame/boundary.h"
#include "support/probe_object.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

using test::IProbe;
using test::IProbeEx;
using test::ISide;
using test::Probe;

// These are the small legacy numbers, not the ones Windows headers give: E_NOTIMPL is 0x80000001
// here and 0x80004001 there. The casts to uint32_t let a code with its top bit set be compared
// with an unsigned literal.
TEST(ResultCodes, HaveTheLegacyValues) {
    EXPECT_EQ(S_OK, 0);
    EXPECT_EQ(S_FALSE, 1);
    EXPECT_EQ(uint32_t(E_NOTIMPL), 0x80000001u);
    EXPECT_EQ(uint32_t(E_INVALIDARG), 0x80000003u);
    EXPECT_EQ(uint32_t(E_NOINTERFACE), 0x80000004u);
    EXPECT_EQ(uint32_t(E_POINTER), 0x80000005u);
    EXPECT_EQ(uint32_t(E_FAIL), 0x80000008u);
    EXPECT_EQ(uint32_t(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_TRUE(FAILED(E_UNEXPECTED));
    // S_FALSE is 1, and only a set top bit means failure, so it counts as success.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(Guid, ParsesAndComparesAsFourWords) {
    constexpr GUID g = MakeGuid("9694a611-90dc-11d4-852b-0050da64c7eb");
    EXPECT_EQ(g.Data1, 0x9694a611u);
    EXPECT_EQ(g.Data2, 0x90dc);
    EXPECT_EQ(g.Data3, 0x11d4);
    // Data4 holds the last two groups of the text byte by byte in written order: 852b first, then
    // 0050da64c7eb.
    const uint8_t tail[8] = {0x85, 0x2b, 0x00, 0x50, 0xda, 0x64, 0xc7, 0xeb};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.Data4[i], tail[i]) << i;
    EXPECT_EQ(MakeGuid("9694A611-90DC-11D4-852B-0050DA64C7EB"), g);
    // A difference in any one byte makes another identifier.
    for (int i = 0; i < 8; ++i) {
        GUID other = g;
        // Flipping the lowest bit changes this one byte and leaves the other fifteen as they were.
        other.Data4[i] ^= 1;
        EXPECT_FALSE(other == g) << i;
    }
    EXPECT_EQ(IUnknown::IID, MakeGuid("00000000-0000-0000-c000-000000000046"));
}

// MakeObject hands back one reference. Each query raises the count to 2 and the Release in the
// loop brings it back to 1, so every case starts alike and the final Release answers 0.
TEST(QueryInterface, AnswersEachServedInterfaceWithOneReference) {
    auto* probe = MakeObject<Probe>(21);
    IProbeEx* primary = probe;
    struct Case {
        GUID iid;
        void* expected;
    } const cases[] = {
        {IProbeEx::IID, static_cast<IProbeEx*>(probe)},
        {IProbe::IID, static_cast<IProbe*>(probe)},  // the base of the primary interface
        {ISide::IID, static_cast<ISide*>(probe)},
        {IUnknown::IID, probe->Identity()},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(primary->QueryInterface(c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(probe->RefCount(), 2);
        // The out pointer has a different static type in each case, so the reference is given back
        // through the identity part instead. This works because all the parts share one count.
        static_cast<IUnknown*>(probe->Identity())->Release();
    }
    EXPECT_EQ(static_cast<ISide*>(probe)->Side(), -21);
    EXPECT_EQ(primary->Release(), 0u);
}

TEST(QueryInterface, UnknownPartIsOneStablePointerApartFromThePrimary) {
    auto* probe = MakeObject<Probe>();
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(probe->QueryInterface(IUnknown::IID, &first), S_OK);
    ASSERT_EQ(probe->QueryInterface(IUnknown::IID, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, static_cast<void*>(static_cast<IProbeEx*>(probe)));

    // Through the IUnknown part, the primary identifier gives the primary interface.
    auto* unknown = static_cast<IUnknown*>(first);
    void* primary = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IProbeEx::IID, &primary), S_OK);
    EXPECT_EQ(primary, static_cast<void*>(static_cast<IProbeEx*>(probe)));
    // One reference from MakeObject, two from the IUnknown queries and one from the query for the
    // primary interface. The four releases below go through different parts and still end at 0.
    EXPECT_EQ(probe->RefCount(), 4);
    unknown->Release();
    unknown->Release();
    static_cast<IProbeEx*>(primary)->Release();
    EXPECT_EQ(probe->Release(), 0u);
}

TEST(QueryInterface, RefusesNullOutAndUnservedIdentifiers) {
    auto* probe = MakeObject<Probe>();
    // IProbe is an interface the probe serves, so E_POINTER here comes from the null out pointer
    // alone.
    EXPECT_EQ(probe->QueryInterface(IProbe::IID, nullptr), E_POINTER);
    // A non-null start value shows that a refused query clears the out pointer instead of leaving
    // it untouched.
    void* out = reinterpret_cast<void*>(uintptr_t(0x1234));
    EXPECT_EQ(probe->QueryInterface(MakeGuid("00000000-0000-0000-0000-000000000001"), &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(probe->RefCount(), 1);
    probe->Release();
}

TEST(ReferenceCount, LastReleaseDestroysAndAnswersZero) {
    // n is the number of references beyond the creator's. With n = 5, AddRef answers 2 to 6,
    // Release then answers 5 down to 1, and one more Release answers 0.
    for (int n : {0, 1, 5}) {
        SCOPED_TRACE(n);
        bool destroyed = false;
        // Plain new is used because MakeObject would already have taken the first reference.
        auto* probe = new Probe(0, &destroyed);
        EXPECT_EQ(probe->RefCount(), 0);  // made with count 0
        EXPECT_EQ(probe->AddRef(), 1u);   // the creator's one reference
        for (int i = 0; i < n; ++i) EXPECT_EQ(probe->AddRef(), uint32_t(i + 2));
        for (int i = n; i > 0; --i) EXPECT_EQ(probe->Release(), uint32_t(i));
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(probe->Release(), 0u);
        // The flag lives outside the object, so it can still be read once the probe is gone.
        EXPECT_TRUE(destroyed);
    }
}

// An object holding another through a ComPtr releases it when destroyed.
class Holder final : public Object<Holder, ISide> {
  public:
    explicit Holder(IProbe* held) : held_(held) {}
    int32_t Side() override { return held_->Value(); }

  private:
    // Takes a reference of its own on construction, so the caller keeps its reference and must
    // still release it.
    ComPtr<IProbe> held_;
};

TEST(ReferenceCount, DestroyedObjectReleasesWhatItHolds) {
    bool destroyed = false;
    auto* inner = MakeObject<Probe>(7, &destroyed);
    auto* holder = MakeObject<Holder>(inner);
    // From here the holder alone keeps the inner object alive, and inner must not be used once the
    // holder is released.
    inner->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(holder->Side(), 7);
    holder->Release();
    EXPECT_TRUE(destroyed);
}

TEST(StringSink, SetReplacesTheTarget) {
    struct Case {
        const char* before;
        const char* text;  // Set
        const char* expected;
    } const cases[] = {
        {"", ".jpg", ".jpg"},
        {"old text", ".dcr", ".dcr"},  // replaces, never appends
        {"old text", nullptr, ""},     // null empties
        {"old", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        brx::cstring target(c.before);
        StringSink sink(target);
        // The sink converts to the interface pointer that callees receive, and what they set lands
        // in target.
        IStringSink* s = sink;
        EXPECT_EQ(s->Set(c.text), S_OK);
        EXPECT_EQ(target, c.expected);
        EXPECT_EQ(s->GetLength(), int32_t(std::strlen(c.expected)));
        EXPECT_STREQ(s->GetBuffer(), c.expected);
    }
}

TEST(StringSink, SetNTakesExactlyTheCharacters) {
    struct Case {
        const char* text;
        int32_t length;
        std::string expected;
    } const cases[] = {
        {"abcdef", 3, "abc"},
        {"a\0b", 3, std::string("a\0b", 3)},  // a zero byte is an ordinary character
        {"abc", 0, ""},
        {"abc", -4, ""},
        {nullptr, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        brx::cstring target("previous");
        StringSink sink(target);
        EXPECT_EQ(static_cast<IStringSink*>(sink)->SetN(c.text, c.length), S_OK);
        // Compared as std::string, length included, so that "a\0b" is checked in full and not just
        // up to its zero byte. A negative length, or a null text with length 5, gives an empty
        // string and still answers S_OK.
        EXPECT_EQ(target.str(), c.expected);
    }
    EXPECT_EQ(SetString(nullptr, "x"), E_POINTER);
}

// Guard's log lines go to the shared log: point it at a file of the test's own.
class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LUMORA_LOG", (dir_ / "log.txt").c_str(), 1);
        // A change to LUMORA_LOG takes effect through this reload, so each setenv or unsetenv here
        // is followed by one.
        brx::ReloadLogConfiguration();
    }
    // Runs before dir_ is destroyed, so the shared log no longer points into the folder when it
    // goes.
    void TearDown() override {
        unsetenv("LUMORA_LOG");
        brx::ReloadLogConfiguration();
    }
    std::string Log() const { return test::ReadFile(dir_ / "log.txt"); }
    test::TempDir dir_;
};

TEST_F(GuardTest, PassesTheWorksResultThrough) {
    EXPECT_EQ(Guard("Ctx: ", [] { return S_FALSE; }), S_FALSE);
    // A failure code that is returned, not thrown, passes through without a log line.
    EXPECT_EQ(Guard("Ctx: ", [] { return E_INVALIDARG; }), E_INVALIDARG);
    EXPECT_EQ(Log(), "");
}

TEST_F(GuardTest, TurnsExceptionsIntoFailureAndLogsThem) {
    // The lambda only throws, so its return type has to be spelled out or it would be deduced as
    // void.
    EXPECT_EQ(Guard("ImageTrap::GetImage: ",
                    []() -> HRESULT { throw brx::ErrorX("Can't open \"COM9\" at 9600 baud."); }),
              E_FAIL);
    // Only an ErrorX has its own message logged. For other exceptions, even a std::runtime_error,
    // the text "not ours" is dropped for a fixed one.
    EXPECT_EQ(
        Guard("ImageTrap::GetImage: ", []() -> HRESULT { throw std::runtime_error("not ours"); }),
        E_FAIL);
    EXPECT_EQ(Guard("Ctx: ", []() -> HRESULT { throw 42; }), E_FAIL);
    EXPECT_EQ(Log(),
              "ImageTrap::GetImage: Can't open \"COM9\" at 9600 baud.\r\n"
              "ImageTrap::GetImage: Unexpected exception\r\n"
              "Ctx: Unexpected exception\r\n");
}

// The camera operations' form: no context (their messages carry the operation's prefix) and
// a text of their own for anything but an ErrorX.
TEST_F(GuardTest, AnUnexpectedExceptionCanBeLoggedWithATextOfItsOwn) {
    EXPECT_EQ(Guard("", "Unknown Error", []() -> HRESULT { throw 42; }), E_FAIL);
    // An ErrorX keeps its own message in this form too, so the fallback text does not appear in
    // the log.
    EXPECT_EQ(Guard("", "Enexpected Error.",
                    []() -> HRESULT {
                        brx::TempErrorPrefix prefix("MakeShutImage: ");
                        brx::ThrowError("No images on Camera");
                    }),
              E_FAIL);
    EXPECT_EQ(Guard("", "Unknown Error", [] { return S_OK; }), S_OK);
    EXPECT_EQ(Log(), "Unknown Error\r\nMakeShutImage: No images on Camera\r\n");
}

TEST_F(GuardTest, ErrorPrefixScopeReachesTheLoggedMessage) {
    HRESULT hr = Guard("Open: ", []() -> HRESULT {
        // The prefix object is destroyed during unwinding, before Guard's handler runs, so the
        // prefix must already be part of the message when the error is thrown.
        brx::TempErrorPrefix prefix("Loading 'sprof32.dll' failed: ");
        brx::ThrowError("file not found");
    });
    EXPECT_EQ(hr, E_FAIL);
    // The scope ended with the work: a later error carries no prefix.
    Guard("Later: ", []() -> HRESULT { brx::ThrowError("plain"); });
    EXPECT_EQ(Log(), "Open: Loading 'sprof32.dll' failed: file not found\r\nLater: plain\r\n");
}

TEST_F(GuardTest, LogsNothingWhenTheLogIsOff) {
    unsetenv("LUMORA_LOG");
    brx::ReloadLogConfiguration();
    // The result code does not depend on logging: the exception still becomes E_FAIL.
    EXPECT_EQ(Guard("Ctx: ", []() -> HRESULT { brx::ThrowError("quiet"); }), E_FAIL);
    EXPECT_EQ(Log(), "");
}

TEST(NullOnFailure, NullsOnlyOnFailure) {
    int x = 0;
    int* out = &x;
    // S_FALSE is a success code, so the pointer stays as it was.
    EXPECT_EQ(NullOnFailure(S_FALSE, &out), S_FALSE);
    EXPECT_EQ(out, &x);
    EXPECT_EQ(NullOnFailure(E_FAIL, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // A null address is skipped and the code still comes back. The template argument is written
    // out because it can't be deduced from nullptr.
    EXPECT_EQ(NullOnFailure<int>(E_FAIL, nullptr), E_FAIL);
}

}  // namespace
}  // namespace lumora
