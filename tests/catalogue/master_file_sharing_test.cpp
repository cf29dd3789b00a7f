// The master file as several machines share it: exports at once under the file's lock, what a
// killed export leaves, the owner, group and mode of a shared file, read-only folders, links
// and files that are not lists at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "brx/error.h"
#include "brx/registry.h"
#include "catalogue/master_file.h"
#include "catalogue/master_lock.h"
#include "master_fixture.h"
#include "support/pty_files.h"
#include "support/scripted_interaction.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "support/unprivileged.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Catalogue;
using test::Imported;
using test::ReadFile;
using test::TempDir;
using test::TempRegistry;
using test::WriteFile;

bool HasCamera(const CameraList& list, const std::string& model, const std::string& serial) {
    const CameraModel* m = list.FindModel(model);
    return m && CameraList::FindCamera(*m, serial);
}

std::vector<std::string> Temporaries(const TempDir& share) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(share.path()))
        if (e.path().filename().string().starts_with(std::string(kMasterFileName) + ".tmp-"))
            names.push_back(e.path().filename().string());
    return names;
}

// Two machines (a registry store each) export to one share at the same moment, round after
// round, each with a camera of its own added per round. Without the lock both read the old
// file and the later rename drops the other's camera.
TEST(MasterFileLocking, TwoMachinesExportingAtOnceKeepEveryCamera) {
    TempDir share, machines;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t children[2];
        for (int m = 0; m < 2; ++m) {
            std::fflush(nullptr);
            children[m] = fork();
            ASSERT_GE(children[m], 0);
            if (children[m] != 0)
                continue;
            close(go[1]);
            int code = 0;
            try {
                brx::SetRegistryPath((machines / ("machine" + std::to_string(m) + ".db")).string());
                auto list = Catalogue(share.str());
                CameraModel& model = *list->FindOrAddModel("D1X").first;
                CameraList::FindOrAddCamera(model, std::to_string(m) + "-" + std::to_string(round));
                char c = 0;
                (void)!read(go[0], &c, 1);  // both start together
                code = ExportCommand(*list, nullptr) ? 0 : 1;
            } catch (const brx::ErrorX& e) {
                std::fprintf(stderr, "machine %d: %s\n", m, e.what());
                code = 2;
            }
            std::fflush(nullptr);
            _exit(code);
        }
        close(go[0]);
        close(go[1]);  // the end of the pipe starts both
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        auto file = Imported(share.str());
        for (int m = 0; m < 2; ++m)
            for (int r = 0; r <= round; ++r)
                ASSERT_TRUE(HasCamera(*file, "D1X", std::to_string(m) + "-" + std::to_string(r)))
                    << "camera " << m << "-" << r << " lost in round " << round;
    }
    EXPECT_TRUE(Temporaries(share).empty());
}

// The lock also holds between threads of one process, and a writer that cannot have it in
// time says so and leaves the file alone.
TEST(MasterFileLocking, AHeldLockMakesTheWriterWaitThenGiveUpClearly) {
    TempRegistry registry;
    TempDir share;
    WriteFile(share / kMasterFileName, "");
    auto list = Catalogue(share.str());
    list->FindOrAddModel("D1X");
    const brx::cstring file((share / kMasterFileName).string());
    {
        MasterFileLock held(file);
        EXPECT_EQ(held.path(), file.str() + ".lock");
        try {
            WriteMasterFile(*list, std::chrono::milliseconds(200));
            FAIL() << "wrote while the lock was held";
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Master camera list '" + file.str() +
                          "' is being written by another export (its lock '" + file.str() +
                          ".lock' is still held after 0.2 seconds); try again");
        }
        EXPECT_EQ(ReadFile(share / kMasterFileName), "");
    }
    // A writer that waits long enough gets the lock as soon as it is released. Once the writer
    // has the lock file open beside the held one it can only meet the held lock and wait.
    auto held = std::make_unique<MasterFileLock>(file);
    ASSERT_EQ(test::OpenDescriptorsOf(held->path().str()), 1);
    bool written = false;
    std::thread writer([&] { written = WriteMasterFile(*list, std::chrono::minutes(2)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (test::OpenDescriptorsOf(held->path().str()) < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(test::OpenDescriptorsOf(held->path().str()), 2) << "the writer never opened the lock";
    held.reset();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_NE(ReadFile(share / kMasterFileName).find("\"D1X\""), std::string::npos);
}

// An export killed while it writes leaves its temporary file; the next one removes it (and
// only files of that exact form).
TEST(MasterFileLocking, TheNextExportRemovesWhatAKilledOneLeft) {
    TempRegistry registry;
    TempDir share;
    auto big = Catalogue(share.str());
    for (int i = 0; i < 300; ++i)
        CameraList::FindOrAddCamera(*big->FindOrAddModel("Model " + std::to_string(i)).first, "1")
            .first->properties.setstr(kName, std::string(200, 'n'));
    // Names that mkstemp would not have made.
    WriteFile(share / (std::string(kMasterFileName) + ".tmp-not-ours"), "keep");
    WriteFile(share / (std::string(kMasterFileName) + ".tmp-ab"), "keep");

    int leftBehind = 0;
    for (int kill = 0; kill < 30 && leftBehind < 3; ++kill) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) WriteMasterFile(*big);
            } catch (const brx::ErrorX& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            _exit(1);
        }
        // Kill it while a temporary file of its own is there (or soon after).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t seen = 0;
        int status = 0;
        pid_t ended = 0;
        while (seen <= 2 && ended == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            seen = Temporaries(share).size();
            ended = waitpid(child, &status, WNOHANG);
        }
        ASSERT_EQ(ended, 0) << "the exporting child ended by itself";
        ::kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const size_t left = Temporaries(share).size() - 2;
        if (left == 0)
            continue;
        ++leftBehind;
        ASSERT_TRUE(WriteMasterFile(*big));
        std::vector<std::string> remaining = Temporaries(share);
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(remaining,
                  (std::vector<std::string>{std::string(kMasterFileName) + ".tmp-ab",
                                            std::string(kMasterFileName) + ".tmp-not-ours"}));
        EXPECT_EQ(Imported(share.str())->models.Count(), 300u);
    }
    EXPECT_GT(leftBehind, 0) << "no kill left a temporary file behind";
}

// A link to the shared list whose target is gone (an unmounted share) is an error: an export
// would otherwise put a local file in its place and this machine would leave the shared list.
TEST(MasterFileLinks, ALinkThatLeadsNowhereIsAnError) {
    TempRegistry registry;
    TempDir share;
    const fs::path master = share / kMasterFileName;
    fs::create_symlink(share / "unmounted" / "list.dat", master);
    const std::string expected = "Master camera list '" + master.string() + "' is a link to '" +
                                 (share / "unmounted" / "list.dat").string() +
                                 "', which does not exist";
    auto list = Catalogue(share.str());
    for (auto attempt : {+[](CameraList& l) { ImportMasterFile(l); },
                         +[](CameraList& l) { WriteMasterFile(l); }}) {
        try {
            attempt(*list);
            FAIL() << "went on through a dangling link";
        } catch (const brx::ErrorX& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    test::ScriptedInteraction ui;
    EXPECT_FALSE(ExportCommand(*list, nullptr));
    ASSERT_EQ(ui.Of("yesno").size(), 1u) << ui.Transcript();
    EXPECT_EQ(ui.Of("yesno")[0].text.rfind(expected, 0), 0u);
    EXPECT_TRUE(fs::is_symlink(master));
    EXPECT_FALSE(fs::exists(share / "unmounted"));
}

// A FIFO, a device or a folder where the list should be: refused at once, never read or
// replaced; and a regular file too big for any camera list is refused without reading it.
TEST(MasterFileKinds, FilesThatAreNotListsAreRefusedWithoutBlocking) {
    TempRegistry registry;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* readError;  // after "Can't ... file '<path>'"
        bool writeRefused;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
         ": not a regular file", true},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         ": not a regular file", true},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, ": not a regular file",
         true},
        {"17 MiB file",
         [](const fs::path& p) {
             WriteFile(p, "");
             fs::resize_file(p, 17u << 20);
         },
         ": larger than 16777216 bytes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir share;
        const fs::path master = share / kMasterFileName;
        c.make(master);
        const fs::path target = fs::is_symlink(master) ? fs::read_symlink(master) : master;
        const fs::file_type kind = fs::symlink_status(master).type();
        const int status = test::RunInChild(
            [&] {
                CameraList list(kDefaultRegistryRoot, brx::cstring(share.str()));
                try {
                    ImportMasterFile(list);
                    return 1;
                } catch (const brx::ErrorX& e) {
                    const std::string m = e.what();
                    if (m.find("file '" + target.string() + "'") == std::string::npos ||
                        m.find(c.readError) == std::string::npos) {
                        std::fprintf(stderr, "import: %s\n", m.c_str());
                        return 2;
                    }
                }
                if (!c.writeRefused)
                    return 0;
                try {
                    WriteMasterFile(list);
                    return 3;
                } catch (const brx::ErrorX& e) {
                    const std::string want =
                        "Can't write file '" + target.string() + "'" + c.readError;
                    if (e.what() != want) {
                        std::fprintf(stderr, "export: %s\n", e.what());
                        return 4;
                    }
                }
                return 0;
            },
            30);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs::symlink_status(master).type(), kind);
        EXPECT_FALSE(fs::exists(target.string() + ".lock"));
    }
}

// Replacing a list that the studio machines share through a group keeps its group and mode
// (and its owner where this process may give it), and a folder that allows no new file makes
// the export rewrite the file in place. Run as an ordinary user, since root passes every check.
TEST(MasterFilePermissions, ReplacementKeepsOwnerGroupAndModeOrRewritesInPlace) {
    constexpr gid_t kStudio = 4242;  // a group of the studio's machines
    struct Case {
        const char* name;
        mode_t folderMode, fileMode;
        bool inStudioGroup;  // the exporting user is a member
        bool inPlace;        // the file keeps its inode
    };
    constexpr Case cases[] = {
        {"group-shared file in a shared folder", 0777, 0664, true, false},
        {"read-only folder, writable file", 0555, 0666, false, true},
        {"group the user is not in", 0777, 0666, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::IsRoot() && c.fileMode != 0666)
            continue;  // only root can hand files to another group
        TempDir dir, share;
        const std::string store = (dir / "registry.db").string();
        const fs::path master = share / kMasterFileName;
        WriteFile(master, "[]\n_ItemType_ = \"Camera_models\"\n_ItemName_ = \"Old\"\n\n[]\n");
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        if (test::IsRoot()) {
            ASSERT_EQ(chown(master.c_str(), 0, kStudio), 0);
        }
        ASSERT_EQ(chmod(master.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(share.path().c_str(), c.folderMode), 0);
        struct stat before {};
        ASSERT_EQ(stat(master.c_str(), &before), 0);

        const int status = test::RunUnprivileged(
            [&] {
                brx::SetRegistryPath(store);
                try {
                    auto list = Catalogue(share.str());
                    list->FindOrAddModel("New");
                    return ExportCommand(*list, nullptr) ? 0 : 1;
                } catch (const brx::ErrorX& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    return 2;
                }
            },
            c.inStudioGroup ? std::vector<gid_t>{kStudio} : std::vector<gid_t>{});
        EXPECT_EQ(status, 0);
        chmod(share.path().c_str(), 0700);

        struct stat after {};
        ASSERT_EQ(stat(master.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        auto file = Imported(share.str());
        EXPECT_NE(file->FindModel("Old"), nullptr);
        EXPECT_NE(file->FindModel("New"), nullptr);
        EXPECT_TRUE(Temporaries(share).empty());
    }
}

// A lock file that is there but not this user's to open is another machine's lock: the
// export says so rather than going on unlocked.
TEST(MasterFilePermissions, ALockFileThatCannotBeOpenedStopsTheWrite) {
    TempDir share;
    const fs::path master = share / kMasterFileName;
    const std::string previous = "[]\n_ItemType_ = \"Lenses\"\n\"Old lens\" = 35\n\n[]\n";
    WriteFile(master, previous);
    WriteFile(share / (std::string(kMasterFileName) + ".lock"), "");
    ASSERT_EQ(chmod(master.c_str(), 0666), 0);
    ASSERT_EQ(chmod((master.string() + ".lock").c_str(), 0444), 0);
    ASSERT_EQ(chmod(share.path().c_str(), 0777), 0);
    const int status = test::RunUnprivileged([&] {
        CameraList list(kDefaultRegistryRoot, brx::cstring(share.str()));
        list.FindOrAddModel("New");
        try {
            WriteMasterFile(list);
            return 1;
        } catch (const brx::ErrorX& e) {
            const std::string want = "Can't lock master camera list '" + master.string() +
                                     "': can't open '" + master.string() +
                                     ".lock': Permission denied";
            if (e.what() == want)
                return 0;
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(master), previous);
}

// Rewriting in place is not atomic: when the write fails half way (the disk is full), the
// old list is put back.
TEST(MasterFilePermissions, AFailedRewriteInPlacePutsTheOldListBack) {
    TempDir share;
    const fs::path master = share / kMasterFileName;
    const std::string previous = "[]\n_ItemType_ = \"Lenses\"\n\"Old lens\" = 35\n\n[]\n";
    WriteFile(master, previous);
    ASSERT_EQ(chmod(master.c_str(), 0666), 0);
    ASSERT_EQ(chmod(share.path().c_str(), 0555), 0);
    const int status = test::RunUnprivileged([&] {
        CameraList big(kDefaultRegistryRoot, brx::cstring(share.str()));
        for (int i = 0; i < 100; ++i) big.FindOrAddModel("Model " + std::to_string(i));
        signal(SIGXFSZ, SIG_IGN);  // the limit is then a full disk
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteMasterFile(big);
            return 1;
        } catch (const brx::ErrorX& e) {
            return std::string(e.what()).rfind("Can't write file '" + master.string() + "'", 0) == 0
                       ? 0
                       : 2;
        }
    });
    chmod(share.path().c_str(), 0700);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(master), previous);
}

TEST(MasterFilePermissions, RootReplacingAnotherUsersListGivesItBack) {
    if (!test::IsRoot())
        GTEST_SKIP() << "only root may give a file to another owner";
    TempRegistry registry;
    TempDir share;
    const fs::path master = share / kMasterFileName;
    WriteFile(master, "");
    ASSERT_EQ(chown(master.c_str(), test::UnprivilegedUid(), 4242), 0);
    ASSERT_EQ(chmod(master.c_str(), 0640), 0);
    auto list = Catalogue(share.str());
    ASSERT_TRUE(WriteMasterFile(*list));
    struct stat st {};
    ASSERT_EQ(stat(master.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::UnprivilegedUid());
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace lumora
