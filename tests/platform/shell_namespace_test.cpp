// The shell namespace the folder tree shows, over temporary folders.
#include "platform/shell_namespace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
  protected:
    // The names are chosen for the checks: "b" and "A" differ in case, ".hidden" and file.txt must
    // stay out of listings, and "desk" is left empty so that it has no sub-folders. Parents such
    // as "home" and "vol" come into being with their first child.
    void SetUp() override {
        for (const char* d : {"home/b", "home/A/x", "home/.hidden", "desk", "vol/sub/deep"})
            fs::create_directories(dir_ / d);
        test::WriteFile(dir_ / "home/file.txt", "x");
    }
    // Shell(false) passes no desktop folder, and the top level then loses its Desktop entry.
    ShellNamespace Shell(bool withDesktop = true) const {
        return ShellNamespace((dir_ / "home").string(), withDesktop ? (dir_ / "desk").string() : "",
                              {(dir_ / "vol").string()});
    }
    static std::vector<std::string> Names(const std::vector<ShellChild>& children) {
        std::vector<std::string> names;
        for (const auto& c : children) names.push_back(c.displayName);
        return names;
    }
    test::TempDir dir_;
};

TEST_F(ShellTest, DesktopHoldsComputerHomeAndTheDesktopFolder) {
    const ShellNamespace shell = Shell();
    // An empty identifier list stands for the root. The order of its children matters below, where
    // top[0] is used as Computer and top[1] as Home, so the names are asserted first.
    auto top = shell.EnumerateFolders({});
    ASSERT_EQ(Names(top), (std::vector<std::string>{"Computer", "Home", "Desktop"}));
    EXPECT_TRUE(top[1].hasSubFolders);
    EXPECT_FALSE(top[2].hasSubFolders);
    EXPECT_EQ(Names(Shell(false).EnumerateFolders({})),
              (std::vector<std::string>{"Computer", "Home"}));
    // Virtual folders have no path; Computer holds the file system and the volumes.
    EXPECT_EQ(shell.PathFromIdList({}), std::nullopt);
    EXPECT_EQ(shell.PathFromIdList({top[0].id}), std::nullopt);
    EXPECT_EQ(Names(shell.EnumerateFolders({top[0].id})),
              (std::vector<std::string>{"File System", "vol"}));
    EXPECT_EQ(shell.PathFromIdList({top[1].id}), (dir_ / "home").string());
    // Sub-folders by name ignoring case, hidden ones and files left out.
    EXPECT_EQ(Names(shell.EnumerateFolders({top[1].id})), (std::vector<std::string>{"A", "b"}));
}

TEST_F(ShellTest, PathsParseThroughTheirVolume) {
    const ShellNamespace shell = Shell();
    struct Case {
        std::string path;
        bool parses;
    };
    const Case cases[] = {
        {(dir_ / "home/A/x").string(), true},
        {(dir_ / "home/A/x/").string(), true},
        {(dir_ / "home/A/../b").string(), true},
        {(dir_ / "vol/sub/deep").string(), true},
        {"/", true},
        {"", false},
        {"relative/path", false},
        {(dir_ / "missing").string(), false},
        {(dir_ / "home/file.txt").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto ids = shell.ParseDisplayName(c.path);
        ASSERT_EQ(ids.has_value(), c.parses);
        if (!ids)
            continue;
        // Even paths inside home start at Computer here, since ParseDisplayName does not go
        // through the Home entry.
        EXPECT_EQ(shell.KindOf({(*ids)[0]}), ShellKind::Computer);
        // The expected path is worked out on the text alone: "home/A/../b" becomes "home/b".
        // lexically_normal keeps a trailing slash, so "home/A/x/" needs it removed, while the size
        // check keeps "/" from becoming empty.
        std::string normal = fs::path(c.path).lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/')
            normal.pop_back();
        EXPECT_EQ(shell.PathFromIdList(*ids), normal);
    }
    // A folder on a volume goes through that volume, not through the root's folders.
    const auto onVolume = shell.ParseDisplayName((dir_ / "vol/sub").string());
    ASSERT_TRUE(onVolume);
    // The three are Computer, the volume and "sub". The volume's identifier is its whole path, so
    // the folders above it add no levels.
    EXPECT_EQ(onVolume->size(), 3u);
    EXPECT_EQ((*onVolume)[1], (dir_ / "vol").string());
    // Identifiers that name nothing have no path and no children.
    EXPECT_EQ(shell.PathFromIdList({"::computer", "/nowhere"}), std::nullopt);
    // The parent of home does exist, so this fails because ".." is not accepted as an identifier,
    // not because a folder is missing.
    EXPECT_EQ(shell.PathFromIdList({"::home", ".."}), std::nullopt);
    EXPECT_TRUE(shell.EnumerateFolders({"::home", "missing"}).empty());
}

// The user's pictures folder is a place of its own; the folder tree parses a path through the
// deepest place that holds it, the shell through the computer as before.
TEST_F(ShellTest, PicturesIsAPlaceAndPathsParseThroughTheDeepestPlace) {
    // Pictures lies inside home, so its paths fit two places and the deeper one has to win. It is
    // made in this test only, because the first test expects home to list just "A" and "b".
    fs::create_directories(dir_ / "home/Pictures/2024");
    const ShellNamespace shell((dir_ / "home").string(), (dir_ / "desk").string(),
                               {(dir_ / "vol").string()}, (dir_ / "home/Pictures").string());
    const auto top = shell.EnumerateFolders({});
    ASSERT_EQ(Names(top), (std::vector<std::string>{"Computer", "Home", "Pictures", "Desktop"}));
    EXPECT_EQ(shell.KindOf({top[2].id}), ShellKind::UserPictures);
    EXPECT_EQ(shell.PathFromIdList({top[2].id, "2024"}), (dir_ / "home/Pictures/2024").string());
    const struct {
        fs::path path;
        ShellKind place;
        // Counts the place itself: home/A/x is Home, "A", "x", so 3, and the desktop folder alone
        // is 1.
        size_t levels;
    } kCases[] = {
        {dir_ / "home/Pictures/2024", ShellKind::UserPictures, 2},
        {dir_ / "home/A/x", ShellKind::Home, 3},
        {dir_ / "desk", ShellKind::UserDesktop, 1},
        {dir_ / "vol/sub", ShellKind::Computer, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path.string());
        const auto ids = shell.ParseThroughPlaces(c.path.string());
        ASSERT_TRUE(ids);
        EXPECT_EQ(shell.KindOf({(*ids)[0]}), c.place);
        EXPECT_EQ(ids->size(), c.levels);
        EXPECT_EQ(shell.PathFromIdList(*ids), c.path.string());
        EXPECT_EQ(shell.KindOf({(*shell.ParseDisplayName(c.path.string()))[0]}),
                  ShellKind::Computer);
    }
    EXPECT_FALSE(shell.ParseThroughPlaces((dir_ / "missing").string()));

    // From the environment: XDG_PICTURES_DIR names it.
    const char* before = std::getenv("XDG_PICTURES_DIR");
    // Copied because setenv may invalidate the text getenv returned; afterwards "before" only
    // tells whether the variable was set.
    const std::string saved = before ? before : "";
    setenv("XDG_PICTURES_DIR", (dir_ / "home/Pictures").c_str(), 1);
    // EXPECT does not leave the test on failure, so the variable is still put back on the next
    // line for the tests that follow in this process.
    EXPECT_EQ(ShellNamespace().pictures(), (dir_ / "home/Pictures").string());
    before ? setenv("XDG_PICTURES_DIR", saved.c_str(), 1) : unsetenv("XDG_PICTURES_DIR");
}

}  // namespace
}  // namespace lumora
