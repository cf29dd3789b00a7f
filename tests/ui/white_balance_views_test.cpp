// The browse dialog's white-balance controls follow the selected pictures.
#include "browser/ui/white_balance_views.h"

#include <gtest/gtest.h>

#include <lumora/browser/picture_list_interface.h>
#include <QHBoxLayout>
#include <QTest>
#include <QWindow>

#include "browser/browser_model.h"
#include "browser/ui/slist_ctrl.h"
#include "support/setting_picture.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

using test::WaitUntil;

TEST(WhiteBalanceViews, EnabledExactlyWhenASelectedPictureHasTheSetting) {
    test::App();
    BrowserModel model;
    IPictureList* list = model.GetList();
    // The value -1 makes a picture that is not raw, with 0 as its white balance; the rows keep
    // this order, so row 2 is the JPEG.
    for (int value : {2, 4, -1}) {  // raw Tungsten, raw Flash, a JPEG
        test::SettingPictureSpec spec;
        spec.raw = value >= 0;
        spec.whiteBalance = value >= 0 ? uint32_t(value) : 0;
        test::SettingPicture* p = test::NewSettingPicture(spec);
        list->Add(p);
        p->Release();
    }
    list->Release();
    WhiteBalanceCombo combo(nullptr);
    WhiteBalanceLabel label("White balance settings", nullptr);
    combo.Attach(&model);
    label.Attach(&model);
    ASSERT_EQ(combo.count(), 7);
    EXPECT_EQ(combo.itemText(6), "Calculate");
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_FALSE(label.isEnabled());
    EXPECT_EQ(combo.currentIndex(), -1);

    model.SetItemState(nullptr, 2, kStateSelected, 1);  // a JPEG: still nothing to set
    // No change is expected, so there is nothing to wait for; one round of events gives a wrong
    // update the chance to show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(combo.isEnabled());
    model.SetItemState(nullptr, 0, kStateSelected, 1);  // Tungsten
    ASSERT_TRUE(WaitUntil([&] { return combo.isEnabled() && label.isEnabled(); }));
    // Combo indices are not the raw values: raw value 2 is shown as index 1.
    EXPECT_EQ(combo.currentIndex(), 1);
    // Selections add up, so rows 0, 1 and 2 are now all selected. The index -1 also stood for no
    // selection earlier; only the enabled state tells differing values from nothing to set.
    model.SetItemState(nullptr, 1, kStateSelected, 1);  // and Flash: they differ
    ASSERT_TRUE(WaitUntil([&] { return combo.currentIndex() == -1; }));
    EXPECT_TRUE(combo.isEnabled());

    // Qt sends activated for a user's choice and not for setCurrentIndex, so the signal is emitted
    // directly to stand for the pick.
    emit combo.activated(4);  // the user picks "Auto"
    // Starts at a value that is no combo index, so the check below passes only if the call wrote a
    // result.
    int32_t index = -9;
    EXPECT_TRUE(model.GetSettingState(0, &index));
    EXPECT_EQ(index, 4);
    // Row -1 addresses every row, which clears all three selections in one call.
    model.SetItemState(nullptr, -1, kStateSelected, 0);
    ASSERT_TRUE(WaitUntil([&] { return !combo.isEnabled() && !label.isEnabled(); }));
    combo.Detach();
    label.Detach();
}

// The picker samples the thumbnail a real press lands on: the press comes from the window
// system to the top-level window first and then to the list under the cursor.
TEST(WhiteBalancePicker, APressOnAThumbnailSamplesIt) {
    test::App();
    BrowserModel model;
    test::SettingPictureSpec spec;
    spec.raw = true;
    spec.whiteBalance = 2;  // Tungsten
    test::SettingPicture* picture = test::NewSettingPicture(spec);
    IPictureList* list = model.GetList();
    list->Add(picture);
    // Gives up the test's own reference only; the list in the model keeps the picture alive, and
    // its sample count is read through this pointer further down.
    picture->Release();
    list->Release();
    model.ReloadItem(0);
    model.SetItemState(nullptr, 0, kStateSelected, 1);

    // Declared after the model, so the window and the child widgets it owns are destroyed before
    // the model they were attached to.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* thumbnails = new SListCtrl(&window);
    thumbnails->SetCellSize(156, 128);
    thumbnails->SetIconView();
    auto* picker = new WhiteBalancePicker(&window, thumbnails);
    layout->addWidget(thumbnails);
    layout->addWidget(picker);
    window.resize(640, 400);
    thumbnails->Attach(&model);
    picker->Attach(&model);
    window.show();
    // The click below needs a native window, as windowHandle() is null before one exists, and
    // positions that the layout has settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    thumbnails->Tick();
    ASSERT_EQ(thumbnails->ItemCount(), 1);
    ASSERT_TRUE(picker->isEnabled());

    picker->click();
    EXPECT_FALSE(picker->isEnabled());  // picking
    // The icon's rectangle is relative to the list's viewport, while the press is given in
    // coordinates of the top-level window.
    const QPoint onIcon = thumbnails->viewport()->mapTo(&window, thumbnails->IconRect(0).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onIcon);
    EXPECT_EQ(picture->sampleCalls(), 1);
    int32_t index = -1;
    EXPECT_TRUE(model.GetSettingState(0, &index));
    EXPECT_EQ(index, 6);  // "Calculate", from the sample
    EXPECT_TRUE(picker->isEnabled());
    picker->Detach();
    thumbnails->Detach();
}

}  // namespace
}  // namespace lumora
