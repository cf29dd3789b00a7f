// The redirect table over real folders and real "redirect.bws" files.
#include "browser/redirect_table.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "brx/path.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lumora::RedirectTable;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

TEST(RedirectTable, MissingFileGivesAnEmptyTable) {
    TempDir dir;
    RedirectTable table(dir.str());
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Folder(0), "");
    // The path is known even when there is no such file.
    EXPECT_EQ(table.path(), (dir / "redirect.bws").string());
}

TEST(RedirectTable, FoldersResolveAgainstTheRedirectFilesFolder) {
    TempDir root;
    fs::create_directories(root / "shown");
    // The entries cover a relative path, an absolute one, one to be normalized, a gap at #3, a
    // number, and a name without an index. Only "shown" exists on disk, so resolving must not need
    // the target: "../camera" becomes root/camera, and "sub/./deeper/.." becomes shown/sub.
    WriteFile(root / "shown" / "redirect.bws",
              "; folders shown before this one\n"
              "#0 = \"../camera\"\n"
              "#1 = \"" +
                  (root / "absolute").string() +
                  "\"\n"
                  "#2 = \"sub/./deeper/..\"\n"
                  "#4 = 5\n"
                  "other = \"x\"\n");
    RedirectTable table((root / "shown").string());
    // Count is thus no promise of usable folders: a loop over 0 to 4 gets empty text at 3 and 4
    // and must skip it.
    EXPECT_EQ(table.Count(), 5);  // every entry counts, whatever its name

    struct Case {
        int index;
        std::string folder;
    };
    const Case cases[] = {
        {0, (root / "camera").string()},
        {1, (root / "absolute").string()},
        {2, (root / "shown" / "sub").string()},
        {3, ""},   // no such entry
        {4, ""},   // not a text
        {-1, ""},  // no such entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(table.Folder(c.index), c.folder);
    }
}

TEST(RedirectTable, AnEmptyValueNamesNoFolder) {
    TempDir dir;
    // An empty value and "." could resolve to the same folder, so the pair shows that they are
    // kept apart.
    WriteFile(dir / "redirect.bws", "#0 = \"\"\n#1 = \".\"\n");
    RedirectTable table(dir.str());
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Folder(0), "");  // not the redirect file's own folder
    EXPECT_EQ(table.Folder(1), dir.str());
}

TEST(RedirectTable, BrokenFileIsIgnoredAndKept) {
    TempDir dir;
    // One bad line voids the whole table. The text is compared again at the end to show that
    // loading does not rewrite the file.
    const std::string text = "#0 = \"unterminated\n#1 = \n";
    WriteFile(dir / "redirect.bws", text);
    RedirectTable table(dir.str());
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Folder(0), "");
    EXPECT_EQ(lumora::test::ReadFile(dir / "redirect.bws"), text);
}

TEST(RedirectTable, AFolderNamedRedirectBwsIsNoFile) {
    TempDir dir;
    // The name exists but cannot be read as a file, which gives the same empty table as no file at
    // all.
    fs::create_directory(dir / "redirect.bws");
    RedirectTable table(dir.str());
    EXPECT_EQ(table.Count(), 0);
}

}  // namespace
