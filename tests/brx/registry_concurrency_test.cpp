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
