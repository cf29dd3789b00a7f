/*
 * Tests path handling, mostly through tables of inputs and expected results. Splitting, joining
 * and resolving absolute paths are plain text operations, so their tables name folders that need
 * not exist. Relative resolution and the existence queries do depend on the file system, and those
 * tests build a temporary folder first. The current folder is shared by the whole process, so the
 * test that changes it puts it back.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brx/path.h"
#include "support/temp_dir.h"

namespace {

using brx::cstring;

// One input with the expected answer of five functions. The folder keeps its trailing separators
// while the stripped form drops them: "a//b.dcr" gives "a//" and "a". Only the root keeps its
// slash in both.
struct SplitCase {
    const char* path;
    const char* folder;    // GetFilePath
    const char* stripped;  // StripFileName
    const char* name;      // GetFileNameExt, StripDirName
    const char* ext;       // GetFileExt
};

constexpr SplitCase kSplitCases[] = {
    {"a/b/c.JPG", "a/b/", "a/b", "c.JPG", ".JPG"},
    {"/c", "/", "/", "c", ""},
    {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
    {"a/b/", "a/b/", "a/b", "", ""},
    {"a.d/noext", "a.d/", "a.d", "noext", ""},
    {"/pics/.hidden", "/pics/", "/pics", ".hidden", ".hidden"},
    {"dots.", "", "", "dots.", "."},
    {"a//b.dcr", "a//", "a", "b.dcr", ".dcr"},
    {"", "", "", "", ""},
    {"/", "/", "/", "", ""},
};

TEST(Paths, SplitsFolderNameAndExtension) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brx::GetFilePath(c.path), c.folder);
        EXPECT_EQ(brx::GetFileNameExt(c.path), c.name);
        EXPECT_EQ(brx::GetFileExt(c.path), c.ext);
        // StripFileName edits its argument, so each stripping call gets a fresh copy.
        cstring s(c.path);
        EXPECT_EQ(brx::StripFileName(s), c.stripped);
        cstring d(c.path);
        EXPECT_EQ(brx::StripDirName(d), c.name);
    }
}

TEST(Paths, ExtensionOnlyFromTheNamePart) {
    // A dot in a folder name is no extension.
    EXPECT_EQ(brx::GetFileExt("/x.y/z"), "");
    // Characters and length: a view into a longer text stops at its length.
    std::string_view longer("pic.jpg.bak");
    // Seven characters cover "pic.jpg"; reading on to the terminator would give ".bak" instead.
    EXPECT_EQ(brx::GetFileExt(brx::strptr(longer.data(), 7)), ".jpg");
}

struct JoinCase {
    const char* dir;
    const char* file;
    const char* joined;
};

// Extra slashes on the folder collapse to one, an empty side adds no separator, and an absolute
// file name replaces the folder altogether.
constexpr JoinCase kJoinCases[] = {
    {"a", "b", "a/b"},
    {"a/", "b", "a/b"},
    {"a//", "b", "a/b"},
    {"/", "b", "/b"},
    {"", "b", "b"},
    {"a", "", "a"},
    {"a", "/abs/b", "/abs/b"},
    {"/master", "MasterCameraList.dat", "/master/MasterCameraList.dat"},
    {"a", "sub/c.jpg", "a/sub/c.jpg"},
};

TEST(Paths, DirFileJoinPutsExactlyOneSeparator) {
    for (const JoinCase& c : kJoinCases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.file);
        EXPECT_EQ(brx::DirFileJoin(c.dir, c.file), c.joined);
    }
}

struct FullCase {
    const char* path;
    const char* full;
};

// Going up from the root stays there: in "/a/b/../../.." the first two steps back reach "/" and
// the third changes nothing. A trailing slash is dropped, and an empty path stays empty instead of
// becoming the current folder.
constexpr FullCase kFullCases[] = {
    {"/a/b/../c", "/a/c"},
    {"/a/./b//c/", "/a/b/c"},
    {"/..", "/"},
    {"/a/b/../../..", "/"},
    {"/", "/"},
    {"//x", "/x"},
    {"/a/b/c/../../d", "/a/d"},
    {"", ""},
};

TEST(Paths, GetFullPathResolvesDotsWithoutTouchingTheDisk) {
    for (const FullCase& c : kFullCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brx::GetFullPath(c.path), c.full);
    }
}

TEST(Paths, GetFullPathIsRelativeToTheCurrentFolder) {
    lumora::test::TempDir dir;
    // The temporary folder may be reached through a symbolic link, while the system reports the
    // current folder with links resolved, so the expected text is built from the resolved path.
    std::string real = std::filesystem::canonical(dir.path()).string();
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(real);
    // There is no "sub" in the folder; the two parts cancel out as text.
    cstring rel = brx::GetFullPath("sub/../x.jpg");
    cstring dot = brx::GetFullPath(".");
    // Restored before the checks and before dir goes away, so the process is not left in a deleted
    // folder.
    std::filesystem::current_path(old);
    EXPECT_EQ(rel, real + "/x.jpg");
    EXPECT_EQ(dot, real);
}

TEST(Paths, ExistenceTests) {
    lumora::test::TempDir dir;
    lumora::test::WriteFile(dir / "f.jpg", "x");
    std::filesystem::create_directory(dir / "d");
    std::filesystem::create_symlink(dir / "d", dir / "link-to-d");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    // Links are followed, so a link to a folder counts as a folder and a dangling one does not
    // exist. A path that runs through a regular file does not exist either, and a device exists
    // without being file or folder.
    struct Case {
        std::string path;
        bool exists, file, folder;
    } cases[] = {
        {(dir / "f.jpg").string(), true, true, false},
        {(dir / "d").string(), true, false, true},
        {(dir / "link-to-d").string(), true, false, true},
        {(dir / "dangling").string(), false, false, false},
        {(dir / "missing").string(), false, false, false},
        {(dir / "f.jpg/x").string(), false, false, false},
        {"", false, false, false},
        {"/dev/null", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brx::FileExistsQ(c.path), c.exists);
        EXPECT_EQ(brx::FileQ(c.path), c.file);
        EXPECT_EQ(brx::DirectoryQ(c.path), c.folder);
    }
}

}  // namespace
