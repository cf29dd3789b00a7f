// Store files that are not ours or are damaged: every use reports the file, and the file is
// left byte for byte as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "brx/error.h"
#include "brx/registry.h"
#include "registry_fixture.h"
#include "support/unprivileged.h"

namespace {

using brx::HKEY_LOCAL_MACHINE;
using brx::RegKey;
using lumora::test::OnFreshThread;
using lumora::test::ReadFile;
using lumora::test::RegistryTest;
using lumora::test::WriteFile;

void Sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// A store of ours with a few keys, complete in its main file (the writing thread's
// connection is closed, which folds the journal back in).
void MakeStore(const std::string& path) {
    brx::SetRegistryPath(path);
    OnFreshThread([] {
        RegKey models(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tessary\\Hardware\\Camera_models");
        for (int i = 0; i < 20; ++i)
            RegKey(models, "Model " + std::to_string(i)).SetFloat("PixelSizeMCM", i);
    });
    brx::SetRegistryPath("");
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
}

struct DamageCase {
    const char* name;
    void (*make)(const std::string& path);
    const char* message;  // what the error says after the file name
};

const DamageCase kDamage[] = {
    {"text file", [](const std::string& p) { WriteFile(p, "RemoteLogDir=/master\n"); },
     "not a registry store (the file is left as it is): file is not a database"},
    {"random bytes",
     [](const std::string& p) {
         std::string bytes(8192, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
         WriteFile(p, bytes);
     },
     "not a registry store (the file is left as it is): file is not a database"},
    {"another program's database",
     [](const std::string& p) { Sql(p, "CREATE TABLE photos(id INTEGER, path TEXT);"); },
     "the file belongs to another program (it is left as it is)"},
    {"another program's marked database",
     [](const std::string& p) { Sql(p, "PRAGMA application_id = 42;"); },
     "the file belongs to another program (it is left as it is)"},
    {"a newer layout",
     [](const std::string& p) {
         MakeStore(p);
         Sql(p, "PRAGMA user_version = 7;");
     },
     "made by a newer version (layout 7)"},
    {"our mark without our tables",
     [](const std::string& p) {
         Sql(p, "PRAGMA application_id = 1280135751; PRAGMA user_version = 1; CREATE TABLE x(y);");
     },
     "damaged (the file is left as it is): "},
    {"a damaged page",
     [](const std::string& p) {
         MakeStore(p);
         std::string bytes = ReadFile(p);
         ASSERT_GE(bytes.size(), 3 * 4096u);
         // Every page after the first (header and schema) holds our tables; scribble over
         // them all.
         for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
         WriteFile(p, bytes);
     },
     "database disk image is malformed"},
};

using RegistryDamage = RegistryTest;

TEST_F(RegistryDamage, EveryUseFailsNamingTheFileAndTheFileIsKept) {
    for (const DamageCase& c : kDamage) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / (std::string(c.name) + ".db")).string();
        c.make(path);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::string before = ReadFile(path);
        brx::SetRegistryPath(path);

        const std::string want = "Registry store '" + path + "': " + c.message;
        const std::function<void()> uses[] = {
            [] { RegKey(HKEY_LOCAL_MACHINE, "Software\\Quillon\\Tessary\\Hardware"); },
            [] {
                RegKey key;
                (void)key.Open(HKEY_LOCAL_MACHINE,
                               "Software\\Quillon\\Tessary\\Hardware\\Camera_"
                               "models\\Model 3",
                               false);
            },
            [] {
                RegKey key(HKEY_LOCAL_MACHINE, "Software\\New");
                key.SetFloat("v", 1);
            },
            [] { RegKey(HKEY_LOCAL_MACHINE, "").DeleteKey("Software"); },
            [] {
                brx::RegTransaction tx;
                RegKey(HKEY_LOCAL_MACHINE, "Software\\InTransaction").SetBool("b", true);
                tx.Commit();
            },
        };
        for (const auto& use : uses) {
            try {
                use();
                ADD_FAILURE() << "a use of the store succeeded";
            } catch (const brx::ErrorX& e) {
                EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
            }
        }
        brx::SetRegistryPath("");
        EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
    }
    // A good store still works afterwards on the same thread.
    RegKey(HKEY_LOCAL_MACHINE, "Software\\Fine").SetBool("ok", true);
    bool ok = false;
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software\\Fine").GetBool("ok", ok));
    EXPECT_TRUE(ok);
}

TEST_F(RegistryDamage, AnEmptyFileBecomesAStore) {
    WriteFile(StorePath(), "");
    RegKey(HKEY_LOCAL_MACHINE, "Software").SetFloat("v", 1);
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software", false).IsOpen());
}

TEST_F(RegistryDamage, AFolderInTheWayIsReported) {
    std::filesystem::create_directories(StorePath());
    try {
        RegKey(HKEY_LOCAL_MACHINE, "Software");
        FAIL() << "opened a folder as the store";
    } catch (const brx::ErrorX& e) {
        const std::string want = "Registry store '" + StorePath() + "': ";
        EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
    }
    EXPECT_TRUE(std::filesystem::is_directory(StorePath()));
}

// A store file made read-only (0444) in a writable folder: it still reads, and a transaction
// whose writes are refused fails its commit, even where the caller caught each refusal, and
// leaves the store as it was. Checked as an ordinary user: root may write any file.
TEST_F(RegistryDamage, AReadOnlyStoreFailsTheTransactionAndKeepsItsValues) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    const std::string path = StorePath();
    const int status = lumora::test::RunUnprivileged([&] {
        brx::SetRegistryPath(path);
        OnFreshThread([] { RegKey(HKEY_LOCAL_MACHINE, "Software\\Lens").SetFloat("mm", 50); });
        if (chmod(path.c_str(), 0444) != 0)
            return 2;
        int code = 0;
        OnFreshThread([&] {
            double mm = 0;
            if (!RegKey(HKEY_LOCAL_MACHINE, "Software\\Lens", false).GetFloat("mm", mm) || mm != 50)
                code = 3;
            try {
                brx::RegTransaction tx;
                RegKey lens(HKEY_LOCAL_MACHINE, "Software\\Lens", false);
                try {
                    lens.SetFloat("mm", 35);
                    code = 4;  // the write went through
                } catch (const brx::ErrorX&) {
                }
                tx.Commit();
                code = 5;  // reported as saved
            } catch (const brx::ErrorX& e) {
                if (std::string(e.what()).find(path) == std::string::npos)
                    code = 6;
            }
        });
        return code;
    });
    EXPECT_EQ(status, 0);
    brx::SetRegistryPath(path);
    double mm = 0;
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software\\Lens", false).GetFloat("mm", mm));
    EXPECT_EQ(mm, 50);
    brx::SetRegistryPath("");
}

}  // namespace
