// The calibration manager's cases end to end through the real dialogs and message boxes.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "brx/registry.h"
#include "catalogue/calibration_manager.h"
#include "catalogue/dialogs/all_cameras_dialog.h"
#include "catalogue/dialogs/window_interaction.h"
#include "support/camera_picture.h"
#include "support/catalogue_keys.h"
#include "support/temp_registry.h"
#include "ui/ui_support.h"

namespace lumora {
namespace {

using test::Key;
using test::ModelPath;
using test::SetLens;

using test::Answer;
using test::Click;
using test::Type;
using test::UserScript;

// Holds a reference to a test picture and gives it back at the end of the test's scope, so the
// picture outlives the calls it is passed to. The focal length is the one the camera reports, in
// millimetres.
struct Picture {
    Picture(const char* model, const char* serial, float focal)
        : p(MakeObject<test::CameraPicture>(model, serial, std::optional<float>(focal))) {}
    ~Picture() { p->Release(); }
    IUnknown* get() { return p->Identity(); }
    test::CameraPicture* p;
};

// Each test scripts the user in user_.steps, calls a CalibrationManager and compares its results
// with the windows that opened. Steps are used in the order the windows open, so a box raised
// while a dialog's step is still running takes the next step in the list.
class CalibrationDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before a widget can be created.
        test::App();
        // The interaction is state shared beyond this fixture, so the previous one is kept for
        // TearDown to put back.
        previous_ = SetInteraction(&WindowInteraction());
    }
    void TearDown() override { SetInteraction(previous_); }
    // Gives null if the control is not a tree widget. Callers dereference the result directly, so
    // the id must be that of a list.
    static QTreeWidget* ListOf(QDialog& d, int id) {
        return qobject_cast<QTreeWidget*>(test::ControlOf(d, id));
    }
    // If no row has the name, the selection stays as it was and the next click acts on that lens
    // instead.
    static void SelectLens(QDialog& d, const QString& name) {
        QTreeWidget* list = ListOf(d, 1060);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                list->setCurrentItem(list->topLevelItem(i));
    }
    test::TempRegistry registry_;
    UserScript user_;
    Interaction* previous_ = nullptr;
};

TEST_F(CalibrationDialogs, UnknownModelIsAddedInAllCamerasAndAnswers) {
    user_.steps = {Answer(QMessageBox::Ok, "Camera model unknown: 'DCS330C'", "Invalid data"),
                   [](QDialog& d) {
                       // The reference cast throws if a different dialog opened at this step.
                       auto& dialog = dynamic_cast<AllCamerasDialog&>(d);
                       QTreeWidgetItem* row = ListOf(d, 1061)->topLevelItem(dialog.selectedRow());
                       // The row is null when selectedRow() lies outside the list. A failed ASSERT
                       // returns from this lambda, not from the test.
                       ASSERT_NE(row, nullptr);
                       EXPECT_EQ(row->text(1), "DCS330C");
                       EXPECT_EQ(row->text(2), "123");
                       Click(d, 1);  // the checks pass now: the dialog closes
                   }};
    CalibrationManager manager;
    float pixel = 0;
    ASSERT_EQ(manager.GetPixelSize("DCS330C", "123", &pixel, nullptr), S_OK) << user_.Transcript();
    // The result is in centimetres: 9 microns / 10000 = 0.0009.
    EXPECT_FLOAT_EQ(pixel, 0.0009f);
    EXPECT_EQ(user_.seen.size(), 2u) << user_.Transcript();
    EXPECT_TRUE(user_.steps.empty());
}

TEST_F(CalibrationDialogs, FocalMismatchAsksAndNoOpensAllCameras) {
    // Serial 1 is stored with a 35mm lens while the picture below reports 50mm, which makes the
    // mismatch.
    Key(ModelPath("DCS315C") + "\\1").SetString(kLens, "Nikkor 35");
    SetLens("Nikkor 35", 35);
    const std::string question =
        "Camera model 'DCS315C', serial number '1'\n\nCamera reports lens focal distance 50mm.\n"
        "Are you sure you want to ignore it and use focal distance 35mm instead?\n\n";
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 50.0f);
    float pixel = 0;
    user_.steps = {Answer(QMessageBox::Yes, question, "Lens focal distance mismatch")};
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    EXPECT_EQ(user_.seen.size(), 1u) << user_.Transcript();

    // Cleared so that the count of 3 below covers the second call alone.
    user_.seen.clear();
    // The same question comes up again on the second call, so the earlier Yes is not remembered.
    user_.steps = {Answer(QMessageBox::No, question),
                   Answer(QMessageBox::Ok,
                          "Camera model 'DCS315C', serial number '1': Lens focal distance mismatch",
                          "Invalid data"),
                   [](QDialog& d) {
                       EXPECT_EQ(d.windowTitle(), "All Cameras");
                       // Cancelling here does not fail the call: it still returns S_OK.
                       Click(d, 2);
                   }};
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    EXPECT_FLOAT_EQ(pixel, 0.0009f);
    EXPECT_EQ(user_.seen.size(), 3u) << user_.Transcript();
}

TEST_F(CalibrationDialogs, NewLensNamedInThePromptBecomesTheDefaultLens) {
    Key(ModelPath("DCS315C") + "\\1");
    user_.steps = {
        Answer(QMessageBox::Ok, "Found new lens with focal len 28mm.\n\nPlease select name\n",
               "New lens found"),
        [](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Lens with focal len 28mm.");
            // Outer blanks are dropped and the tab becomes a space, which gives the stored name
            // "Nikkor 28".
            Type("  Nikkor\t28 ")(d);
        }};
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 28.0f);
    float focal = 0;
    ASSERT_EQ(manager.GetPictureFocalLengthInPixels(picture.get(), &focal, nullptr), S_OK);
    // Both lengths are taken in centimetres: 28mm is 2.8, and 2.8 / 0.0009 is about 3111.11
    // pixels.
    EXPECT_NEAR(focal, 28 * 0.1 / 0.0009, 0.01);
    // The new lens is expected in the model's default entry, although the picture names serial
    // number 1.
    CameraModel& model = *manager.catalogue().FindModel("DCS315C");
    EXPECT_EQ(model.defaultEntry->properties.xgetstr(kLens, ""), "Nikkor 28");
    EXPECT_DOUBLE_EQ(manager.catalogue().LensFocal("Nikkor 28"), 28);
    EXPECT_EQ(user_.seen.size(), 2u) << user_.Transcript();
}

TEST_F(CalibrationDialogs, AllLensesRefusesOkForALensOfAnotherFocalLength) {
    Key(ModelPath("DCS315C") + "\\1");
    SetLens("Tele 85", 85);
    SetLens("Wide 28", 28);
    SetLens("Other 28", 28);
    // With two 28mm lenses already known, the user is sent to the list instead of being asked to
    // name a new lens. The refusal box comes last here because it opens while the dialog's step is
    // running.
    user_.steps = {Answer(QMessageBox::Ok, "Please select or create lens with focal len 28mm\n"),
                   [](QDialog& d) {
                       EXPECT_EQ(d.windowTitle(), "All lenses");
                       // The dialog opens on a lens that already fits, so Tele 85 has to be chosen
                       // on purpose to reach the refusal.
                       EXPECT_EQ(ListOf(d, 1060)->currentItem()->text(0), "Other 28");
                       SelectLens(d, "Tele 85");
                       Click(d, 1);  // refused: the box runs inside, the dialog stays
                       EXPECT_TRUE(d.isVisible());
                       SelectLens(d, "Wide 28");
                       Click(d, 1);
                   },
                   Answer(QMessageBox::Ok, "Lens must have focal len 28mm", "Invalid data")};
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 28.0f);
    float pixel = 0;
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    EXPECT_EQ(manager.catalogue().FindModel("DCS315C")->defaultEntry->properties.xgetstr(kLens, ""),
              "Wide 28");
    EXPECT_TRUE(user_.steps.empty()) << user_.Transcript();
}

}  // namespace
}  // namespace lumora
