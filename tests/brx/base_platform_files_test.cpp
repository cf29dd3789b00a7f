/*
 * Tests the creation of temporary files and the reading of file times against the real file
 * system. Each test works in its own temporary folder and uses stat as the independent source for
 * permissions and times. The TMPDIR test changes the environment of the whole process, so it
 * collects its results first, restores the variable and only then compares.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brx/error.h"
#include "brx/file.h"
#include "brx/path.h"
#include "platform/file_time.h"
#include "platform/temp_file.h"
#include "support/temp_dir.h"

namespace {

using lumora::test::TempDir;

TEST(TempFile, MakesDistinctEmptyPrivateFiles) {
    TempDir dir;
    brx::cstring a = lumora::MakeTempFile(dir.str(), "tmpimg");
    brx::cstring b = lumora::MakeTempFile(dir.str(), "tmpimg");
    EXPECT_NE(a, b);
    EXPECT_EQ(brx::GetFilePath(a), dir.str() + "/");
    EXPECT_TRUE(brx::GetFileNameExt(a).view().starts_with("tmpimg"));
    EXPECT_EQ(brx::getfilesize(a), 0);
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempFile, Failures) {
    TempDir dir;
    EXPECT_THROW(lumora::MakeTempFile((dir / "missing").string(), "x"), brx::ErrorX);
    // A prefix containing a separator must be refused, since it would place the file outside the
    // given folder.
    EXPECT_THROW(lumora::MakeTempFile(dir.str(), "../escape"), brx::ErrorX);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TempFile, TemporaryFolderFollowsTmpdir) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the text that getenv returned; old is used afterwards
    // only to tell whether the variable was set.
    std::string saved = old ? old : "";
    ::setenv("TMPDIR", (dir.str() + "/").c_str(), 1);
    brx::cstring set = lumora::GetTempDirectory();
    // An empty folder argument means the temporary folder, so this file lands under the TMPDIR
    // just set.
    brx::cstring made = lumora::MakeTempFile("", "p");
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    // TMPDIR now names a folder that does not exist, which makes the lookup fall back to /tmp.
    brx::cstring fallback = lumora::GetTempDirectory();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(set, dir.str());
    EXPECT_EQ(brx::GetFilePath(made), dir.str() + "/");
    EXPECT_EQ(fallback, "/tmp");
}

TEST(FileTime, CreationTimeOrModificationTimeInstead) {
    TempDir dir;
    lumora::test::WriteFile(dir / "f", "x");
    std::string path = (dir / "f").string();
    auto created = lumora::GetFileCreationTime(path);
    auto modified = lumora::GetFileModificationTime(path);
    ASSERT_TRUE(created);
    ASSERT_TRUE(modified);
    // The birth flag tells a real creation time from a modification time, so it must be false here
    // on every file system.
    EXPECT_FALSE(modified->birth);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(modified->seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(modified->nanoseconds, uint32_t(st.st_mtim.tv_nsec));
    if (!created->birth) {
        EXPECT_EQ(created->seconds, modified->seconds);  // the documented stand-in
    } else {
        // A file is not born after it was last written.
        EXPECT_LE(created->seconds, modified->seconds);
    }
    EXPECT_FALSE(lumora::GetFileCreationTime((dir / "missing").string()));
    EXPECT_FALSE(lumora::GetFileModificationTime(""));
}

}  // namespace
