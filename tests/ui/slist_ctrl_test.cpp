// The thumbnail list over a model the test controls and over the real model and scan.
#include "browser/ui/slist_ctrl.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "../browser/log_capture.h"
#include "browser/browser_model.h"
#include "platform/profile.h"
#include "support/temp_registry.h"
#include "ui/ui_fixtures.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

using test::ControlledModel;
using test::Near;
using test::TwoToneSpec;
using test::WaitUntil;

// registry_ is a fixture member, so it outlives the lists a test body creates. A list that saves
// its preferences as late as in its destructor still finds the registry in place.
class ListTest : public ::testing::Test {
  protected:
    // Qt needs an application object before the first widget is constructed, so this runs ahead of
    // the test body.
    void SetUp() override { test::App(); }
    // A shown list of 156 x 128 cells over the model, in icon view.
    std::unique_ptr<SListCtrl> Shown(IBrowserModel& model, QDialog* owner = nullptr) {
        // The caller owns the list, while the model is borrowed by reference. The tests declare
        // the model before the list, so locals destroyed in reverse order take the list down
        // first.
        auto list = std::make_unique<SListCtrl>();
        list->resize(760, 560);
        list->SetCellSize(156, 128);
        list->SetIconView();
        list->Attach(&model);
        list->StartTimer(owner);
        list->show();
        return list;
    }
    // The colours at the upper and lower quarter of a row's icon, as drawn.
    static std::pair<QRgb, QRgb> IconColours(SListCtrl& list, int32_t row) {
        // Grabbing the viewport renders it at this moment, so the pixels reflect the model's
        // present state even if no paint event has run yet.
        const QImage shot = list.viewport()->grab().toImage();
        const QRect icon = list.IconRect(row);
        const QPoint c = icon.center();
        // The samples lie 4 pixels from the quarter lines towards the middle. For an icon 80 high
        // with its top at 0, they are at y = 24 and y = 55, one on each side of the colour
        // boundary at 40.
        return {shot.pixel(c.x(), icon.top() + icon.height() / 4 + 4),
                shot.pixel(c.x(), icon.bottom() - icon.height() / 4 - 4)};
    }
    test::TempRegistry registry_;
};

// Follows a cell from placeholder to picture through three kinds of evidence: the pending set, the
// drawn pixels and the update log.
TEST_F(ListTest, LoadingCellsTurnIntoThumbnailsAfterTheNextTick) {
    test::LogCapture log("BrowserUpdates");
    ControlledModel model(6);
    auto list = Shown(model);
    list->Tick();
    ASSERT_EQ(list->ItemCount(), 6);
    // Nothing loaded: every cell shows "Loading..." and waits to be repainted.
    auto [top, bottom] = IconColours(*list, 0);
    // Equal samples mean the two-tone picture is not drawn, since its halves would give different
    // colours.
    EXPECT_EQ(top, bottom);
    EXPECT_EQ(list->pending().size(), 6u);

    // Both flags are needed: dirty is what IsDirty reports to the list, and GetThumbnail returns
    // null as long as loaded is false.
    for (auto& row : model.rows) row.loaded = row.dirty = true;
    // The list's own one-second timer notices them; the deadline is a hang guard only.
    ASSERT_TRUE(WaitUntil([&] { return list->pending().empty(); })) << list->pending().size();
    // An empty pending set does not prove what is on screen, so the pixels of the last row get a
    // wait of their own.
    ASSERT_TRUE(WaitUntil([&] {
        auto [t, b] = IconColours(*list, 5);
        return Near(t, TwoToneSpec().solid) && Near(b, TwoToneSpec().other);
    })) << "thumbnail not drawn upright in true colours";
    const std::string text = log.Text();
    EXPECT_NE(text.find("dirty 5 scheduled\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("calling update for 5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("item:5, sel:0, draw_icon:1, draw_text:1\r\n"), std::string::npos);
    // The model clears dirty in ClearDirty alone, so this shows that the list acknowledged the
    // rows it updated.
    for (int r = 0; r < 6; ++r) EXPECT_FALSE(model.rows[r].dirty) << r;
}

TEST_F(ListTest, OnlyVisibleRowsArePaintedAndToldToTheModel) {
    ControlledModel model(10000);
    // Selected before the list exists, so the first report of visible rows already has to take it
    // into account.
    model.rows[9].selected = true;
    auto list = Shown(model);
    list->Tick();
    ASSERT_EQ(list->ItemCount(), 10000);
    const int32_t page = list->CountPerPage();
    ASSERT_GT(page, 0);
    ASSERT_LT(page, 100);
    ASSERT_FALSE(model.visibleCalls.empty());
    std::vector<int32_t> visible = model.visibleCalls.back();
    // The report is exactly one page long, so row 9 is moved to the front rather than added to a
    // full page.
    ASSERT_EQ(int32_t(visible.size()), page);
    EXPECT_EQ(visible.front(), 9);  // the selected visible row first
    EXPECT_EQ(visible[1], 0);

    // Drops the count gathered so far, so that the next call covers just the page change and the
    // forced repaint.
    list->TakePaintedCount();
    QTest::keyClick(list.get(), Qt::Key_PageDown);
    list->viewport()->repaint();
    // Allows one page for scrolling and one for the explicit repaint. With a page under 100 rows
    // that is at most 198 cells out of 10000.
    EXPECT_LE(list->TakePaintedCount(), 2 * page);
    // Gives the list its turn to report the new page before the last recorded call is read.
    list->Tick();
    visible = model.visibleCalls.back();
    EXPECT_EQ(visible.front(), list->TopIndex());
    EXPECT_GT(list->TopIndex(), 0);
    for (int32_t row : visible) EXPECT_TRUE(list->IsItemVisible(row)) << row;
}

TEST_F(ListTest, SelectionFollowsClicksAndKeysAndStaysInTheModel) {
    ControlledModel model(20);
    QDialog owner;
    auto list = Shown(model, &owner);
    list->Tick();
    // IconRect is in viewport coordinates, so the clicks go to the viewport and not to the list
    // widget around it.
    auto click = [&](int32_t row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->IconRect(row).center());
    };
    click(2);
    click(4, Qt::ControlModifier);
    std::vector<int> selected;
    for (int i = 0; i < 20; ++i)
        if (model.rows[i].selected)
            selected.push_back(i);
    EXPECT_EQ(selected, (std::vector<int>{2, 4}));
    click(6, Qt::ShiftModifier);  // from the anchor 4
    // The Shift range 4 to 6 replaces the earlier selection, which is why row 2 must have dropped
    // out.
    EXPECT_TRUE(model.rows[5].selected && model.rows[6].selected && !model.rows[2].selected);

    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    for (auto& r : model.rows) EXPECT_TRUE(r.selected);

    owner.show();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->IconRect(3).center());
    EXPECT_EQ(owner.result(), QDialog::Accepted);
    // The double click also narrows the selection from all rows to row 3 alone, so the accepted
    // dialog leaves one picture chosen.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(model.rows[i].selected, i == 3) << i;
}

TEST_F(ListTest, DateColumnSortsNewestFirstThenOldest) {
    ControlledModel model(3);
    auto list = Shown(model);
    list->SetReportView();
    list->Tick();
    QHeaderView* header = list->header();
    ASSERT_TRUE(header->isVisible());
    // The section position accounts for horizontal scrolling. The 10 pixels keep the press away
    // from the section's edge, where it would start a resize instead of a sort.
    auto click = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    click(1);  // a new column: descending, the newest first
    click(1);  // the same column again: the other way
    click(0);
    using Sort = std::pair<int32_t, bool>;
    // The second value is the ascending flag. Column 1 gives false, then true on the repeated
    // click, and moving to column 0 starts at false again.
    EXPECT_EQ(model.sorts, (std::vector<Sort>{{1, false}, {1, true}, {0, false}}));
    click(3);
    // The direction and the column are the control's preferences.
    list.reset();
    // The default of -1 differs from both expected values, so an entry that was never written
    // fails the test.
    EXPECT_EQ(GetProfileInt("SListCtrl", "reverse_sort", -1), 0);
    EXPECT_EQ(GetProfileInt("SListCtrl", "column_no", -1), 3);
    // No model is attached here, so the sort state can come only from the saved preferences.
    SListCtrl again;
    EXPECT_FALSE(again.ascending());
    EXPECT_EQ(again.sortColumn(), 3);
}

TEST_F(ListTest, RealScanShowsUprightThumbnailsAndAnEmptiedFolderEmptiesTheList) {
    test::TempDir dir;
    auto paths = test::WritePictures(dir.path(), 4);
    BrowserModel model;
    model.SetDirectory(dir.str());
    model.Refresh(true);
    auto list = Shown(model);
    // Pending is also empty before any row exists, so the wait asks for the row count and the last
    // row's loaded state as well.
    ASSERT_TRUE(WaitUntil([&] {
        return list->ItemCount() == 4 && list->pending().empty() &&
               model.ItemState(3, kStateThumbnailLoaded) == 1;
    }));
    ASSERT_TRUE(WaitUntil([&] {
        auto [t, b] = IconColours(*list, 3);
        return Near(t, TwoToneSpec().solid) && Near(b, TwoToneSpec().other);
    }));
    // The folder must be watched before the files go, or their removal could pass unnoticed and
    // the list would keep its rows.
    ASSERT_TRUE(WaitUntil([&] { return model.WatchingCount() == 1; }));
    for (const auto& p : paths) std::filesystem::remove(p);
    ASSERT_TRUE(WaitUntil([&] { return list->ItemCount() == 0; }));
    auto [t, b] = IconColours(*list, 0);
    // With no rows left, both samples must show the bare background, so no old thumbnail remains
    // drawn.
    EXPECT_EQ(t, list->palette().color(QPalette::Base).rgb());
    EXPECT_EQ(b, t);
}

TEST_F(ListTest, ViewTypesLayTheRowsOutDifferently) {
    ControlledModel model(30);
    auto list = Shown(model);
    list->Tick();
    struct Case {
        int32_t type;
        bool secondRowBelow;  // row 1 below row 0 (columns) rather than beside it
    };
    constexpr Case cases[] = {
        {kReportView, true}, {kIconView, false}, {kSmallIconView, false}, {kListView, true}};
    // One list goes through all the views, so every switch must also undo what the one before set
    // up, such as the report view's header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        list->SetViewType(c.type);
        EXPECT_EQ(list->GetViewType(), c.type);
        const QRect a = list->ItemRect(0), b = list->ItemRect(1);
        // False means that row 1 starts no lower than row 0. At a width of 760, four cells of 156
        // fit side by side in icon view.
        EXPECT_EQ(b.top() > a.top(), c.secondRowBelow);
        // Checks that drawing geometry and hit testing agree: the centre of row 1's icon must lead
        // back to row 1.
        EXPECT_EQ(list->HitTest(list->IconRect(1).center()), 1);
        EXPECT_EQ(list->header()->isVisible(), c.type == kReportView);
    }
}

}  // namespace
}  // namespace lumora
