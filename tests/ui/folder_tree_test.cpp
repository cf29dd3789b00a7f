// The folder tree over a shell namespace of temporary folders.
#include "browser/ui/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "browser/browser_model.h"
#include "support/temp_dir.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folders, a tree over a ShellNamespace of them, and a real
// BrowserModel that follows the tree's current item. The tree is given the model's address, so
// tree_ is declared last: members are destroyed in reverse order, and the tree goes before the
// model and the folders.
class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before a widget is constructed, so this comes ahead of
        // the tree.
        test::App();
        fs::create_directories(dir_ / "home/Pictures/2024/shoot");
        // The hidden folder has a sub-folder of its own, so its absence from the tree can't be put
        // down to its being empty.
        fs::create_directories(dir_ / "home/.hidden/inside");
        fs::create_directories(dir_ / "home/notes");
        fs::create_directories(dir_ / "desk");
        fs::create_directories(dir_ / "vol/cards");
        tree_ = std::make_unique<CFolderTree>(
            nullptr, ShellNamespace((dir_ / "home").string(), (dir_ / "desk").string(),
                                    {(dir_ / "vol").string()}));
        tree_->Initialize(nullptr);
        tree_->SetModel(&model_);
    }
    static QStringList Children(QTreeWidgetItem* item) {
        QStringList names;
        for (int i = 0; i < item->childCount(); ++i) names << item->child(i)->text(0);
        return names;
    }
    std::string CurrentPath() {
        ShellIdList ids;
        if (!CFolderTree::RecordOf(tree_->currentItem(), ids))
            return "<none>";
        return tree_->shell().PathFromIdList(ids).value_or("<virtual>");
    }

    test::TempDir dir_;
    BrowserModel model_;
    std::unique_ptr<CFolderTree> tree_;
};

TEST_F(TreeTest, LevelsFillWhenExpandedWithPlaceholdersForFoldersThatHaveSubFolders) {
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    ASSERT_EQ(root->text(0), "Desktop");
    // Until a level is expanded, a single placeholder child stands for its contents, which is also
    // what makes the item expandable.
    EXPECT_EQ(Children(root), QStringList{CFolderTree::kPlaceholder});
    root->setExpanded(true);
    ASSERT_EQ(Children(root), (QStringList{"Computer", "Home", "Desktop"}));
    QTreeWidgetItem* home = root->child(1);
    EXPECT_EQ(Children(home), QStringList{CFolderTree::kPlaceholder});
    EXPECT_EQ(root->child(2)->childCount(), 0);  // the desktop folder has no sub-folders
    home->setExpanded(true);
    // The order ignores case: a plain byte comparison would put "Pictures" first, as 'P' sorts
    // before 'n'.
    EXPECT_EQ(Children(home), (QStringList{"notes", "Pictures"}));  // by name, hidden left out
    EXPECT_EQ(home->child(0)->childCount(), 0);
    EXPECT_EQ(Children(home->child(1)), QStringList{CFolderTree::kPlaceholder});
    for (QTreeWidgetItem* item : {root, home, home->child(1)}) EXPECT_FALSE(item->icon(0).isNull());

    QTreeWidgetItem* computer = root->child(0);
    computer->setExpanded(true);
    ASSERT_EQ(Children(computer), (QStringList{"File System", "vol"}));
    // Filled once: collapsing and expanding again adds nothing.
    home->setExpanded(false);
    home->setExpanded(true);
    EXPECT_EQ(home->childCount(), 2);
}

TEST_F(TreeTest, VirtualFoldersLeaveTheModelWhereItWas) {
    // Starting from a real folder gives the model a non-empty directory, so one left alone can be
    // told from one cleared.
    tree_->SelectPath((dir_ / "desk").string());
    const brx::cstring before = model_.Directory();
    ASSERT_EQ(before, (dir_ / "desk").string());
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    root->setExpanded(true);
    for (QTreeWidgetItem* item : {root, root->child(0)}) {  // Desktop, Computer
        tree_->setCurrentItem(item);
        EXPECT_EQ(tree_->currentItem(), item);
        EXPECT_EQ(model_.Directory(), before);
        // The selected path is the last real folder, not the current item, while a virtual item is
        // current.
        EXPECT_EQ(tree_->GetSelectedPath(), before);
    }
    tree_->setCurrentItem(root->child(1));  // Home: a real folder
    EXPECT_EQ(model_.Directory(), (dir_ / "home").string());
}

TEST_F(TreeTest, DeepSelectPathSelectsEveryLevelOnTheWayDown) {
    std::vector<std::string> selected;
    QObject::connect(tree_.get(), &QTreeWidget::currentItemChanged, [&](QTreeWidgetItem* item) {
        ShellIdList ids;
        CFolderTree::RecordOf(item, ids);
        selected.push_back(tree_->shell().PathFromIdList(ids).value_or("<virtual>"));
    });
    // A folder outside the user's places goes down from the computer.
    const fs::path deep = dir_ / "cards/2024/shoot";
    fs::create_directories(deep);
    tree_->SelectPath(deep.string());
    EXPECT_EQ(CurrentPath(), deep.string());
    EXPECT_EQ(tree_->GetSelectedPath(), deep.string());
    EXPECT_EQ(model_.Directory(), deep.string());
    // Computer, then the file system's root and each folder down to the last.
    size_t levels = 2;
    // Counts one level per path component and stops at the root, which is already in the initial
    // 2. For /tmp/x/cards/2024/shoot that is 5 steps, so 7 selections.
    for (fs::path p = deep; p != p.root_path(); p = p.parent_path()) ++levels;
    // Checked before the second SelectPath below, whose selections are appended to the same
    // vector.
    ASSERT_EQ(selected.size(), levels);
    // Only one virtual entry fits the count above, so the walk starts at Computer and the Desktop
    // root is not selected first.
    EXPECT_EQ(selected[0], "<virtual>");
    EXPECT_EQ(selected[1], "/");
    EXPECT_EQ(selected.back(), deep.string());
    // A path on another volume goes through that volume.
    tree_->SelectPath((dir_ / "vol/cards").string());
    EXPECT_EQ(CurrentPath(), (dir_ / "vol/cards").string());
    EXPECT_EQ(tree_->currentItem()->parent()->text(0), "vol");
}

// Home and Pictures are places beside the computer: a folder in them opens through the
// deepest one, its branch expanded and in view, the computer's left closed.
TEST_F(TreeTest, FoldersInTheUsersPlacesOpenThroughThem) {
    CFolderTree tree(nullptr, ShellNamespace((dir_ / "home").string(), (dir_ / "desk").string(), {},
                                             (dir_ / "home/Pictures").string()));
    // Small enough that the deeper items may need scrolling, which gives the visibility check
    // below something to test.
    tree.resize(230, 120);
    tree.Initialize(nullptr);
    tree.SetModel(&model_);
    tree.show();
    QTreeWidgetItem* root = tree.topLevelItem(0);
    root->setExpanded(true);
    ASSERT_EQ(Children(root), (QStringList{"Computer", "Home", "Pictures", "Desktop"}));
    const struct {
        fs::path folder;
        QStringList route;  // the items from the root down
    } kCases[] = {
        {dir_ / "home/Pictures/2024/shoot", {"Desktop", "Pictures", "2024", "shoot"}},
        {dir_ / "home/notes", {"Desktop", "Home", "notes"}},
        {dir_ / "home/Pictures", {"Desktop", "Pictures"}},
    };
    // The cases share one tree, so each starts with the selection and the open branches the one
    // before left behind.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.folder.string());
        tree.SelectPath(c.folder.string());
        EXPECT_EQ(tree.GetSelectedPath(), c.folder.string());
        EXPECT_EQ(model_.Directory(), c.folder.string());
        QStringList route;
        for (QTreeWidgetItem* item = tree.currentItem(); item; item = item->parent()) {
            route.prepend(item->text(0));
            // Only ancestors must be expanded; the selected item itself may stay closed.
            if (item->parent()) {
                EXPECT_TRUE(item->parent()->isExpanded());
            }
        }
        EXPECT_EQ(route, c.route);
        // A partly visible row is enough. An item inside a collapsed branch has an empty rectangle
        // and would fail.
        EXPECT_TRUE(tree.viewport()->rect().intersects(tree.visualItemRect(tree.currentItem())))
            << "scrolled into view";
    }
    EXPECT_FALSE(root->child(0)->isExpanded()) << "the computer stays closed";
}

TEST_F(TreeTest, PathsTheShellCannotParseLeaveTheTreeAsItWas) {
    for (const char* path : {"", "relative/folder", "/no/such/folder/anywhere"}) {
        SCOPED_TRACE(path);
        tree_->SelectPath(path);
        // Nothing has been selected since SetUp, so an untouched tree still has no current item.
        EXPECT_EQ(tree_->currentItem(), nullptr);
        EXPECT_EQ(model_.Directory(), "");
    }
    // This path exists but names a file, and the tree selects folders only.
    const fs::path file = dir_ / "home/notes/file.txt";
    test::WriteFile(file, "x");
    tree_->SelectPath(file.string());
    EXPECT_EQ(tree_->currentItem(), nullptr);
}

}  // namespace
}  // namespace lumora
