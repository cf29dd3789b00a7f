// The folder change notification on a real folder: which operations count as a file-name
// change. The kernel queues an event before the causing call returns, so ChangedQ right after
// an operation tells deterministically whether it was reported.
#include "platform/change_notification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/event.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lumora::ChangeNotification;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

// The setup runs before the folder is watched, so what it creates is never reported; only the act
// runs under the watch.
struct Case {
    const char* name;
    void (*setup)(const fs::path& dir);
    void (*act)(const fs::path& dir);
    bool reported;
};

void Nothing(const fs::path&) {}
void OneFile(const fs::path& dir) {
    WriteFile(dir / "a.jpg", "first");
}
void SubFolder(const fs::path& dir) {
    fs::create_directory(dir / "sub");
}

constexpr Case kCases[] = {
    {"file written and closed", Nothing, [](const fs::path& d) { WriteFile(d / "n.jpg", "x"); },
     true},
    {"empty file created", Nothing,
     [](const fs::path& d) { ::close(::open((d / "e.jpg").c_str(), O_CREAT | O_WRONLY, 0644)); },
     true},
    {"file deleted", OneFile, [](const fs::path& d) { fs::remove(d / "a.jpg"); }, true},
    {"file renamed in the folder", OneFile,
     [](const fs::path& d) { fs::rename(d / "a.jpg", d / "b.jpg"); }, true},
    {"file moved out", OneFile,
     [](const fs::path& d) {
         // The target is a sibling of the watched folder, named after it with ".out" added. It
         // stays inside the temporary parent and on the same file system, which a rename needs.
         fs::rename(d / "a.jpg", d.parent_path() / (d.filename().string() + ".out"));
     },
     true},
    {"hard link made", OneFile,
     [](const fs::path& d) { fs::create_hard_link(d / "a.jpg", d / "link.jpg"); }, true},
    {"FIFO made", Nothing,
     [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "f.jpg").c_str(), 0644), 0); }, true},
    {"symbolic link made", OneFile,
     [](const fs::path& d) { fs::create_symlink(d / "a.jpg", d / "sym.jpg"); }, true},
    {"contents rewritten", OneFile, [](const fs::path& d) { WriteFile(d / "a.jpg", "second"); },
     false},
    {"contents appended", OneFile,
     [](const fs::path& d) {
         // Opened without O_CREAT: the name must exist already, so the write can only be a change
         // of contents.
         int fd = ::open((d / "a.jpg").c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
     },
     false},
    {"permissions changed", OneFile,
     [](const fs::path& d) { fs::permissions(d / "a.jpg", fs::perms::owner_read); }, false},
    {"file read", OneFile,
     [](const fs::path& d) { ASSERT_EQ(lumora::test::ReadFile(d / "a.jpg"), "first"); }, false},
    {"sub-folder made", Nothing, SubFolder, false},
    {"file made inside a sub-folder", SubFolder,
     [](const fs::path& d) { WriteFile(d / "sub" / "x.jpg", "x"); }, false},
    {"sub-folder renamed", SubFolder, [](const fs::path& d) { fs::rename(d / "sub", d / "sub2"); },
     false},
};

TEST(ChangeNotification, ReportsFileNameChangesOnly) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The watched folder is one level below the temporary one, so that a file can be moved out
        // of it and still be cleaned up with the parent.
        TempDir parent;
        fs::path dir = parent / "watched";
        fs::create_directory(dir);
        c.setup(dir);
        ChangeNotification n;
        ASSERT_TRUE(n.Open(dir.string()));
        c.act(dir);
        // One call takes everything that is pending. A rename drops one name and adds another, yet
        // it is a single report and the next call answers false.
        EXPECT_EQ(n.ChangedQ(), c.reported);
        // Consumed: nothing more is pending.
        EXPECT_FALSE(n.ChangedQ());
    }
}

TEST(ChangeNotification, CreationIsReportedWhenTheWriterCloses) {
    TempDir dir;
    ChangeNotification n;
    ASSERT_TRUE(n.Open(dir.str()));
    // The name is in the folder from this call on, but the report is held back until the writer
    // closes, so that nobody reads half a file.
    int fd = ::open((dir / "slow.jpg").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "half", 4), 4);
    EXPECT_FALSE(n.ChangedQ());  // still being written
    ASSERT_EQ(::write(fd, "rest", 4), 4);
    ::close(fd);
    EXPECT_TRUE(n.ChangedQ());
    // Writing it again later is a content change.
    WriteFile(dir / "slow.jpg", "again");
    EXPECT_FALSE(n.ChangedQ());
}

// Until the notification reports a change, or a generous deadline passes.
bool ReportedWithin(ChangeNotification& n, std::chrono::seconds limit) {
    // The steady clock does not jump when the system time is set, so the limit holds. A true
    // answer has already consumed the change, and a following ChangedQ starts from nothing.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (n.ChangedQ())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A name that appears complete, with no writer to close it, is reported without a close.
TEST(ChangeNotification, NamesLinkedInWithoutAWriterAreReported) {
    struct LinkCase {
        const char* name;
        void (*act)(const fs::path& dir, const fs::path& outside);
    };
    constexpr LinkCase kLinks[] = {
        {"hard link whose other name is then removed",
         [](const fs::path& d, const fs::path& o) {
             // The file is complete before its name appears in the watched folder. Once the
             // outside name is removed, the file has a single link, just like one that a writer
             // has newly created there, so the link count cannot tell the two apart.
             WriteFile(o / "a.jpg", "complete");
             fs::create_hard_link(o / "a.jpg", d / "a.jpg");
             fs::remove(o / "a.jpg");
         }},
        {"unnamed file written, then linked in",
         [](const fs::path& d, const fs::path&) {
             // O_TMPFILE opens a file in the folder without giving it a name, so the name appears
             // only with the linkat below, after all the data is written.
             int fd = ::open(d.c_str(), O_TMPFILE | O_WRONLY, 0644);
             if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
                 GTEST_SKIP() << "no O_TMPFILE on this file system";
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "complete", 8), 8);
             const std::string self = "/proc/self/fd/" + std::to_string(fd);
             // The path under /proc/self/fd is a symbolic link; AT_SYMLINK_FOLLOW makes linkat
             // link the open file itself.
             ASSERT_EQ(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (d / "t.jpg").c_str(),
                                AT_SYMLINK_FOLLOW),
                       0);
             ::close(fd);
         }},
    };
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.name);
        TempDir dir, outside;
        ChangeNotification n;
        ASSERT_TRUE(n.Open(dir.str()));
        c.act(dir.path(), outside.path());
        // The 20 seconds only bound a failure; the helper returns as soon as the change is
        // reported.
        EXPECT_TRUE(ReportedWithin(n, std::chrono::seconds(20)));
        EXPECT_FALSE(n.ChangedQ());
    }
}

// A writer that keeps its file open is reported once it has stopped writing for a while.
TEST(ChangeNotification, WriterThatNeverClosesIsReportedAfterSettling) {
    TempDir dir;
    ChangeNotification n;
    ASSERT_TRUE(n.Open(dir.str()));
    int fd = ::open((dir / "open.jpg").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    // Right after the write the file could still grow, so it is not reported yet. With no close to
    // wait for, the quiet time afterwards has to bring the report.
    EXPECT_FALSE(n.ChangedQ());
    EXPECT_TRUE(ReportedWithin(n, std::chrono::seconds(20)));
    // Its close comes after the report and reports nothing more.
    ::close(fd);
    EXPECT_FALSE(n.ChangedQ());
}

// Wait wakes for a settled creation by itself, without any further event.
TEST(ChangeNotification, WaitEndsWhenACreationSettles) {
    TempDir dir, outside;
    ChangeNotification n;
    ASSERT_TRUE(n.Open(dir.str()));
    lumora::Event stop;
    const int stopFd = stop.fd();
    WriteFile(outside / "a.jpg", "complete");
    fs::create_hard_link(outside / "a.jpg", dir / "a.jpg");
    fs::remove(outside / "a.jpg");
    // Everything has happened before Wait begins and the stop event is not set, so Wait must time
    // the settling itself; otherwise it would block for good.
    EXPECT_EQ(n.Wait(std::span<const int>(&stopFd, 1)), ChangeNotification::WaitResult::Changed);
}

TEST(ChangeNotification, FolderThatCannotBeWatched) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    ChangeNotification n;
    // The same object is used for both folders, so a failed Open must leave it fit for another
    // try.
    for (const fs::path& p : {dir / "missing", dir / "plain"}) {
        SCOPED_TRACE(p.string());
        EXPECT_FALSE(n.Open(p.string()));
        EXPECT_FALSE(n.valid());
        // With no descriptors to watch and no folder open, nothing could ever end the wait, so it
        // has to fail at once.
        EXPECT_EQ(n.Wait({}), ChangeNotification::WaitResult::Failed);
    }
}

TEST(ChangeNotification, WaitEndsForAChangeOrForTheStopEvent) {
    TempDir dir;
    ChangeNotification n;
    ASSERT_TRUE(n.Open(dir.str()));
    lumora::Event stop;
    const int stopFd = stop.fd();

    WriteFile(dir / "a.jpg", "x");
    // This Wait also consumes the report for a.jpg. The name is known from then on, and the
    // rewrite below is a mere change of contents.
    EXPECT_EQ(n.Wait(std::span<const int>(&stopFd, 1)), ChangeNotification::WaitResult::Changed);

    // A content change alone would block; the stop event ends the wait, and wins over a change
    // that is pending at the same time.
    WriteFile(dir / "a.jpg", "y");
    WriteFile(dir / "b.jpg", "x");
    stop.Set();
    // The preset 99 shows that Wait writes the index; the stop event is the only descriptor in the
    // span, so it is 0.
    size_t which = 99;
    EXPECT_EQ(n.Wait(std::span<const int>(&stopFd, 1), &which),
              ChangeNotification::WaitResult::Other);
    EXPECT_EQ(which, 0u);
}

// No file name changes here, but a watch on a folder that has gone would stay silent for ever, so
// the removal itself counts as a change.
TEST(ChangeNotification, RemovalOfTheWatchedFolderIsAChange) {
    TempDir parent;
    fs::path dir = parent / "gone";
    fs::create_directory(dir);
    ChangeNotification n;
    ASSERT_TRUE(n.Open(dir.string()));
    fs::remove(dir);
    EXPECT_TRUE(n.ChangedQ());
}

}  // namespace
