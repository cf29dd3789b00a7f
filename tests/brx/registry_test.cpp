// Registry keys in one process: values, names, subkeys, deletion, transactions and the
// choice of store file.
#include "brx/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brx/error.h"
#include "registry_fixture.h"

namespace {

using brx::cstring;
using brx::HKEY_CURRENT_USER;
using brx::HKEY_LOCAL_MACHINE;
using brx::RegIter;
using brx::RegKey;
using brx::RegTransaction;
using brx::RegType;
using lumora::test::OnFreshThread;
using lumora::test::RegistryTest;
using lumora::test::ScopedEnv;

// Four levels deep, so opening it with creation allowed also has to make the parents.
constexpr const char* kHardware = "Software\\Quillon\\Tessary\\Hardware";

// Converts to std::string so that whole lists can be compared and printed by EXPECT_EQ.
std::vector<std::string> Strings(const std::vector<cstring>& v) {
    std::vector<std::string> out;
    for (const cstring& s : v) out.push_back(s.str());
    return out;
}

// Lists the names in the order RegIter gives them, so comparisons with the result check the
// sorting as well.
std::vector<std::string> Subkeys(const RegKey& key) {
    std::vector<std::string> out;
    for (RegIter it(key); !it.Done(); it.Next()) out.push_back(it.Name().str());
    return out;
}

using RegistryValues = RegistryTest;

TEST_F(RegistryValues, RoundTripThroughTheStoreFile) {
    // Empty, with backslashes, non-ASCII UTF-8, with a NUL inside, and long. The explicit length
    // of 10 keeps the text after the NUL, which a plain literal would lose.
    const std::string strings[] = {"", "\\\\server\\share\\master", "caf\xc3\xa9 \xe6\x97\xa5",
                                   std::string("nul\0inside", 10), std::string(5000, 'x')};
    // Values that a detour through text or an integer column could change: negative zero, a very
    // small number, the largest double, the infinities and NaN.
    const double floats[] = {0.0,
                             -0.0,
                             4.65,
                             -1,
                             1e-300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    {
        RegKey key(HKEY_LOCAL_MACHINE, kHardware);
        for (size_t i = 0; i < std::size(strings); ++i)
            key.SetString("s" + std::to_string(i), strings[i]);
        for (size_t i = 0; i < std::size(floats); ++i)
            key.SetFloat("f" + std::to_string(i), floats[i]);
        key.SetBool("yes", true);
        key.SetBool("no", false);
    }
    // Another connection sees exactly what was written.
    OnFreshThread([&] {
        // Opened without creation, so the key itself must have reached the file too.
        RegKey key(HKEY_LOCAL_MACHINE, kHardware, false);
        for (size_t i = 0; i < std::size(strings); ++i) {
            SCOPED_TRACE("string " + std::to_string(i));
            cstring v;
            ASSERT_TRUE(key.GetString("s" + std::to_string(i), v));
            EXPECT_EQ(v.str(), strings[i]);
        }
        for (size_t i = 0; i < std::size(floats); ++i) {
            SCOPED_TRACE("float " + std::to_string(i));
            double v = 0;
            ASSERT_TRUE(key.GetFloat("f" + std::to_string(i), v));
            // NaN compares unequal even to itself, so it needs a test of its own.
            if (std::isnan(floats[i])) {
                EXPECT_TRUE(std::isnan(v));
            } else {
                EXPECT_EQ(v, floats[i]);
                // -0.0 == 0.0 holds, so only the sign bit shows that negative zero came back as
                // written.
                EXPECT_EQ(std::signbit(v), std::signbit(floats[i]));
            }
        }
        // Starts as false so that reading "yes" has to change it, and the true left behind makes
        // reading "no" change it back.
        bool b = false;
        ASSERT_TRUE(key.GetBool("yes", b));
        EXPECT_TRUE(b);
        ASSERT_TRUE(key.GetBool("no", b));
        EXPECT_FALSE(b);
    });
}

TEST_F(RegistryValues, GettersAnswerOnlyForAValueOfTheirType) {
    RegKey key(HKEY_LOCAL_MACHINE, kHardware);
    key.SetFloat("PixelSizeMCM", 9);
    // The outputs start with recognisable values because a getter that returns false must leave
    // its output alone. Callers can therefore preset a default and ignore the result.
    cstring s = "untouched";
    bool b = true;
    double f = -5;
    EXPECT_FALSE(key.GetString("PixelSizeMCM", s));
    EXPECT_FALSE(key.GetBool("PixelSizeMCM", b));
    EXPECT_FALSE(key.GetFloat("Missing", f));
    EXPECT_EQ(s, "untouched");
    EXPECT_TRUE(b);
    EXPECT_EQ(f, -5);
    EXPECT_EQ(key.GetType("PixelSizeMCM"), RegType::Float);
    // A missing value has the type None; asking for its type does not throw.
    EXPECT_EQ(key.GetType("Missing"), RegType::None);

    // Setting another type replaces the value.
    key.SetString("PixelSizeMCM", "9.0");
    EXPECT_FALSE(key.GetFloat("PixelSizeMCM", f));
    EXPECT_TRUE(key.GetString("PixelSizeMCM", s));
    EXPECT_EQ(s, "9.0");
    // Still one name: the string took the place of the number instead of being stored beside it.
    EXPECT_EQ(Strings(key.ValueNames()), std::vector<std::string>{"PixelSizeMCM"});
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegKey key(HKEY_LOCAL_MACHINE, kHardware);
    key.SetString("RemoteLogDir", "/a");
    // Differs only in case, so it overwrites the first value while the name keeps the spelling it
    // was created with.
    key.SetString("REMOTELOGDIR", "/b");
    cstring s;
    ASSERT_TRUE(key.GetString("remotelogdir", s));
    EXPECT_EQ(s, "/b");
    EXPECT_EQ(Strings(key.ValueNames()), std::vector<std::string>{"RemoteLogDir"});

    RegKey models(key, "Camera_models");
    // With creation off, this succeeds only if every level of the path is found without regard to
    // case. Path() then reports the stored spelling, not the one passed in.
    RegKey again(HKEY_LOCAL_MACHINE, "SOFTWARE\\quillon\\TESSARY\\hardware\\CAMERA_MODELS", false);
    EXPECT_EQ(again.Path(), "Software\\Quillon\\Tessary\\Hardware\\Camera_models");
    EXPECT_EQ(again.FullName(),
              "HKEY_LOCAL_MACHINE\\Software\\Quillon\\Tessary\\Hardware\\Camera_models");
    RegKey same(again, "dcs315c");  // creating under another spelling finds the one key
    // Opened without creation: it must find the key made as "dcs315c", or the constructor throws.
    RegKey first(models, "DCS315C", false);
    EXPECT_EQ(Subkeys(models), std::vector<std::string>{"dcs315c"});
}

TEST_F(RegistryValues, RootsAreSeparateTrees) {
    // The same path under both roots, with different numbers, so that a lookup which ignored the
    // root would return the wrong one.
    RegKey machine(HKEY_LOCAL_MACHINE, "Software\\Lumora\\CBrowseModal");
    RegKey user(HKEY_CURRENT_USER, "Software\\Lumora\\CBrowseModal");
    machine.SetFloat("Width", 1);
    user.SetFloat("Width", 2);
    double f = 0;
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software\\Lumora\\CBrowseModal").GetFloat("Width", f));
    EXPECT_EQ(f, 1);
    EXPECT_TRUE(user.GetFloat("Width", f));
    EXPECT_EQ(f, 2);
    EXPECT_EQ(user.FullName(), "HKEY_CURRENT_USER\\Software\\Lumora\\CBrowseModal");
    // An empty path opens the root itself.
    RegKey machineRoot(HKEY_LOCAL_MACHINE, "");
    EXPECT_EQ(Subkeys(machineRoot), std::vector<std::string>{"Software"});
}

using RegistryKeys = RegistryTest;

TEST_F(RegistryKeys, OpeningWithoutCreateFindsOnlyExistingKeys) {
    RegKey key;
    // Open reports a missing key by returning false and leaves the object closed. The constructor
    // has no result to return, so below it throws for the same case.
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, kHardware, false));
    EXPECT_FALSE(key.IsOpen());
    try {
        RegKey missing(HKEY_LOCAL_MACHINE, kHardware, false);
        FAIL() << "opened a missing key";
    } catch (const brx::ErrorX& e) {
        EXPECT_STREQ(e.what(),
                     "Registry key 'HKEY_LOCAL_MACHINE\\Software\\Quillon\\Tessary\\Hardware' "
                     "does not exist");
    }
    // Nothing was created on the way.
    RegKey root(HKEY_LOCAL_MACHINE, "");
    EXPECT_TRUE(Subkeys(root).empty());

    // Create makes the whole chain, parents included, which the next Open relies on when it looks
    // for a parent without creating it.
    EXPECT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kHardware));
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "Software\\Quillon", false));
    EXPECT_EQ(Subkeys(key), std::vector<std::string>{"Tessary"});
    // Parent and target are the same object, so Open has to take what it needs from the parent
    // before it replaces its own state.
    EXPECT_TRUE(key.Open(key, "Tessary", false));  // a key may reopen itself below
    EXPECT_EQ(key.Path(), "Software\\Quillon\\Tessary");
}

TEST_F(RegistryKeys, BadPathsAreRefusedAndCreateNothing) {
    // A leading, a trailing and a doubled separator, and a lone one, each leave an empty name. The
    // empty path is not in the list because it names the root.
    constexpr const char* kBad[] = {"\\Software", "Software\\", "Software\\\\Lumora", "\\"};
    for (const char* path : kBad) {
        SCOPED_TRACE(path);
        try {
            RegKey key(HKEY_LOCAL_MACHINE, path);
            ADD_FAILURE() << "accepted";
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid registry key path '") + path + "': a key name is empty");
        }
    }
    RegKey root(HKEY_LOCAL_MACHINE, "");
    // Two of the paths begin with the valid name "Software"; a refused path must not leave even
    // that part behind.
    EXPECT_TRUE(Subkeys(root).empty());
    EXPECT_THROW(root.DeleteKey("a\\\\b"), brx::ErrorX);
    // An empty path would mean the key itself, and DeleteKey refuses that instead of removing the
    // tree under the open key.
    EXPECT_THROW(root.DeleteKey(""), brx::ErrorX);
}

TEST_F(RegistryKeys, SubkeysComeSortedWithoutRegardToCase) {
    RegKey lenses(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tessary\\Hardware\\Lenses");
    // Created out of order and in mixed case. Plain byte order would put "Macro" before
    // "angenieux", since capitals come before small letters in ASCII.
    for (const char* name : {"zoom 80-200", "Nikkor 50mm", "angenieux", "<Default>", "Macro"})
        RegKey(lenses, name).SetFloat("FocalLenMM", 1);
    // Values on the same key, which the subkey count of 5 below must leave out.
    lenses.SetFloat("b", 1);
    lenses.SetFloat("A", 1);
    RegIter it(lenses);
    EXPECT_EQ(it.Count(), 5u);
    EXPECT_EQ(Subkeys(lenses), (std::vector<std::string>{"<Default>", "angenieux", "Macro",
                                                         "Nikkor 50mm", "zoom 80-200"}));
    std::vector<std::string> values;
    // The same iterator walks the value names when asked for Kind::Values, in the same case-blind
    // order.
    for (RegIter v(lenses, RegIter::Kind::Values); !v.Done(); v.Next())
        values.push_back(v.Name().str());
    EXPECT_EQ(values, (std::vector<std::string>{"A", "b"}));
    // A snapshot: deleting while walking does not disturb the walk.
    std::vector<std::string> walked;
    // The iterator's list must not depend on the store once it is made. If it did, deleting the
    // current key could skip names or end the walk before all 5 were seen.
    for (RegIter w(lenses); !w.Done(); w.Next()) {
        walked.push_back(w.Name().str());
        lenses.DeleteKey(w.Name());
    }
    EXPECT_EQ(walked.size(), 5u);
    EXPECT_TRUE(Subkeys(lenses).empty());
}

TEST_F(RegistryKeys, DeleteKeyRemovesTheWholeSubtreeAndNothingElse) {
    RegKey models(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tessary\\Hardware\\Camera_models");
    RegKey model(models, "DCS315C");
    model.SetFloat("PixelSizeMCM", 9);
    RegKey(model, "<Default>").SetString("Lens", "Nikkor 50mm");
    // Also makes "1234" and "deeper" on the way, so the deletion has to go down several levels.
    RegKey(model, "1234\\deeper\\still").SetBool("x", true);
    RegKey(models, "D1X").SetFloat("PixelSizeMCM", 8);
    // Begins with the name deleted below, so a deletion that matched by text prefix would wrongly
    // take this key along.
    RegKey(models, "DCS315C-other").SetFloat("PixelSizeMCM", 1);

    EXPECT_TRUE(models.DeleteKey("dcs315c"));
    // The second call finds nothing and returns false: deleting a missing key is not an error.
    EXPECT_FALSE(models.DeleteKey("DCS315C"));
    EXPECT_EQ(Subkeys(models), (std::vector<std::string>{"D1X", "DCS315C-other"}));
    // The handle opened earlier stays usable as an object, but it reports that its key is gone.
    EXPECT_FALSE(model.Exists());
    // Recreating the model brings back none of its old values or subkeys.
    RegKey fresh(models, "DCS315C");
    double f = 0;
    EXPECT_FALSE(fresh.GetFloat("PixelSizeMCM", f));
    EXPECT_TRUE(Subkeys(fresh).empty());
    EXPECT_TRUE(RegKey(models, "D1X").GetFloat("PixelSizeMCM", f));
    EXPECT_EQ(f, 8);

    // A relative path deletes below it; the values of the other keys stay.
    RegKey(models, "D1X\\1\\2");
    // Takes "2" along with "1" but must leave "D1X", the first part of the path, in place with its
    // value.
    EXPECT_TRUE(models.DeleteKey("D1X\\1"));
    EXPECT_EQ(Subkeys(RegKey(models, "D1X")), std::vector<std::string>{});
    EXPECT_TRUE(RegKey(models, "D1X").GetFloat("PixelSizeMCM", f));
}

TEST_F(RegistryKeys, DeleteValue) {
    RegKey key(HKEY_LOCAL_MACHINE, kHardware);
    key.SetBool("EnableLog", true);
    key.SetString("RemoteLogDir", "/m");
    // The name is matched without regard to case here too, and the result tells whether a value
    // was there to remove.
    EXPECT_TRUE(key.DeleteValue("enablelog"));
    EXPECT_FALSE(key.DeleteValue("EnableLog"));
    bool b = false;
    EXPECT_FALSE(key.GetBool("EnableLog", b));
    EXPECT_EQ(Strings(key.ValueNames()), std::vector<std::string>{"RemoteLogDir"});
}

TEST_F(RegistryKeys, AKeyDeletedWhileOpenReadsEmptyAndRefusesWrites) {
    RegKey key(HKEY_LOCAL_MACHINE, "Software\\Gone");
    key.SetFloat("v", 1);
    // Deleted through another RegKey, so the open one gets no notice and must find out when it is
    // next used.
    RegKey(HKEY_LOCAL_MACHINE, "Software").DeleteKey("Gone");
    double f = 0;
    // Reads on a deleted key answer like reads of a missing value, without throwing. Only the
    // write below throws, as its data would otherwise be lost unnoticed.
    EXPECT_FALSE(key.GetFloat("v", f));
    EXPECT_FALSE(key.Exists());
    EXPECT_TRUE(key.SubkeyNames().empty());
    try {
        key.SetFloat("v", 2);
        FAIL() << "wrote into a deleted key";
    } catch (const brx::ErrorX& e) {
        EXPECT_STREQ(e.what(),
                     "Registry key 'HKEY_LOCAL_MACHINE\\Software\\Gone' no longer exists");
    }
    // The write did not bring the key back.
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software").SubkeyNames().empty());
}

TEST_F(RegistryKeys, AClosedKeyReadsNothingAndRefusesWrites) {
    // Never opened. Reads find nothing, while writes, deletions and use as a parent throw.
    RegKey key;
    cstring s;
    EXPECT_FALSE(key.GetString("x", s));
    EXPECT_TRUE(key.SubkeyNames().empty());
    EXPECT_THROW(key.SetString("x", "y"), brx::ErrorX);
    EXPECT_THROW(key.DeleteValue("x"), brx::ErrorX);
    EXPECT_THROW(RegKey(key, "sub"), brx::ErrorX);
}

using RegistryTransactions = RegistryTest;

TEST_F(RegistryTransactions, CommittedWritesStayAndAbandonedOnesLeaveNoTrace) {
    {
        // Started before the key is opened, so that creating the key belongs to the transaction as
        // well.
        RegTransaction tx;
        RegKey key(HKEY_LOCAL_MACHINE, "Software\\Kept");
        key.SetFloat("a", 1);
        key.SetFloat("b", 2);
        tx.Commit();
    }
    try {
        RegTransaction tx;
        RegKey key(HKEY_LOCAL_MACHINE, "Software\\Lost");
        key.SetFloat("a", 1);
        // Changes a value committed earlier, so the rollback has to restore old data as well as
        // drop the new key.
        RegKey(HKEY_LOCAL_MACHINE, "Software\\Kept").SetFloat("a", 100);
        // The exception leaves the scope before Commit is reached, and the destructor of the
        // transaction undoes its writes.
        brx::ThrowError("the save failed half-way");
    } catch (const brx::ErrorX&) {
    }
    // A separate connection sees only what was really committed to the file.
    OnFreshThread([] {
        RegKey software(HKEY_LOCAL_MACHINE, "Software", false);
        EXPECT_EQ(Subkeys(software), std::vector<std::string>{"Kept"});
        double f = 0;
        EXPECT_TRUE(RegKey(software, "Kept").GetFloat("a", f));
        EXPECT_EQ(f, 1);
    });
}

TEST_F(RegistryTransactions, AnInnerScopeLeftWithoutCommitRollsBackTheWhole) {
    {
        RegTransaction outer;
        RegKey(HKEY_LOCAL_MACHINE, "Software\\A").SetFloat("v", 1);
        {
            // Ends without Commit. Inner scopes are not separate transactions, so this dooms the
            // outer one and its write to "A" as well.
            RegTransaction inner;
            RegKey(HKEY_LOCAL_MACHINE, "Software\\B").SetFloat("v", 1);
        }
        // From here on even creating a key is refused, because the write could not be kept. Commit
        // throws too, so the caller cannot take the save for done.
        EXPECT_THROW(RegKey(HKEY_LOCAL_MACHINE, "Software\\C"), brx::ErrorX);
        EXPECT_THROW(outer.Commit(), brx::ErrorX);
    }
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "").SubkeyNames().empty());
    // The thread's connection is usable again afterwards.
    RegTransaction next;
    // A new transaction on the same thread must not inherit the failed state of the last one.
    RegKey(HKEY_LOCAL_MACHINE, "Software\\D").SetFloat("v", 1);
    next.Commit();
    EXPECT_EQ(Subkeys(RegKey(HKEY_LOCAL_MACHINE, "Software")), std::vector<std::string>{"D"});
}

// A save that committed what was left after a refused write would be reported as done with
// values missing: the whole transaction fails instead, and the store keeps what it had.
TEST_F(RegistryTransactions, ARefusedWriteFailsTheWholeTransaction) {
    RegKey(HKEY_LOCAL_MACHINE, "Software\\Saved").SetFloat("kept", 0.5);
    // Opened and then deleted underneath, which gives a handle whose writes are certain to be
    // refused inside the transaction.
    RegKey gone(HKEY_LOCAL_MACHINE, "Software\\Gone");
    RegKey(HKEY_LOCAL_MACHINE, "Software").DeleteKey("Gone");
    {
        RegTransaction tx;
        RegKey key(HKEY_LOCAL_MACHINE, "Software\\Saved");
        key.SetFloat("before", 1);
        EXPECT_THROW(gone.SetFloat("v", 1), brx::ErrorX);
        // This write would be valid by itself. It is refused because the earlier failure, although
        // caught, has already doomed the transaction.
        EXPECT_THROW(key.SetFloat("after", 2), brx::ErrorX);
        EXPECT_THROW(tx.Commit(), brx::ErrorX);
    }
    RegKey key(HKEY_LOCAL_MACHINE, "Software\\Saved", false);
    // "before" was accepted at the time, yet it is gone with the rest of the transaction.
    EXPECT_EQ(Strings(key.ValueNames()), (std::vector<std::string>{"kept"}));
}

TEST_F(RegistryTransactions, CommitTwiceIsRefused) {
    RegTransaction tx;
    // Commit finishes the transaction even though it wrote nothing, so a second call has nothing
    // left to commit and throws.
    tx.Commit();
    EXPECT_THROW(tx.Commit(), brx::ErrorX);
}

using RegistryStoreFile = RegistryTest;

TEST_F(RegistryStoreFile, FollowsTheEnvironmentBetweenCalls) {
    const std::string a = (dir_ / "a.db").string();
    // Neither folder exists yet; opening the store has to create both.
    const std::string b = (dir_ / "nested" / "folders" / "b.db").string();
    {
        // The inner scope ends the change: the fixture's own path is back in the environment
        // before the next block sets another.
        ScopedEnv env("LUMORA_REGISTRY", a);
        EXPECT_EQ(brx::GetRegistryPath(), a);
        RegKey(HKEY_CURRENT_USER, "Software\\Lumora").SetString("where", "a");
    }
    {
        ScopedEnv env("LUMORA_REGISTRY", b);
        // The same thread now writes to another file, so the path has to be looked up again rather
        // than kept from the first use.
        RegKey(HKEY_CURRENT_USER, "Software\\Lumora").SetString("where", "b");
    }
    EXPECT_TRUE(std::filesystem::exists(b));
    // The override wins over the environment until it is cleared.
    brx::SetRegistryPath(a);
    {
        ScopedEnv env("LUMORA_REGISTRY", b);
        cstring s;
        EXPECT_TRUE(RegKey(HKEY_CURRENT_USER, "Software\\Lumora").GetString("where", s));
        EXPECT_EQ(s, "a");
        // Clearing the override while the variable still names b makes the very next open use b.
        brx::SetRegistryPath("");
        EXPECT_TRUE(RegKey(HKEY_CURRENT_USER, "Software\\Lumora").GetString("where", s));
        EXPECT_EQ(s, "b");
    }
}

TEST_F(RegistryStoreFile, ATransactionStaysOnTheFileItStartedOn) {
    const std::string a = (dir_ / "a.db").string();
    const std::string b = (dir_ / "b.db").string();
    brx::SetRegistryPath(a);
    {
        RegTransaction tx;
        // Changes the path while the transaction is open. The write below must still go to a, or
        // Commit would finish a transaction that does not contain it.
        brx::SetRegistryPath(b);
        RegKey(HKEY_LOCAL_MACHINE, "Software\\InA").SetFloat("v", 1);
        tx.Commit();
    }
    // No transaction is open any more, so the new path applies and b turns out to be empty.
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "").SubkeyNames().empty());  // b
    brx::SetRegistryPath(a);
    EXPECT_EQ(Subkeys(RegKey(HKEY_LOCAL_MACHINE, "Software")), std::vector<std::string>{"InA"});
}

TEST_F(RegistryStoreFile, DefaultsToTheUsersConfigurationFolder) {
    // Removes the path set by the fixture, which would otherwise win over the folders tested here.
    // Being a local, it is destroyed before the fixture's own ScopedEnv, so the variables are
    // restored in reverse order.
    ScopedEnv noRegistry("LUMORA_REGISTRY", std::nullopt);
    const std::string xdg = (dir_ / "xdg").string();
    const std::string home = (dir_ / "home").string();
    {
        ScopedEnv x("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(brx::GetRegistryPath(), xdg + "/lumora/registry.db");
        RegKey(HKEY_CURRENT_USER, "Network\\k").SetString("RemotePath", "\\\\srv\\share");
        EXPECT_TRUE(std::filesystem::exists(xdg + "/lumora/registry.db"));
    }
    {
        // Without XDG_CONFIG_HOME the folder is .config under HOME, as the XDG convention has it.
        ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv h("HOME", home);
        EXPECT_EQ(brx::GetRegistryPath(), home + "/.config/lumora/registry.db");
        // Creating a key is enough to make the folders and the file; no value has to be set.
        RegKey(HKEY_CURRENT_USER, "Network\\k");
        EXPECT_TRUE(std::filesystem::exists(home + "/.config/lumora/registry.db"));
    }
}

}  // namespace
