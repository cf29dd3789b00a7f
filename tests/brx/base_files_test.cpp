/*
 * Covers the file helpers: wildcard matching, folder listing through FileIterator, reading and
 * writing through WinFile, and getfilesize. The listing tests share a fixture that fills a fresh
 * temporary folder, and List turns an iterator into plain names for comparison. The WinFile tests
 * check the bytes on disk, the exact error texts collected by MessageOf, and who owns the
 * descriptor after a detach or a move.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brx/error.h"
#include "brx/file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using brx::cstring;
using lumora::test::TempDir;
using lumora::test::WriteFile;

struct MatchCase {
    const char* pattern;
    const char* name;
    bool match;
};

// "*.*" also matches names without a dot, such as noext, while ".*" insists on a leading dot. "?"
// takes exactly one character: against ".tif" it uses up the dot, and the pattern's own dot then
// meets the "t" and fails. The long row of a's cannot match, and a matcher that retried every star
// at every position would take very long to find out.
constexpr MatchCase kMatchCases[] = {
    {"*.jpg", "a.jpg", true},
    {"*.jpg", "A.JPG", true},
    {"*.JPG", "a.jpg", true},
    {"*.jpg", "a.jpeg", false},
    {"*.jpg", "a.jpg.bak", false},
    {"*.*", "noext", true},
    {"*.*", ".hidden", true},
    {"*.*", "a.b.c", true},
    {"*", "anything", true},
    {"?.tif", "c.tif", true},
    {"?.tif", "cc.tif", false},
    {"?.tif", ".tif", false},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {".*", "a.b", false},
    {".*", ".b", true},
    {"", "", true},
    {"", "a", false},
    {"redirect.bws", "REDIRECT.BWS", true},
    {"*a*/", "*ba/", true},  // a star in the name is an ordinary character
    {"x*", "x*", true},
    {"a*", "*a", false},
};

TEST(Wildcards, MatchWithoutRegardToCase) {
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(brx::WildcardMatchQ(c.pattern, c.name), c.match);
    }
}

// Takes the iterator by value and walks it to the end. Names are copied because the iterator moves
// on.
std::vector<std::string> List(brx::FileIterator it) {
    std::vector<std::string> names;
    for (; it; ++it) names.emplace_back(it.GetFileName().view());
    return names;
}

class FileIteratorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"b.jpg", "a.JPG", "noext", "c.tif", ".h", "x.jpeg"})
            WriteFile(dir / name, "1");
        // A folder whose name looks like an image, to show that the listing matches by name and
        // leaves it to DirectoryQ to tell folders from files.
        std::filesystem::create_directory(dir / "sub.jpg");
    }
    TempDir dir;
};

TEST_F(FileIteratorTest, ListsMatchingEntriesInNameOrder) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.jpg", {"a.JPG", "b.jpg", "sub.jpg"}},
        {"*.*", {".h", "a.JPG", "b.jpg", "c.tif", "noext", "sub.jpg", "x.jpeg"}},
        {"?.TIF", {"c.tif"}},
        {"NOEXT", {"noext"}},
        {"*.dcr", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(List(brx::FileIterator(dir.str(), c.pattern)), c.names);
    }
}

TEST_F(FileIteratorTest, EntryDetails) {
    // With a single argument the last part of the path is the pattern and the rest is the folder.
    brx::FileIterator it((dir / "*.jpg").string());
    ASSERT_TRUE(it.Valid());
    EXPECT_EQ(it.GetFileName(), "a.JPG");
    EXPECT_EQ(it.GetPathName(), (dir / "a.JPG").string());
    EXPECT_FALSE(it.DirectoryQ());
    // The matches are a.JPG, b.jpg and sub.jpg, so two steps lead to the folder.
    ++it;
    ++it;
    ASSERT_TRUE(it);
    EXPECT_EQ(it.GetFileName(), "sub.jpg");
    EXPECT_TRUE(it.DirectoryQ());
    ++it;
    EXPECT_FALSE(it);
    ++it;  // advancing past the end stays at the end
    EXPECT_FALSE(it);
}

// The listing's entry types answer for plain entries; links are followed to what they name.
TEST_F(FileIteratorTest, LinksAreFollowedToTellFolders) {
    TempDir links;
    fs::create_directory_symlink(dir / "sub.jpg", links / "to_folder");
    fs::create_symlink(dir / "b.jpg", links / "to_file");
    // The target of this link does not exist. The entry must still be listed, and counted as no
    // folder, instead of ending the listing.
    fs::create_symlink(links / "missing", links / "dangling");
    brx::FileIterator it(links.str(), "*");
    std::map<std::string, bool> folder;
    for (; it; ++it) folder[it.GetFileName().str()] = it.DirectoryQ();
    const std::map<std::string, bool> expected = {
        {"dangling", false}, {"to_file", false}, {"to_folder", true}};
    EXPECT_EQ(folder, expected);
}

TEST_F(FileIteratorTest, MissingOrUnreadableFolderGivesNothing) {
    EXPECT_TRUE(List(brx::FileIterator((dir / "missing").string(), "*.*")).empty());
    // A plain file in the folder's place is treated like a missing folder, with an empty listing
    // and no exception.
    EXPECT_TRUE(List(brx::FileIterator((dir / "b.jpg").string(), "*.*")).empty());
    // The pattern is one that no file should match, so the result does not depend on which folder
    // an empty name stands for.
    EXPECT_TRUE(List(brx::FileIterator("", "*.nothing-has-this")).empty());
}

TEST_F(FileIteratorTest, PatternWithoutFolderListsTheCurrentFolder) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto names = List(brx::FileIterator("*.tif"));
    brx::FileIterator it("c.tif");
    // The old folder is restored before the checks, so that the process does not stay in a folder
    // that the fixture is about to remove. The iterator was created earlier and keeps its relative
    // path.
    std::filesystem::current_path(old);
    EXPECT_EQ(names, std::vector<std::string>{"c.tif"});
    EXPECT_EQ(it.GetPathName(), "./c.tif");
}

TEST(WinFile, WritesAndReadsBack) {
    TempDir dir;
    std::string path = (dir / "out.raw").string();
    std::string data(100000, '\0');
    // Since 7 is odd, the bytes run through all 256 values before repeating, zero and line ends
    // included. Any text conversion or stop at a zero byte would show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    {
        brx::WinFile f;
        f.OpenWriteX(path);
        f.WriteX(data.data(), data.size());
        f.CloseX();
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_EQ(brx::getfilesize(path), int64_t(data.size()));
    brx::WinFile f;
    f.OpenReadX(path);
    EXPECT_EQ(f.SizeX(), int64_t(data.size()));
    std::string back(data.size(), '\0');
    f.ReadX(back.data(), back.size());
    EXPECT_EQ(back, data);
    char extra;
    // At the end of the file ReadSomeX answers 0, whereas ReadX treats missing bytes as an error.
    EXPECT_EQ(f.ReadSomeX(&extra, 1), 0u);
    // The position counts from the start of the file: the byte read next is 10 * 7 = 70.
    f.SeekX(10);
    f.ReadX(&extra, 1);
    EXPECT_EQ(extra, data[10]);

    // Rewriting truncates.
    brx::WinFile w;
    w.OpenWriteX(path);
    w.WriteX("ab", 2);
    w.CloseX();
    // The file held 100000 bytes before, so a rest of the old content would show after "ab".
    EXPECT_EQ(lumora::test::ReadFile(path), "ab");
}

// Runs fn and answers the text of the ErrorX it throws, or "(no error)" if it returns normally.
// Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const brx::ErrorX& e) {
        return std::string(e.message().view());
    }
    return "(no error)";
}

TEST(WinFile, FailuresNameTheFileAndTheReason) {
    TempDir dir;
    std::string missing = (dir / "missing.jpg").string();
    std::string noFolder = (dir / "no" / "out.jpg").string();
    WriteFile(dir / "short", "abc");
    std::string shortFile = (dir / "short").string();

    // The lambdas capture the path strings above by reference, which works because those strings
    // outlive the table.
    struct Case {
        const char* what;
        std::function<void()> fn;
        std::string message;
    } cases[] = {
        {"open missing", [&] { brx::WinFile().OpenReadX(missing); },
         "Can't open file '" + missing + "': No such file or directory"},
        {"create in missing folder", [&] { brx::WinFile().OpenWriteX(noFolder); },
         "Can't create file '" + noFolder + "': No such file or directory"},
        {"open a folder for writing", [&] { brx::WinFile().OpenWriteX(dir.str()); },
         "Can't create file '" + dir.str() + "': Is a directory"},
        {"read past the end",
         [&] {
             brx::WinFile f;
             f.OpenReadX(shortFile);
             char buf[4];
             // The file has 3 bytes and 4 are requested. The system reports no error for such a
             // short read, so the reason is WinFile's own text and not one taken from errno.
             f.ReadX(buf, 4);
         },
         "Can't read file '" + shortFile + "': unexpected end of file"},
        {"write to a file opened for reading",
         [&] {
             brx::WinFile f;
             f.OpenReadX(shortFile);
             // Opening succeeds and the write itself fails, since the descriptor allows only
             // reading. The message still names the file.
             f.WriteX("x", 1);
         },
         "Can't write file '" + shortFile + "': Bad file descriptor"},
        {"write without a file", [&] { brx::WinFile().WriteX("x", 1); },
         "Can't write file '': Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf(c.fn), c.message);
    }
    EXPECT_EQ(lumora::test::ReadFile(shortFile), "abc");  // failed operations kept the data
}

TEST(WinFile, ErrorsCarryTheOpenPrefix) {
    brx::TempErrorPrefix prefix("SaveRawImageToDisk: ");
    EXPECT_EQ(MessageOf([] { brx::WinFile().OpenReadX("/nonexistent/x"); }),
              "SaveRawImageToDisk: Can't open file '/nonexistent/x': No such file or directory");
}

TEST(WinFile, DetachHandsOverTheDescriptor) {
    TempDir dir;
    std::string path = (dir / "d").string();
    int fd;
    {
        brx::WinFile f;
        f.OpenWriteX(path);
        // After Detach the caller owns the descriptor and has to close it. A second Detach has
        // nothing left to give and answers -1.
        fd = f.Detach();
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.Detach(), -1);
    }  // destruction must not close the handed-over descriptor
    ASSERT_GE(fd, 0);
    // The write succeeds only if the descriptor is still open after f has been destroyed.
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
    EXPECT_EQ(lumora::test::ReadFile(path), "kept");
}

TEST(WinFile, MoveTransfersOwnership) {
    TempDir dir;
    brx::WinFile a;
    a.OpenWriteX((dir / "m").string());
    brx::WinFile b(std::move(a));
    // The source gives up the descriptor, so only b closes it. Two owners could close a number
    // that has meanwhile been reused for another file.
    EXPECT_FALSE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    b.WriteX("m", 1);
    b.CloseX();
    EXPECT_EQ(lumora::test::ReadFile(dir / "m"), "m");
}

TEST(FileSize, SizesAndMissingFiles) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    WriteFile(dir / "five", "12345");
    // An empty file answers 0 and a missing one -1, so callers can tell the two apart.
    EXPECT_EQ(brx::getfilesize((dir / "empty").string()), 0);
    EXPECT_EQ(brx::getfilesize((dir / "five").string()), 5);
    EXPECT_EQ(brx::getfilesize((dir / "missing").string()), -1);
    EXPECT_EQ(brx::getfilesize(""), -1);
}

}  // namespace
