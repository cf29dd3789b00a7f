// Several threads and several processes using one store at once: every committed value is
// there afterwards, and read-modify-write inside a transaction never loses an update.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "brx/error.h"
#include "brx/registry.h"
#include "registry_fixture.h"

namespace {

using brx::HKEY_LOCAL_MACHINE;
using brx::RegKey;
using brx::RegTransaction;
using lumora::test::RegistryTest;

constexpr const char* kShared = "Software\\Quillon\\Tessary\\Hardware";
constexpr int kSaves = 60;

// One catalogue-like save per round, as one transaction: values under a key of the writer's
// own, values under keys that every writer creates, and an increment of a shared counter.
void SaveRounds(const std::string& writer) {
    for (int i = 0; i < kSaves; ++i) {
        RegTransaction tx;
        RegKey root(HKEY_LOCAL_MACHINE, kShared);
        RegKey own(root, "Camera_models\\" + writer);
        own.SetFloat("v" + std::to_string(i), i);
        RegKey common(root, "Lenses\\Lens " + std::to_string(i % 7));
        common.SetString(writer, "round " + std::to_string(i));
        double count = 0;
        root.GetFloat("Saves", count);
        root.SetFloat("Saves", count + 1);
        tx.Commit();
    }
}

void ExpectEverySave(const std::vector<std::string>& writers) {
    RegKey root(HKEY_LOCAL_MACHINE, kShared, false);
    double count = 0;
    ASSERT_TRUE(root.GetFloat("Saves", count));
    EXPECT_EQ(count, kSaves * static_cast<double>(writers.size()));
    for (const std::string& w : writers) {
        SCOPED_TRACE(w);
        RegKey own(root, "Camera_models\\" + w, false);
        for (int i = 0; i < kSaves; ++i) {
            double v = -1;
            ASSERT_TRUE(own.GetFloat("v" + std::to_string(i), v)) << i;
            EXPECT_EQ(v, i);
        }
        for (int k = 0; k < 7; ++k) {
            brx::cstring s;
            EXPECT_TRUE(RegKey(root, "Lenses\\Lens " + std::to_string(k), false).GetString(w, s));
        }
    }
    EXPECT_EQ(RegKey(root, "Lenses", false).SubkeyNames().size(), 7u);
}

using RegistryConcurrency = RegistryTest;

TEST_F(RegistryConcurrency, ThreadsSavingAtOnceLoseNothing) {
    const std::vector<std::string> writers = {"t0", "t1", "t2", "t3"};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<std::string> errors(writers.size());
    for (size_t t = 0; t < writers.size(); ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < static_cast<int>(writers.size())) std::this_thread::yield();
            try {
                SaveRounds(writers[t]);
            } catch (const brx::ErrorX& e) {
                errors[t] = e.what();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    ExpectEverySave(writers);
}

TEST_F(RegistryConcurrency, TwoProcessesSavingAtOnceLoseNothing) {
    // The store does not exist yet: both processes also race to create it.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char c;
        int status = read(go[0], &c, 1) == 1 ? 0 : 2;
        if (status == 0) {
            try {
                SaveRounds("child");
            } catch (...) {
                status = 1;
            }
        }
        _exit(status);
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    std::string parentError;
    try {
        SaveRounds("parent");
    } catch (const brx::ErrorX& e) {
        parentError = e.what();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's saves failed";
    EXPECT_EQ(parentError, "");
    ExpectEverySave({"parent", "child"});
}

// The value "v" of the key Software\Shared as the child reads it; 0 when absent.
int ChildReads() {
    double v = 0;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Shared", false))
        key.GetFloat("v", v);
    return static_cast<int>(v);
}

TEST_F(RegistryConcurrency, OtherProcessesSeeASaveOnlyOnceItIsCommitted) {
    // The child starts before this process opens the store, and reads while the parent's
    // transaction holds the write lock: readers do not wait for writers.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        char seen[2] = {0, 0};
        for (char& s : seen) {
            if (read(toChild[0], &c, 1) != 1)
                _exit(2);
            try {
                s = static_cast<char>(ChildReads());
            } catch (...) {
                _exit(1);
            }
            if (write(toParent[1], &s, 1) != 1)
                _exit(2);
        }
        _exit(0);
    }
    RegKey(HKEY_LOCAL_MACHINE, "Software\\Shared").SetFloat("v", 1);
    char seen = 0;
    {
        RegTransaction tx;
        RegKey(HKEY_LOCAL_MACHINE, "Software\\Shared").SetFloat("v", 2);
        ASSERT_EQ(write(toChild[1], "r", 1), 1);
        ASSERT_EQ(read(toParent[0], &seen, 1), 1);
        EXPECT_EQ(seen, 1) << "the child saw an uncommitted value";
        tx.Commit();
    }
    ASSERT_EQ(write(toChild[1], "r", 1), 1);
    ASSERT_EQ(read(toParent[0], &seen, 1), 1);
    EXPECT_EQ(seen, 2) << "the child missed the committed value";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(RegistryConcurrency, AChildProcessOpensItsOwnConnection) {
    // The parent's connection is open when it forks; the child must not use it.
    RegKey(HKEY_LOCAL_MACHINE, "Software\\Before").SetFloat("v", 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            RegTransaction tx;
            double v = 0;
            if (!RegKey(HKEY_LOCAL_MACHINE, "Software\\Before").GetFloat("v", v) || v != 1)
                status = 3;
            RegKey(HKEY_LOCAL_MACHINE, "Software\\FromChild").SetFloat("v", 2);
            tx.Commit();
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    double v = 0;
    EXPECT_TRUE(RegKey(HKEY_LOCAL_MACHINE, "Software\\FromChild").GetFloat("v", v));
    EXPECT_EQ(v, 2);
}

}  // namespace
