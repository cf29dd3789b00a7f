// The catalogue dialogs, shown through the product's answerer and driven by a scripted user
// over a real registry store.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "brx/registry.h"
#include "catalogue/camera_list.h"
#include "catalogue/dialogs/all_cameras_dialog.h"
#include "catalogue/dialogs/all_lenses_dialog.h"
#include "catalogue/dialogs/validators.h"
#include "catalogue/dialogs/window_interaction.h"
#include "support/temp_registry.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

using test::Answer;
using test::Click;
using test::EditOf;
using test::Type;
using test::UserScript;

// Fills a catalogue kept in a temporary registry, queues steps for the dialogs and then makes the
// request through CurrentInteraction(), which SetUp has pointed at the real windows. A step often
// clicks a button that opens another dialog; that one takes the next step in the queue while the
// first step is still waiting inside its click, so steps must be queued in the order in which the
// windows open. After the request returns, the tests look at the catalogue, or at the registry
// itself, for what the dialogs changed. The validator test needs none of this and runs without the
// fixture.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        previous_ = SetInteraction(&WindowInteraction());
        catalogue_.LoadFromRegistry();
    }
    void TearDown() override { SetInteraction(previous_); }

    // Adds the model when it is missing, so a test can name it without preparing it first. The
    // reference is to the entry inside catalogue_.
    CameraModel& Model(const char* name) { return *catalogue_.FindOrAddModel(name).first; }
    CameraEntry& Camera(const char* model, const char* serial) {
        return *CameraList::FindOrAddCamera(Model(model), serial).first;
    }
    // Gives null when the control is not a tree widget.
    static QTreeWidget* ListOf(QDialog& d, int id) {
        return qobject_cast<QTreeWidget*>(test::ControlOf(d, id));
    }
    // A missing row yields a text that no real cell is expected to hold, so a comparison fails
    // readably instead of following a null item.
    static QString Cell(QDialog& d, int id, int row, int column) {
        QTreeWidgetItem* item = ListOf(d, id)->topLevelItem(row);
        return item ? item->text(column) : QString("<no row>");
    }
    // The dialog on the filters, with the steps of it and of the dialogs it opens, in order.
    bool OpenAllCameras(const char* model, const char* serial,
                        std::vector<UserScript::Step> steps) {
        // The two flags are the "Only" filters for model and serial number. "DCS330C" with "123"
        // turns both on, "D1X" with "" only the first, and an empty model turns off both.
        AllCamerasRequest request{nullptr, &catalogue_, model,
                                  serial,  *model != 0, *model != 0 && *serial != 0,
                                  nullptr, nullptr};
        // The first step is for the dialog itself and the others for the windows it opens, in
        // opening order.
        for (auto& step : steps) user_.steps.push_back(std::move(step));
        return CurrentInteraction().AllCameras(request);
    }

    test::TempRegistry registry_;
    CameraList catalogue_{kDefaultRegistryRoot, ""};
    UserScript user_;
    // The answerer that was installed before the test; TearDown puts it back so that later tests
    // do not open real windows.
    Interaction* previous_ = nullptr;
};

TEST_F(DialogTest, AllCamerasAddsTheMissingModelAndCameraAndSelectsItsRow) {
    // A second camera that the filters have to hide; without it, the count of one row below would
    // prove nothing.
    Camera("D1X", "77");
    const bool ok = OpenAllCameras(
        "DCS330C", "123", {[&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "All Cameras");
            auto& dialog = dynamic_cast<AllCamerasDialog&>(d);
            // The dialog's own idea of the selected row must agree with the item that the widget
            // marks as current.
            ASSERT_EQ(dialog.selectedRow(),
                      ListOf(d, 1061)->indexOfTopLevelItem(ListOf(d, 1061)->currentItem()));
            EXPECT_EQ(Cell(d, 1061, dialog.selectedRow(), 1), "DCS330C");
            EXPECT_EQ(Cell(d, 1061, dialog.selectedRow(), 2), "123");
            EXPECT_EQ(ListOf(d, 1061)->topLevelItemCount(), 1);  // "Only" model and serial
            EXPECT_EQ(EditOf(d, 1050)->text(), "9");             // the built-in pixel size
            EXPECT_TRUE(qobject_cast<QCheckBox*>(test::ControlOf(d, 1065))->isEnabled());
            Click(d, 1);
        }});
    EXPECT_TRUE(ok) << user_.Transcript();
    ASSERT_NE(catalogue_.FindModel("DCS330C"), nullptr);
    EXPECT_NE(CameraList::FindCamera(*catalogue_.FindModel("DCS330C"), "123"), nullptr);
    // Saved on closing.
    brx::RegKey key;
    // Looks in the registry and not in the catalogue, as only that shows the new camera was saved.
    EXPECT_TRUE(key.Open(brx::HKEY_LOCAL_MACHINE,
                         std::string(kDefaultRegistryRoot) + "\\Camera_models\\DCS330C\\123",
                         false));

    // With only the model given, the serial-number filter stays off.
    OpenAllCameras("D1X", "", {[&](QDialog& d) {
                       auto* only = qobject_cast<QCheckBox*>(test::ControlOf(d, 1065));
                       EXPECT_FALSE(only->isEnabled());
                       EXPECT_FALSE(only->isChecked());
                       // With no serial number given no camera is selected, so the field speaks
                       // for all of them, although camera 77 is listed.
                       EXPECT_EQ(EditOf(d, 1053)->text(), "All cameras");
                       EXPECT_EQ(Cell(d, 1061, 0, 2), "77");
                       d.reject();
                   }});
}

TEST_F(DialogTest, TypingZeroAsFocalLengthStoresUnknown) {
    CameraEntry& camera = Camera("DCS315C", "1");
    camera.properties.setfloat(kFocalLenMM, 50);
    OpenAllCameras(
        "DCS315C", "1", {[&](QDialog& d) {
            EXPECT_EQ(Cell(d, 1061, 0, 4), "50");
            EXPECT_TRUE(qobject_cast<QRadioButton*>(test::ControlOf(d, 1063))->isChecked());
            EditOf(d, 1051)->setText("0");
            // Zero is turned into -1, the stored mark for an unknown length. The fallback passed
            // here is 0, so a value that had merely been removed would not pass.
            EXPECT_EQ(camera.properties.xgetfloat(kFocalLenMM, 0), -1);
            EXPECT_EQ(Cell(d, 1061, 0, 4), "?");  // no lens either
            EditOf(d, 1051)->setText("35.5");
            EXPECT_EQ(Cell(d, 1061, 0, 4), "35.5");
            d.reject();
        }});
    // The dialog was rejected, yet 35.5 is in the catalogue: the edits are applied as they are
    // typed and Cancel does not take them back.
    EXPECT_DOUBLE_EQ(camera.properties.xgetfloat(kFocalLenMM, 0), 35.5);
}

TEST_F(DialogTest, DeletingALensUsedByADefaultEntryIsRefused) {
    // Only the model's default entry uses the lens, and no camera does. It still counts as a user,
    // which is why the dialog shows "1 cameras" and refuses the deletion.
    Model("DCS315C").defaultEntry->properties.setstr(kLens, "Standard 50");
    catalogue_.lenses.setfloat("Standard 50", 50);
    // The second lens entered, and so row 1 in the list that the step selects from.
    catalogue_.lenses.setfloat("Spare", 85);
    AllLensesRequest request{nullptr, &catalogue_, "standard 50", nullptr};  // found ignoring case
    user_.steps.push_back([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "All lenses");
        EXPECT_EQ(EditOf(d, 1058)->text(), "1 cameras");
        EXPECT_EQ(EditOf(d, 1056)->text(), "50");
        Click(d, 4);
        EXPECT_NE(catalogue_.lenses.find("Standard 50"), nullptr);
        // An unused lens goes after the question.
        ListOf(d, 1060)->setCurrentItem(ListOf(d, 1060)->topLevelItem(1));
        Click(d, 4);
        EXPECT_EQ(catalogue_.lenses.find("Spare"), nullptr);
        d.reject();
    });
    user_.steps.push_back(
        Answer(QMessageBox::Ok, "Lens can be deleted only if no camera uses it.", "Standard 50"));
    user_.steps.push_back(Answer(QMessageBox::Yes,
                                 "Are you sure you want to delete lens 'Spare'?\n\n",
                                 "Confirm delete lens."));
    CurrentInteraction().AllLenses(request);
    // Three windows: the lens dialog, the refusal and the confirmation. The refused lens must not
    // have led to a question as well.
    EXPECT_EQ(user_.seen.size(), 3u) << user_.Transcript();
}

TEST_F(DialogTest, RenamingALensRenamesItEverywhereAndRefusesTakenNames) {
    // Two cameras of different models share the lens, so a rename that reached only one model
    // would be noticed.
    Camera("DCS315C", "1").properties.setstr(kLens, "Old 35");
    Camera("D1X", "2").properties.setstr(kLens, "Old 35");
    catalogue_.lenses.setfloat("Old 35", 35);
    catalogue_.lenses.setfloat("Taken", 20);
    AllLensesRequest request{nullptr, &catalogue_, "Old 35", nullptr};
    user_.steps.push_back([&](QDialog& d) {
        // This click uses up three steps: the question, the prompt with the taken name and the
        // message about it. The second click uses the last two, the question again and the prompt
        // that gets "New 35".
        Click(d, 5);  // refused name: the prompt stays open until Cancel
        Click(d, 5);
        EXPECT_EQ(
            Cell(d, 1060, ListOf(d, 1060)->indexOfTopLevelItem(ListOf(d, 1060)->currentItem()), 0),
            "New 35");
        Click(d, 1);
    });
    user_.steps.push_back(
        Answer(QMessageBox::Yes, "Are you sure you want to rename lens 'Old 35'?\n\n"));
    user_.steps.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Rename lens");
        EXPECT_EQ(EditOf(d, 1065)->text(), "Old 35");
        EditOf(d, 1065)->setText("Taken");
        Click(d, 1);  // the rule's message runs inside
        // The refusal leaves the prompt open with its text, so it has to be cancelled here for the
        // first click to return.
        EXPECT_TRUE(d.isVisible());
        d.reject();
    });
    user_.steps.push_back(Answer(QMessageBox::Ok, "Name 'Taken' already used"));
    user_.steps.push_back(Answer(QMessageBox::Yes));
    user_.steps.push_back(Type("New 35"));
    EXPECT_TRUE(CurrentInteraction().AllLenses(request)) << user_.Transcript();
    // The request also carries the answer back: it came in with the old name and leaves with the
    // new one.
    EXPECT_EQ(request.selectedLens, "New 35");
    // The focal length moves along with the name, and the old entry is gone.
    EXPECT_DOUBLE_EQ(catalogue_.LensFocal("New 35"), 35);
    EXPECT_EQ(catalogue_.lenses.find("Old 35"), nullptr);
    EXPECT_EQ(CameraList::FindCamera(Model("DCS315C"), "1")->properties.xgetstr(kLens, ""),
              "New 35");
    EXPECT_EQ(CameraList::FindCamera(Model("D1X"), "2")->properties.xgetstr(kLens, ""), "New 35");
}

TEST_F(DialogTest, CancelInAllLensesStillAppliesTheSelectedLens) {
    CameraEntry& camera = Camera("DCS315C", "1");
    catalogue_.lenses.setfloat("Wide 24", 24);
    catalogue_.lenses.setfloat("Tele 85", 85);
    OpenAllCameras(
        "DCS315C", "1",
        {[&](QDialog& d) {
             EXPECT_EQ(Cell(d, 1061, 0, 3), "<<Unknown>>");  // the model's default, unknown
             // Opens the lens dialog, in which the second step selects a lens and cancels. The
             // checks that follow run after that dialog has closed.
             Click(d, 1054);
             EXPECT_EQ(Cell(d, 1061, 0, 3), "Tele 85 (85mm)");
             EXPECT_EQ(EditOf(d, 1055)->text(), "Tele 85 (85mm)");
             EXPECT_TRUE(qobject_cast<QRadioButton*>(test::ControlOf(d, 1062))->isChecked());
             // The length now comes from the lens, as the other radio button is checked: 85 for
             // "Tele 85".
             EXPECT_EQ(Cell(d, 1061, 0, 4), "85");
             Click(d, 2);
         },
         [](QDialog& d) {
             QTreeWidget* lenses = ListOf(d, 1060);
             // Row 1 is the second lens entered, "Tele 85".
             lenses->setCurrentItem(lenses->topLevelItem(1));
             Click(d, 2);  // Cancel
         }});
    EXPECT_EQ(camera.properties.xgetstr(kLens, ""), "Tele 85");
}

TEST_F(DialogTest, DeletingACameraRemovesItsRegistryKeyAtTheNextSave) {
    Camera("DCS315C", "1");
    Camera("DCS315C", "2");
    // Writes both cameras first; otherwise there would be no key whose removal could be seen.
    catalogue_.SaveToRegistry();
    // Only the model is given, so the serial number filter stays off and both cameras are listed.
    OpenAllCameras("DCS315C", "",
                   {[&](QDialog& d) {
                        ASSERT_EQ(ListOf(d, 1061)->topLevelItemCount(), 2);
                        ListOf(d, 1061)->setCurrentItem(ListOf(d, 1061)->topLevelItem(0));
                        Click(d, 5);
                        EXPECT_EQ(ListOf(d, 1061)->topLevelItemCount(), 1);
                        Click(d, 2);
                    },
                    Answer(QMessageBox::Yes, {}, "Confirm delete camera")});
    // A fresh catalogue read from the registry shows what was really stored, independent of the
    // one the dialog worked on.
    CameraList reloaded(kDefaultRegistryRoot, "");
    reloaded.LoadFromRegistry();
    size_t cameras = 0;
    // The model's default entry sits among its cameras under a key of its own and is not counted.
    for (auto& node : reloaded.FindModel("DCS315C")->cameras)
        cameras += node.value.key != kDefaultEntryKey;
    EXPECT_EQ(cameras, 1u) << user_.Transcript();
}

TEST(PixelSizeValidator, RefusesAnythingButAPositiveNumber) {
    struct Case {
        const char* typed;
        const char* accepted;  // null: refused
    };
    // " 9.0 " comes back as "9", so an accepted value is also rewritten in its short form. "9mcm"
    // is refused although it starts with a number: the whole text has to be one.
    constexpr Case cases[] = {{"9", "9"},     {" 9.0 ", "9"},  {"4.65", "4.65"},  {"abc", nullptr},
                              {"0", nullptr}, {"-3", nullptr}, {"9mcm", nullptr}, {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PixelSizeValidator validator;
        // The value goes in as typed and comes out normalised, and the error text is expected only
        // after a refusal. The validator and both strings are new for each case, so nothing
        // carries over.
        brx::cstring error, value(c.typed);
        EXPECT_EQ(validator.Validate(error, value), c.accepted != nullptr);
        if (c.accepted) {
            EXPECT_EQ(value, c.accepted);
        } else {
            EXPECT_EQ(error, "Please specify pixel size in microns.");
        }
    }
}

TEST_F(DialogTest, PixelSizePromptRefusesLettersAndAcceptsNine) {
    Camera("Custom", "5");  // the model is selected through one of its cameras
    // The dialog's own label gives the unit's symbol; the prompt keeps the platform's text.
    const auto labelled = [](QDialog& d, const QString& text) {
        for (const QLabel* label : d.findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    };
    OpenAllCameras("Custom", "",
                   {[&](QDialog& d) {
                        EXPECT_TRUE(labelled(d, QString::fromUtf8("Pixel size (\u00b5m):")));
                        EXPECT_EQ(EditOf(d, 1050)->text(), "");  // no row selected yet
                        ListOf(d, 1061)->setCurrentItem(ListOf(d, 1061)->topLevelItem(0));
                        EXPECT_EQ(EditOf(d, 1050)->text(), "?");
                        // Opens the prompt and returns after it has been accepted, so the next
                        // line already finds the new size in the field.
                        Click(d, 1057);
                        EXPECT_EQ(EditOf(d, 1050)->text(), "9");
                        d.reject();
                    },
                    [&](QDialog& d) {
                        EXPECT_EQ(d.windowTitle(), "Camera type 'Custom'");
                        EXPECT_TRUE(labelled(d, "Pixel size (mcm)"));
                        // The prompt shows the stored mark for an unknown size, -1, where the
                        // dialog's field shows "?".
                        EXPECT_EQ(EditOf(d, 1065)->text(), "-1");
                        EditOf(d, 1065)->setText("nine");
                        // "nine" fails the validator; its message takes the third step, and the
                        // prompt stays open for the second try.
                        Click(d, 1);
                        EditOf(d, 1065)->setText("9");
                        Click(d, 1);
                    },
                    Answer(QMessageBox::Ok, "Please specify pixel size in microns.")});
    // The size is kept although the outer dialog was rejected, because accepting the prompt had
    // already stored it.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*catalogue_.FindModel("Custom")), 9);
}

}  // namespace
}  // namespace lumora
