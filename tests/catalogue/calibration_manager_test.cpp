// The calibration manager: its checks, the questions it asks through the interaction seam,
// and its answers, over a real registry store per test.
#include "catalogue/calibration_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include <lumora/frame/string_sink.h>
#include "brx/error.h"
#include "brx/registry.h"
#include "catalogue/checks.h"
#include "platform/window.h"
#include "support/camera_picture.h"
#include "support/catalogue_keys.h"
#include "support/scripted_interaction.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

using test::Key;
using test::ModelPath;
using test::SetLens;

using test::CameraPicture;
using test::ScriptedInteraction;
using test::TempRegistry;
using test::TypeIntoPrompt;

// Goes through GetLastError and its StringSink, as a host would, and hands the text back as a
// std::string so that the tests can compare it with a literal.
std::string LastError(CalibrationManager& m) {
    brx::cstring text;
    m.GetLastError(StringSink(text));
    return text.str();
}

// A picture reference released at the end of the scope.
struct Picture {
    // MakeObject supplies the reference that the destructor gives back. A focal of nullopt stands
    // for a picture that reports no focal length, as opposed to one that reports a wrong one.
    Picture(const char* model, const char* serial, std::optional<float> focal)
        : p(MakeObject<CameraPicture>(model, serial, focal)) {}
    ~Picture() { p->Release(); }
    IUnknown* get() { return p->Identity(); }
    CameraPicture* p;
};

// A registry with "DCS315C" (9 um) and camera "1" whose own lens is "Nikkor 35".
void StudioWithLens35() {
    // The camera refers to its lens by name alone, and the focal length sits in the lens table
    // under that name. Both entries are needed: the camera key says "Nikkor 35", and SetLens makes
    // that name mean 35 mm.
    Key(ModelPath("DCS315C") + "\\1").SetString(kLens, "Nikkor 35");
    SetLens("Nikkor 35", 35);
}

// Walks the whole repair path: the model check fails and shows its message, the cameras dialog
// opens filtered on the asked camera, the scripted user adds it and presses OK, and the same
// GetPixelSize call then answers from the corrected catalogue.
TEST(CalibrationManagerTest, UnknownModelIsAddedInTheDialogAndThenAnswers) {
    TempRegistry registry;
    ScriptedInteraction ui;
    ui.onAllCameras = [&](AllCamerasRequest& r) {
        EXPECT_TRUE(r.onlyModel);
        EXPECT_TRUE(r.onlySerial);
        EXPECT_NE(r.checks, nullptr);
        // Opening adds the filtered camera; OK runs the checks again, which now pass.
        EXPECT_EQ(r.actions->AddFilteredCamera(), S_OK);
        EXPECT_EQ(r.actions->Ok(), S_OK);
        return true;
    };
    CalibrationManager manager;
    float pixel = 0;
    ASSERT_EQ(manager.GetPixelSize("DCS330C", "123", &pixel, nullptr), S_OK) << ui.Transcript();
    EXPECT_FLOAT_EQ(pixel, 0.0009f);
    // One message, not two: it comes from the run of the checks before the dialog. The run inside
    // Ok() passes and so shows nothing.
    ASSERT_EQ(ui.Of("message").size(), 1u) << ui.Transcript();
    EXPECT_EQ(ui.Of("message")[0].caption, "Invalid data");
    EXPECT_EQ(ui.Of("message")[0].text, "Camera model unknown: 'DCS330C'");
    ASSERT_EQ(ui.Of("all-cameras").size(), 1u);
    EXPECT_EQ(ui.Of("all-cameras")[0].text, "DCS330C|123");
    // Saved: the registry now knows the camera.
    brx::RegKey key;
    // The last argument, false, opens the key without creating it, so success proves that
    // GetPixelSize itself wrote the new camera to the store.
    EXPECT_TRUE(key.Open(brx::HKEY_LOCAL_MACHINE, ModelPath("DCS330C") + "\\123", false));
    // The next call asks nothing.
    ui.events.clear();
    ASSERT_EQ(manager.GetPixelSize("DCS330C", "123", &pixel, nullptr), S_OK);
    EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
}

TEST(CalibrationManagerTest, CancelledDialogLeavesAnUnknownPixelSize) {
    TempRegistry registry;
    ScriptedInteraction ui;  // the dialog is cancelled
    CalibrationManager manager;
    // Starts at a plausible positive size, so that the negative value below can only come from the
    // call, which writes its output even when it returns E_FAIL.
    float pixel = 1;
    EXPECT_EQ(manager.GetPixelSize("Nobody", "1", &pixel, nullptr), E_FAIL);
    EXPECT_FLOAT_EQ(pixel, -0.0001f);
    EXPECT_EQ(LastError(manager), "");  // a failing check is not an error of the call
}

// The camera's own lens says 35 mm and the picture says 50 mm. Yes accepts the catalogue and ends
// the matter. No makes the check fail, which shows the message and opens the cameras dialog.
// Neither answer may change the stored lens.
TEST(CalibrationManagerTest, FocalMismatchAsksAndYesKeepsTheCatalogue) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TempRegistry registry;
        StudioWithLens35();
        ScriptedInteraction ui;
        ui.yesNo = {yes};
        CalibrationManager manager;
        Picture picture("DCS315C", "1", 50.0f);
        float pixel = 0;
        // S_OK is expected for No as well, although that dialog is cancelled: the pixel size
        // belongs to the model, which is known here, so an unsettled lens does not hold the answer
        // back. With an unknown model the same cancel gives E_FAIL.
        ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
        EXPECT_FLOAT_EQ(pixel, 0.0009f);
        ASSERT_EQ(ui.Of("yesno").size(), 1u) << ui.Transcript();
        EXPECT_EQ(ui.Of("yesno")[0].caption, "Lens focal distance mismatch");
        EXPECT_EQ(ui.Of("yesno")[0].text,
                  "Camera model 'DCS315C', serial number '1'\n\n"
                  "Camera reports lens focal distance 50mm.\n"
                  "Are you sure you want to ignore it and use focal distance 35mm instead?\n\n");
        if (yes) {
            EXPECT_TRUE(ui.Of("message").empty()) << ui.Transcript();
            EXPECT_TRUE(ui.Of("all-cameras").empty());
        } else {
            ASSERT_EQ(ui.Of("message").size(), 1u) << ui.Transcript();
            EXPECT_EQ(ui.Of("message")[0].text,
                      "Camera model 'DCS315C', serial number '1': Lens focal distance mismatch");
            EXPECT_EQ(ui.Of("all-cameras").size(), 1u);
        }
        CameraModel& model = *manager.catalogue().FindModel("DCS315C");
        // Checked after both answers: the picture's 50 mm must not leak into the catalogue,
        // neither as another lens for the camera nor as a new focal length for "Nikkor 35".
        EXPECT_EQ(CameraList::FindCamera(model, "1")->properties.xgetstr(kLens, ""), "Nikkor 35");
        EXPECT_DOUBLE_EQ(manager.catalogue().LensFocal("Nikkor 35"), 35);
    }
}

// Neither the camera nor its model has a lens, and no lens of 28 mm exists, so the user is asked
// to name one. As the model has no default lens yet, the new lens goes to the default entry, and
// the camera itself gets no lens property.
TEST(CalibrationManagerTest, NewLensNamedByTheUserBecomesTheDefaultLens) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\1");
    ScriptedInteraction ui;
    // The stray blanks are deliberate: the name must end up as "Nikkor 28", with the ends trimmed
    // and the tab turned into a space, both in the catalogue and in the registry.
    ui.onPrompt = TypeIntoPrompt("  Nikkor\t28 ");
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 28.0f);
    float focal = 0;
    ASSERT_EQ(manager.GetPictureFocalLengthInPixels(picture.get(), &focal, nullptr), S_OK)
        << ui.Transcript();
    // The pixel size is in centimetres, so the focal length is converted first: 28 mm * 0.1 = 2.8
    // cm, and 2.8 / 0.0009 is about 3111.1 pixels.
    EXPECT_NEAR(focal, 28 * 0.1 / 0.0009, 0.01);
    ASSERT_EQ(ui.Of("message").size(), 1u) << ui.Transcript();
    EXPECT_EQ(ui.Of("message")[0].caption, "New lens found");
    EXPECT_EQ(ui.Of("message")[0].text,
              "Found new lens with focal len 28mm.\n\nPlease select name\n");
    ASSERT_EQ(ui.Of("prompt").size(), 1u);
    EXPECT_EQ(ui.Of("prompt")[0].caption, "Lens with focal len 28mm.");
    // The transcript joins the title and the initial value with a bar. Nothing follows the bar
    // because this model has no default lens; the next test has one and sees its name prefilled.
    EXPECT_EQ(ui.Of("prompt")[0].text, "New lens name|");  // prefilled with the default lens

    CameraModel& model = *manager.catalogue().FindModel("DCS315C");
    EXPECT_EQ(model.defaultEntry->properties.xgetstr(kLens, ""), "Nikkor 28");
    EXPECT_EQ(CameraList::FindCamera(model, "1")->properties.find(kLens), nullptr);
    EXPECT_DOUBLE_EQ(manager.catalogue().LensFocal("Nikkor 28"), 28);
    brx::cstring saved;
    EXPECT_TRUE(Key(ModelPath("DCS315C") + "\\<Default>").GetString(kLens, saved));
    EXPECT_EQ(saved, "Nikkor 28");
}

// Counterpart of the test above: the model already has a default lens of 50 mm, which other
// cameras may rely on, so the new 24 mm lens is stored with camera "1" and the default stays as it
// is.
TEST(CalibrationManagerTest, NewLensForACameraWhoseModelHasADefaultLensIsTheCamerasOwn) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\<Default>").SetString(kLens, "Standard 50");
    SetLens("Standard 50", 50);
    Key(ModelPath("DCS315C") + "\\1");
    ScriptedInteraction ui;
    // The prefilled default is refused by the rule (taken); the user types another name.
    ui.onPrompt = [](PromptRequest& r) {
        brx::cstring error, value = r.value;
        EXPECT_EQ(value, "Standard 50");
        // Validate returns false for a refused name and puts the reason in its first argument.
        // "Standard 50" is already in the lens table, so it cannot also name a 24 mm lens.
        EXPECT_FALSE(r.validator->Validate(error, value));
        EXPECT_EQ(error, "Name 'Standard 50' already used");
        return TypeIntoPrompt("Wide 24")(r);
    };
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 24.0f);
    float pixel = 0;
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    CameraModel& model = *manager.catalogue().FindModel("DCS315C");
    EXPECT_EQ(CameraList::FindCamera(model, "1")->properties.xgetstr(kLens, ""), "Wide 24");
    EXPECT_EQ(model.defaultEntry->properties.xgetstr(kLens, ""), "Standard 50");
    // A default lens of another focal length is not a mismatch to confirm: 50 mm against 24 mm
    // leads straight to the new lens prompt. The yes/no question appears in the earlier test,
    // where the differing lens is the camera's own.
    EXPECT_TRUE(ui.Of("yesno").empty()) << ui.Transcript();
}

// With lenses of the reported focal length already in the table, the user picks one in the lens
// dialog and is not asked to name a new one. The camera and the model have no lens, so the pick
// becomes the model's default.
TEST(CalibrationManagerTest, ExistingLensOfTheFocalLengthIsPickedInAllLenses) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\1");
    SetLens("Tele 85", 85);
    SetLens("Wide 28", 28);
    SetLens("Other 28", 28);
    ScriptedInteraction ui;
    ui.onAllLenses = [](AllLensesRequest& r) {
        // The first lens of the table with exactly 28 mm is preselected, and OK is refused
        // for a lens of another focal length.
        EXPECT_EQ(r.selectedLens, "Other 28");
        r.selectedLens = "Tele 85";
        // RunChecks returns true when a check fails, so true here means that OK is refused: "Tele
        // 85" is 85 mm, not 28. The false for "Wide 28" two lines below means that the checks
        // passed.
        EXPECT_TRUE(RunChecks(r.checks, true, r.owner));
        r.selectedLens = "Wide 28";
        EXPECT_FALSE(RunChecks(r.checks, true, r.owner));
        return true;
    };
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 28.0f);
    float pixel = 0;
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    auto messages = ui.Of("message");
    // The first message introduces the dialog and the second is the refusal of "Tele 85". The
    // passing run for "Wide 28" adds none.
    ASSERT_EQ(messages.size(), 2u) << ui.Transcript();
    EXPECT_EQ(messages[0].text, "Please select or create lens with focal len 28mm\n");
    EXPECT_EQ(messages[0].caption, "New lens found");
    EXPECT_EQ(messages[1].text, "Lens must have focal len 28mm");
    EXPECT_EQ(messages[1].caption, "Invalid data");
    EXPECT_TRUE(ui.Of("prompt").empty());
    CameraModel& model = *manager.catalogue().FindModel("DCS315C");
    // The selection left in the request when the handler returns true is what counts, so the
    // preselected "Other 28" is replaced by "Wide 28".
    EXPECT_EQ(model.defaultEntry->properties.xgetstr(kLens, ""), "Wide 28");
}

// The lens question belongs to the first run of the checks only. If it were asked again on each OK
// in the dialog, a user who had cancelled the prompt would face it every time.
TEST(CalibrationManagerTest, SecondRunOfTheChecksAsksNoLensQuestions) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\1");
    ScriptedInteraction ui;  // the lens prompt is cancelled
    int oks = 0;
    ui.onAllCameras = [&](AllCamerasRequest& r) {
        ++oks;
        EXPECT_EQ(r.actions->Ok(), S_FALSE);  // still no lens: the dialog would stay open
        return false;                         // ... and the user cancels
    };
    CalibrationManager manager;
    Picture picture("DCS315C", "1", 28.0f);
    float pixel = 0;
    // S_OK although the lens is still missing and the dialog was cancelled: the model is known, so
    // its pixel size can be given.
    ASSERT_EQ(manager.GetPicturePixelSize(picture.get(), &pixel, nullptr), S_OK);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(ui.Of("prompt").size(), 1u) << ui.Transcript();
    auto messages = ui.Of("message");
    // In order: the announcement of the new lens before the prompt, "lens not defined" once the
    // prompt is cancelled, and the same text again when Ok() repeats the checks. The second run
    // adds no announcement and no prompt.
    ASSERT_EQ(messages.size(), 3u) << ui.Transcript();
    EXPECT_EQ(messages[0].caption, "New lens found");
    for (int i : {1, 2}) {
        EXPECT_EQ(messages[i].caption, "Invalid data");
        EXPECT_EQ(messages[i].text, "Camera model 'DCS315C', serial number '1': lens not defined");
    }
}

// The lens matching where the catalogue already answers: nothing is asked.
TEST(CameraLensCheckTest, MatchingLensesPassWithoutQuestions) {
    struct Case {
        const char* label;
        double ownLens;      // <= 0: the camera has no lens of its own
        double defaultLens;  // <= 0: the model has no default lens
        float reported;
    };
    constexpr Case cases[] = {
        {"own lens", 28, -1, 28.0f},
        {"default lens", -1, 28, 28.0f},
        {"own lens wins over a default", 35, 28, 35.0f},
        {"no reported focal length", 35, 28, -1.0f},
        {"fractional", 28.3, -1, 28.3f},
        // A reported focal length that is not finite is as unknown as none.
        {"infinite reported", 35, 28, std::numeric_limits<float>::infinity()},
        {"NaN reported", -1, -1, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraList list(kDefaultRegistryRoot, "");
        CameraModel& model = *list.FindOrAddModel("DCS315C").first;
        CameraEntry& cam = *CameraList::FindOrAddCamera(model, "1").first;
        if (c.ownLens > 0) {
            // The length passes through float as the reported one does: 28.3 has no exact binary
            // form, so the double 28.3 and the float 28.3f differ. Whole numbers such as the 28 of
            // the default lens are exact in both types.
            list.lenses.setfloat("Own", FocalValue(float(c.ownLens)));
            cam.properties.setstr(kLens, "Own");
        }
        if (c.defaultLens > 0) {
            list.lenses.setfloat("Default", c.defaultLens);
            model.defaultEntry->properties.setstr(kLens, "Default");
        }
        ScriptedInteraction ui;
        CheckChain chain;
        chain.Add(new CameraLensCheck(list, "DCS315C", "1", c.reported));
        // False means that no check failed. This holds for the NaN row too, where there is no lens
        // at all: without a usable reported length there is nothing to match a lens against.
        EXPECT_FALSE(RunChecks(chain.first(), true, nullptr)) << ui.Transcript();
        EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
    }
    // An unknown camera or model fails before any question.
    CameraList list(kDefaultRegistryRoot, "");
    // The model is added without a camera "404", so it is the camera lookup that fails. It does so
    // before any lens question, which leaves one message as the only event.
    list.FindOrAddModel("DCS315C");
    ScriptedInteraction ui;
    CheckChain chain;
    chain.Add(new CameraLensCheck(list, "DCS315C", "404", 50.0f));
    EXPECT_TRUE(RunChecks(chain.first(), true, nullptr));
    ASSERT_EQ(ui.events.size(), 1u);
    EXPECT_EQ(ui.events[0].text, "Camera model 'DCS315C', serial number '404' unknown");
    CheckChain pixel;
    list.FindOrAddModel("Mystery");
    pixel.Add(new ModelCheck(list, "Mystery"));
    // "Mystery" is in the list, yet ModelCheck still fails, so being listed is not enough to pass.
    // The false argument runs the check without showing its message, hence the event count stays
    // at 1.
    EXPECT_TRUE(RunChecks(pixel.first(), false, nullptr));
    EXPECT_EQ(ui.events.size(), 1u);  // not shown
}

// Relies on no ScriptedInteraction being alive at the start. Each question must come back as a
// refusal, so that code running without a user interface neither waits for an answer nor takes
// silence for consent.
TEST(InteractionDefault, WithNothingInstalledEveryQuestionIsRefused) {
    Interaction& ui = CurrentInteraction();
    EXPECT_EQ(&ui, &SilentInteraction());
    EXPECT_FALSE(ui.AskYesNo(nullptr, "Delete?", "Confirm"));
    EXPECT_FALSE(ui.ChooseFile(FileDialogRequest()).has_value());
    PromptRequest prompt;
    prompt.value = "kept";
    EXPECT_FALSE(ui.Prompt(prompt));
    EXPECT_EQ(prompt.value, "kept");
    AllLensesRequest lenses;
    EXPECT_FALSE(ui.AllLenses(lenses));
    AllCamerasRequest cameras;
    EXPECT_FALSE(ui.AllCameras(cameras));
    {
        // The constructor installs the object as the current interaction and the end of the scope
        // puts the silent one back. Tests therefore declare it as a local before they call the
        // manager.
        ScriptedInteraction scripted;
        EXPECT_EQ(&CurrentInteraction(), &scripted);
    }
    EXPECT_EQ(&CurrentInteraction(), &SilentInteraction());
}

TEST(CalibrationManagerTest, FocalLengthInPixelsFromTheCamerasOwnFocalLength) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\1").SetFloat(kFocalLenMM, 50);
    ScriptedInteraction ui;
    CalibrationManager manager;
    float focal = 0;
    ASSERT_EQ(manager.GetFocalLengthInPixels("DCS315C", "1", &focal, nullptr), S_OK);
    // 50 mm is 5 cm, and 5 / 0.0009 is about 5555.6 pixels. The camera's own focal length is
    // enough here: no lens is defined and nothing is asked.
    EXPECT_NEAR(focal, 5555.6, 0.05);
    EXPECT_TRUE(ui.events.empty()) << ui.Transcript();

    // A camera without any focal length: the check fails, the dialog opens, and the answer
    // is computed from what is there: not positive.
    Key(ModelPath("DCS315C") + "\\2");
    // The key for camera "2" was written after the manager was made. The message below complains
    // of the focal length and not of an unknown camera, so the call has picked up the new key.
    ASSERT_EQ(manager.GetFocalLengthInPixels("DCS315C", "2", &focal, nullptr), S_OK);
    EXPECT_LE(focal, 0);
    ASSERT_EQ(ui.Of("message").size(), 1u);
    EXPECT_EQ(ui.Of("message")[0].text,
              "Camera model 'DCS315C', serial number '2': unknown focal len");
    // Unknown model and unknown focal length: still not positive.
    ASSERT_EQ(manager.GetFocalLengthInPixels("Nobody", "2", &focal, nullptr), S_OK);
    EXPECT_LE(focal, 0);
}

TEST(CalibrationManagerTest, ErrorsOutsideTheChecksAreKeptAndShownOnAWindow) {
    TempRegistry registry;
    ScriptedInteraction ui;
    MessageWindow window;
    CalibrationManager manager;
    float value = 0;
    struct Case {
        const char* model;
        const char* serial;
        const char* error;
    };
    // A null model counts as an empty one. These arguments are rejected before the checks run, so
    // the text is kept for GetLastError, whereas a failing check leaves that text empty.
    constexpr Case cases[] = {{"", "1", "Camera model undefined"},
                              {nullptr, "1", "Camera model undefined"},
                              {"D1X", "", "Camera serial number undefined"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ui.events.clear();
        EXPECT_EQ(manager.GetPixelSize(c.model, c.serial, &value, window.handle()), E_FAIL);
        EXPECT_EQ(LastError(manager), c.error);
        ASSERT_EQ(ui.Of("message").size(), 1u);
        EXPECT_EQ(ui.Of("message")[0].caption, "Calibration manager");
        // Without a window nothing is shown.
        ui.events.clear();
        EXPECT_EQ(manager.GetFocalLengthInPixels(c.model, c.serial, &value, nullptr), E_FAIL);
        EXPECT_TRUE(ui.events.empty());
    }
    // A picture without camera data, and no picture at all.
    Picture blank("", "", std::nullopt);
    EXPECT_EQ(manager.GetPicturePixelSize(blank.get(), &value, nullptr), E_FAIL);
    EXPECT_EQ(LastError(manager), "Camera model undefined");
    // A null picture is treated like one without camera data: the complaint is about the model,
    // not about a null pointer.
    EXPECT_EQ(manager.GetPictureFocalLengthInPixels(nullptr, &value, nullptr), E_FAIL);
    EXPECT_EQ(LastError(manager), "Camera model undefined");
}

// Only the last error and E_FAIL, also with a parent window: no "Calibration manager" box.
TEST(CalibrationManagerTest, NullOutputPointers) {
    TempRegistry registry;
    ScriptedInteraction ui;
    MessageWindow window;
    CalibrationManager manager;
    // The picture is valid and names a camera, so the null output pointer is the only thing wrong
    // in each call.
    Picture picture("DCS315C", "1", std::nullopt);
    // The cast gives both elements of the list the type WindowHandle; a bare nullptr beside a
    // handle would leave the list's type undeducible.
    for (WindowHandle parent : {static_cast<WindowHandle>(nullptr), window.handle()}) {
        SCOPED_TRACE(parent ? "with a parent window" : "without a window");
        EXPECT_EQ(manager.GetPixelSize("DCS315C", "1", nullptr, parent), E_FAIL);
        EXPECT_EQ(LastError(manager), "Null pointer in arguments");
        EXPECT_EQ(manager.GetPicturePixelSize(picture.get(), nullptr, parent), E_FAIL);
        EXPECT_EQ(LastError(manager), "Null pointer in arguments");
        EXPECT_EQ(manager.GetFocalLengthInPixels("DCS315C", "1", nullptr, parent), E_FAIL);
        EXPECT_EQ(LastError(manager), "Null pointer in arguments");
        EXPECT_EQ(manager.GetPictureFocalLengthInPixels(picture.get(), nullptr, parent), E_FAIL);
        EXPECT_EQ(LastError(manager), "Null pointer in arguments");
        EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
    }
    // GetLastError has no other place to report its own null argument, so it answers E_POINTER
    // where the calls above answer E_FAIL.
    EXPECT_EQ(manager.GetLastError(nullptr), E_POINTER);
}

TEST(CalibrationManagerTest, InterfacesAndCountsOfTheProcessWideObject) {
    CalibrationManager manager;
    ICalibrationManager* cm = &manager;
    EXPECT_EQ(cm->QueryInterface(ICalibrationManager::IID, nullptr), E_POINTER);
    // Starts as a non-null value so that the check below proves that a refused interface clears
    // the output pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(cm->QueryInterface(IPictureFile::IID, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(cm->QueryInterface(ICalibrationManager::IID, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(cm));
    void* unknown = nullptr;
    ASSERT_EQ(cm->QueryInterface(IUnknown::IID, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(manager.Identity()));
    // The identity pointer differs from the ICalibrationManager pointer, so the two must not be
    // compared or cast through void* as if they were the same address.
    EXPECT_NE(unknown, out);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cm->AddRef(), 2u);
        EXPECT_EQ(static_cast<IUnknown*>(unknown)->AddRef(), 2u);
    }
    // More releases than references were taken, on an object that lives on the stack. The counts
    // are fixed answers, 2 from AddRef and 1 from Release, so no number of calls may destroy it.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cm->Release(), 1u);
    EXPECT_EQ(cm->AddRef(), 2u);  // still alive
}

TEST(CalibrationManagerTest, SetRegistryRootSavesTheOldRootAndLoadsTheNewOne) {
    TempRegistry registry;
    Key("Software\\Other\\Camera_models\\D1X\\9");
    CalibrationManager manager;
    try {
        // A blank root is reported by an exception, not by a result code, so callers of
        // SetRegistryRoot have to be ready for both.
        manager.SetRegistryRoot("");
        FAIL() << "a blank root was taken";
    } catch (const brx::ErrorX& e) {
        EXPECT_STREQ(e.what(), "Blank registry root is not valid");
    }
    ASSERT_EQ(manager.SetRegistryRoot(kDefaultRegistryRoot), S_OK);
    // Added to the catalogue in memory only. Finding its key after the switch shows that
    // SetRegistryRoot saved the old root before it loaded the new one.
    manager.catalogue().FindOrAddModel("Dimage EX");
    ASSERT_EQ(manager.SetRegistryRoot("Software\\Other"), S_OK);
    brx::RegKey key;
    EXPECT_TRUE(key.Open(brx::HKEY_LOCAL_MACHINE, ModelPath("Dimage EX"), false));
    EXPECT_EQ(manager.catalogue().FindModel("Dimage EX"), nullptr);
    EXPECT_NE(manager.catalogue().FindModel("D1X"), nullptr);
    EXPECT_EQ(manager.catalogue().registryRoot, "Software\\Other");
}

// The handler condenses each request into "model|serial|flags", with M and S for the two filters
// and C for checks. A serial filter is switched on only together with a model: "77" alone gives
// "|77|---". C is absent throughout, as plain editing has no checks to satisfy.
TEST(CalibrationManagerTest, EditCamerasOpensTheDialogFilteredOnThePicture) {
    TempRegistry registry;
    ScriptedInteraction ui;
    std::vector<std::string> seen;
    ui.onAllCameras = [&](AllCamerasRequest& r) {
        seen.push_back(r.filterModel.str() + "|" + r.filterSerial.str() + "|" +
                       (r.onlyModel ? "M" : "-") + (r.onlySerial ? "S" : "-") +
                       (r.checks ? "C" : "-"));
        return true;
    };
    CalibrationManager manager;
    Picture full("D1X", "77", std::nullopt), modelOnly("D1X", "", std::nullopt),
        serialOnly("", "77", std::nullopt);
    EXPECT_EQ(manager.EditCameras(full.get(), nullptr), S_OK);
    EXPECT_EQ(manager.EditCameras(modelOnly.get(), nullptr), S_OK);
    EXPECT_EQ(manager.EditCameras(serialOnly.get(), nullptr), S_OK);
    EXPECT_EQ(manager.EditCameras(nullptr, nullptr), S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"D1X|77|MS-", "D1X||M--", "|77|---", "||---"}));
}

TEST(CalibrationManagerTest, DefaultMasterDirectoryOnlyWhenItExists) {
    test::TempDir dir;
    const char* old = std::getenv("LUMORA_MASTER_DIR");
    // Copied at once because setenv may invalidate the pointer from getenv. Afterwards old serves
    // only to tell a variable that was unset from one that was empty.
    std::string saved = old ? old : "";
    setenv("LUMORA_MASTER_DIR", dir.str().c_str(), 1);
    EXPECT_EQ(DefaultMasterDirectory(), dir.str());
    // A manager made now takes the directory from the environment, so the variable has to be set
    // before the constructor runs.
    EXPECT_EQ(CalibrationManager().catalogue().masterDirectory, dir.str());
    setenv("LUMORA_MASTER_DIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(DefaultMasterDirectory(), "");
    // The checks above are EXPECT and not ASSERT, so this restoring step is reached even when one
    // fails, and later tests in the process see the original environment.
    if (old)
        setenv("LUMORA_MASTER_DIR", saved.c_str(), 1);
    else
        unsetenv("LUMORA_MASTER_DIR");
}

}  // namespace
}  // namespace lumora
