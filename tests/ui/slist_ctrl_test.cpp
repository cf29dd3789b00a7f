// The thumbnail list over a model the test controls and over the real model and scan.
#include "browser/ui/slist_ctrl.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "../browser/log_capture.h"
#include "browser/browser_model.h"
#include "browser/ui/picture_preview.h"
#include "platform/profile.h"
#include "support/camera_jpeg.h"
#include "support/exif_jpeg.h"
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

// A row that read as loaded and then had no thumbnail to hand over (the model dropped it in
// between) is drawn as still loading and looked at again, not as a picture without data.
TEST_F(ListTest, AThumbnailGoneBetweenTwoCallsShowsAsLoading) {
    ControlledModel model(3);
    for (auto& row : model.rows) row.loaded = true;
    model.rows[1].goesWhenFetched = true;
    auto list = Shown(model);
    list->Tick();
    list->viewport()->grab();
    EXPECT_EQ(list->pending(), std::vector<int32_t>{1});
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

TEST_F(ListTest, RowsFarApartRepaintAloneAndAreToldDrawn) {
    ControlledModel model(200);
    for (auto& row : model.rows) row.loaded = true;
    auto list = Shown(model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    list->Tick();
    const int32_t last = list->CountPerPage() - 1;
    ASSERT_GT(last, 2);
    list->viewport()->repaint();
    list->TakePaintedCount();
    model.drawnCalls.clear();
    // Two rows updated in one paint, as a tick updates the rows whose thumbnails came: the
    // rows between them are not drawn again (each would ask the model about its row).
    list->viewport()->repaint(QRegion(list->ItemRect(0)) + QRegion(list->ItemRect(last)));
    EXPECT_EQ(list->TakePaintedCount(), 2);
    EXPECT_EQ(model.drawnCalls, (std::vector<int32_t>{0, last}));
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

// The report view reads as a table: the columns share the list's width (the name the widest,
// the date whole), a long path keeps its file name, the whole path shows in a tooltip, and a
// photo's row gives the date it was taken (its EXIF block), a copy without one its file's.
TEST_F(ListTest, ReportViewColumnsFillTheWidthAndRowsShowTheCaptureDate) {
    test::TempDir dir;
    const auto deep = dir / "a rather long folder name of a shoot" / "another level of folders";
    std::filesystem::create_directories(deep);
    test::ExifTags tags;
    tags.make = "SONY";
    tags.model = "ILCE-7M3";
    tags.dateTimeOriginal = "2023:06:15 14:25:30";
    test::WriteFile(deep / "IMG_0001.jpg", test::WithExif(test::PlainJpeg(60, 40), tags));
    test::WriteFile(deep / "IMG_0002.jpg", test::PlainJpeg(60, 40));
    BrowserModel model;
    model.SetDirectory(deep.string());
    model.Refresh(true);
    auto list = Shown(model);
    list->SetReportView();
    ASSERT_TRUE(WaitUntil([&] { return list->ItemCount() == 2; }));
    model.Sort(kColumnName, true);

    QHeaderView* header = list->header();
    for (int width : {760, 1200, 420}) {
        SCOPED_TRACE(width);
        list->resize(width, 400);
        int sum = 0, widest = 0;
        for (int c = 0; c < header->count(); ++c) {
            sum += header->sectionSize(c);
            widest = std::max(widest, header->sectionSize(c));
        }
        if (width >= 760) {
            EXPECT_EQ(sum, list->viewport()->width()) << "the header reaches the right edge";
            EXPECT_EQ(header->sectionSize(0), widest);
        }
        const QString date = list->CellText(0, kColumnDate);
        EXPECT_EQ(date, "June 15, 2023") << "the date is cut";
        const QString name = list->CellText(0, kColumnName);
        EXPECT_TRUE(name.endsWith("IMG_0001.jpg")) << name.toStdString();
        EXPECT_LE(list->fontMetrics().horizontalAdvance(name),
                  list->CellRect(0, kColumnName).width());
    }
    EXPECT_TRUE(list->CellText(0, kColumnName).startsWith("...")) << "the path is cut";
    // The copy without EXIF keeps its file's date: today's, not the photo's.
    EXPECT_NE(list->CellText(1, kColumnDate), "June 15, 2023");

    QHelpEvent help(QEvent::ToolTip, list->ItemRect(0).center(),
                    list->viewport()->mapToGlobal(list->ItemRect(0).center()));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), (deep / "IMG_0001.jpg").string());
    QToolTip::hideText();
}

// After the model's columns the report view shows the file size, the size in pixels and the
// camera, as many as the width leaves room for beside the name.
TEST_F(ListTest, ReportViewAddsFileSizePixelsAndCameraAsTheWidthAllows) {
    test::TempDir dir;
    test::ExifTags tags;
    tags.make = "SONY";
    tags.model = "ILCE-7M3";
    const std::string jpeg = test::WithExif(test::PlainJpeg(60, 40), tags);
    test::WriteFile(dir / "a.jpg", jpeg);
    BrowserModel model;
    model.SetDirectory(dir.str());
    model.Refresh(true);
    auto list = Shown(model);
    list->SetReportView();
    ASSERT_TRUE(WaitUntil(
        [&] { return list->ItemCount() == 1 && model.ItemState(0, kStateThumbnailLoaded) == 1; }));
    QHeaderView* header = list->header();
    ASSERT_EQ(header->count(), 4 + kDetailCount);
    const QString size = QString("%1 kB").arg(double(jpeg.size()) / 1000, 0, 'f', 1);
    const struct {
        int width;
        int detailsShown;
    } kWidths[] = {{1400, 3}, {760, 1}, {420, 0}};
    for (const auto& w : kWidths) {
        SCOPED_TRACE(w.width);
        list->resize(w.width, 400);
        int shown = 0;
        for (int d = 0; d < kDetailCount; ++d) shown += !header->isSectionHidden(4 + d);
        EXPECT_EQ(shown, w.detailsShown);
        for (int c = 1; c < header->count(); ++c)
            EXPECT_GE(header->sectionSize(0), header->sectionSize(c)) << "the name stays widest";
    }
    list->resize(1400, 400);
    EXPECT_EQ(header->model()->headerData(4, Qt::Horizontal).toString(), "File size");
    EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(list->CellText(0, 4 + kDetailFileSize), size);
    EXPECT_EQ(list->CellText(0, 4 + kDetailPixels), QString::fromUtf8("60 \u00d7 40"));
    EXPECT_TRUE(list->CellText(0, 4 + kDetailCamera).contains("ILCE-7M3"))
        << list->CellText(0, 4 + kDetailCamera).toStdString();
    // The details do not sort: a click on one leaves the rows and the arrow as they were.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 10, header->height() / 2));
    EXPECT_FALSE(header->isSortIndicatorShown());
}

// P opens a larger look at the focused picture, decoded from its file and turned upright;
// P again, or Escape, closes it.
TEST_F(ListTest, PreviewKeyShowsTheFocusedPictureLargerAndUpright) {
    test::TempDir dir;
    test::ExifTags tags;
    tags.orientation = 6;  // stored lying down, to be turned a quarter clockwise
    test::WriteFile(dir / "a.jpg", test::WithExif(test::QuadrantJpeg(480, 240), tags));
    BrowserModel model;
    model.SetDirectory(dir.str());
    model.Refresh(true);
    auto list = Shown(model);
    ASSERT_TRUE(WaitUntil(
        [&] { return list->ItemCount() == 1 && model.ItemState(0, kStateThumbnailLoaded) == 1; }));
    QTest::keyClick(list.get(), Qt::Key_P);
    EXPECT_EQ(list->Preview(), nullptr) << "no row has the focus yet";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->IconRect(0).center());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyClick(list.get(), Qt::Key_P);
        PicturePreview* preview = list->Preview();
        ASSERT_NE(preview, nullptr);
        EXPECT_FALSE(preview->fromThumbnail());
        const QImage& shown = preview->image();
        EXPECT_EQ(shown.size(), QSize(240, 480)) << "upright, at the picture's own size";
        EXPECT_GT(shown.height(), list->IconRect(0).height());
        // Top left of the stored picture is red: turned clockwise it is at the top right.
        EXPECT_TRUE(Near(shown.pixel(shown.width() * 3 / 4, shown.height() / 4), {255, 0, 0}))
            << std::hex << shown.pixel(shown.width() * 3 / 4, shown.height() / 4);
        QTest::keyClick(preview, round == 0 ? Qt::Key_P : Qt::Key_Escape);
        EXPECT_EQ(list->Preview(), nullptr);
    }
}

// The keyboard's row carries a focus frame that the keys move and the view follows; Space
// turns its selection over.
TEST_F(ListTest, KeysMoveAFocusFrameThatStaysInView) {
    ControlledModel model(200);
    auto list = Shown(model);
    list->activateWindow();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    list->Tick();
    const int perLine = list->ItemRect(1).top() == list->ItemRect(0).top()
                            ? list->width() / list->ItemRect(0).width()
                            : 1;
    ASSERT_GT(perLine, 1);
    auto framed = [&](int32_t row) {
        // The frame's dots run along the item's top edge, one pixel in.
        const QImage shot = list->viewport()->grab().toImage();
        const QRect r = list->ItemRect(row).adjusted(1, 1, -2, -2);
        if (!list->viewport()->rect().contains(r.topLeft()))
            return false;
        const QRgb textColour = list->palette().color(QPalette::Text).rgb();
        int dots = 0;
        for (int x = r.left(); x < r.left() + 20; ++x) dots += shot.pixel(x, r.top()) == textColour;
        return dots >= 4;
    };
    const struct {
        Qt::Key key;
        int32_t row;
    } kSteps[] = {
        {Qt::Key_Right, 0},  // the first key lands on the first row
        {Qt::Key_Right, 1}, {Qt::Key_Down, 1 + perLine}, {Qt::Key_Left, perLine},
        {Qt::Key_Up, 0},    {Qt::Key_End, 199},          {Qt::Key_Home, 0},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key);
        QTest::keyClick(list.get(), step.key);
        EXPECT_EQ(list->FocusRow(), step.row);
        EXPECT_TRUE(list->IsItemVisible(step.row));
        EXPECT_TRUE(framed(step.row));
        EXPECT_TRUE(model.rows[size_t(step.row)].selected);
    }
    EXPECT_FALSE(framed(1));
    QTest::keyClick(list.get(), Qt::Key_PageDown);
    EXPECT_GT(list->FocusRow(), 0);
    EXPECT_TRUE(list->IsItemVisible(list->FocusRow()));
    const int32_t at = list->FocusRow();
    QTest::keyClick(list.get(), Qt::Key_Space);
    EXPECT_FALSE(model.rows[size_t(at)].selected);
    QTest::keyClick(list.get(), Qt::Key_Space);
    EXPECT_TRUE(model.rows[size_t(at)].selected);
}

// The header's arrow shows a sort only while the rows are in it: a new listing comes in the
// folder's order, and the arrow goes until the next click.
TEST_F(ListTest, SortArrowShowsOnlyTheSortTheRowsAreIn) {
    ControlledModel model(5);
    auto list = Shown(model);
    list->SetReportView();
    list->Tick();
    QHeaderView* header = list->header();
    EXPECT_FALSE(header->isSortIndicatorShown()) << "the rows come as the folder lists them";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    model.rows.clear();  // a refresh starts from an empty list
    list->Tick();
    model.rows.resize(5);
    list->Tick();
    EXPECT_FALSE(header->isSortIndicatorShown());
}

// The first screen's thumbnails are drawn as they arrive; the quick looks end once they are.
TEST_F(ListTest, FirstScreenIsWatchedUntilItsThumbnailsAreDrawn) {
    ControlledModel model(6);
    auto list = Shown(model);
    EXPECT_TRUE(list->WatchingFirstScreen());
    ASSERT_TRUE(WaitUntil([&] { return list->ItemCount() == 6; }));
    EXPECT_TRUE(list->WatchingFirstScreen()) << "nothing loaded yet";
    for (auto& row : model.rows) row.loaded = row.dirty = true;
    ASSERT_TRUE(WaitUntil([&] { return !list->WatchingFirstScreen(); }));
    EXPECT_TRUE(list->pending().empty());
    auto [t, b] = IconColours(*list, 5);
    EXPECT_TRUE(Near(t, TwoToneSpec().solid) && Near(b, TwoToneSpec().other));
}

}  // namespace
}  // namespace lumora
