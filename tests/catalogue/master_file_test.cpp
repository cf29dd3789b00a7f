// The master camera list file: its records, the merge, and the export and import commands.
#include "catalogue/master_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

#include "brx/error.h"
#include "brx/registry.h"
#include "master_fixture.h"
#include "support/catalogue_keys.h"
#include "support/scripted_interaction.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

using test::Key;
using test::ModelPath;

using test::Catalogue;
using test::Imported;
using test::ReadFile;
using test::ScriptedInteraction;
using test::TempDir;
using test::TempRegistry;
using test::WriteFile;

// Feeds record text straight to MergeMasterRecords, so the tests that use it need neither a master
// file nor a registry.
void Merge(CameraList& list, const std::string& text) {
    std::istringstream in(text);
    MergeMasterRecords(list, in);
}

// A camera record does not say which model it belongs to, so the merge has to remember the current
// model between records. An unknown kind such as "Mystery" leaves that model in place, and 1001
// still lands under D1X. A Lenses record, a model record without a name and a record without a
// kind each clear it, and camera records that follow with no current model are dropped.
TEST(MasterFileRecords, CameraRecordsBelongToTheLastNamedModel) {
    CameraList list(kDefaultRegistryRoot, "");
    Merge(list, R"([]
_ItemType_ = "SerialNumber"
_ItemName_ = "orphan-first"
[]
_ItemType_ = "Camera_models"
_ItemName_ = "D1X"
[]
_ItemType_ = "Mystery"
_ItemName_ = "whatever"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "1001"
Name = "After an unknown record"
[]
_ItemType_ = "Lenses"
"Nikkor 50" = 50
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "orphan-after-lenses"
[]
_ItemType_ = "Camera_models"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "orphan-after-nameless-model"
[]
NoKind = 1
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "orphan-after-kindless"
[]
)");
    // The nameless Camera_models record must not create a model of its own, so D1X is the only
    // one.
    ASSERT_EQ(list.models.Count(), 1u);
    CameraModel& model = *list.FindModel("D1X");
    EXPECT_EQ(model.cameras.Count(), 2u);  // "<Default>" and 1001
    CameraEntry* cam = CameraList::FindCamera(model, "1001");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->properties.xgetstr(kName, ""), "After an unknown record");
    // Kind and name only frame the record. If the merge left them among the properties, they would
    // be carried along as if they were camera settings.
    EXPECT_EQ(cam->properties.find("_ItemType_"), nullptr);
    EXPECT_EQ(cam->properties.find("_ItemName_"), nullptr);
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Nikkor 50", 0), 50);
    // Each entry of a Lenses record is taken as a lens name with its focal length, so a leftover
    // kind entry would show up as a lens.
    EXPECT_EQ(list.lenses.find("_ItemType_"), nullptr);
}

// Values in the merged text replace those in the list only when they are known. Here -1 for the
// pixel size and 0 for the focal length both count as unknown.
TEST(MasterFileRecords, UnknownValuesDoNotOverwriteKnownOnes) {
    CameraList list(kDefaultRegistryRoot, "");
    CameraModel& model = *list.FindOrAddModel("Custom").first;
    model.properties.setfloat(kPixelSizeMCM, 6.8);
    CameraList::FindOrAddCamera(model, "7").first->properties.setfloat(kFocalLenMM, 35);
    Merge(list, R"([]
_ItemType_ = "Camera_models"
_ItemName_ = "Custom"
PixelSizeMCM = -1
Maker = "Acme"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "7"
FocalLenMM = 0
UseLens = true
[]
_ItemType_ = "Camera_models"
_ItemName_ = "DCS315C"
[]
)");
    // The filter works on single values, not on whole records: the -1 is passed over and 6.8
    // stays, while Maker from the same record is taken.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(model), 6.8);
    EXPECT_EQ(model.properties.xgetstr("Maker", ""), "Acme");
    const brx::SymTab& cam = CameraList::FindCamera(model, "7")->properties;
    EXPECT_DOUBLE_EQ(cam.xgetfloat(kFocalLenMM, 0), 35);
    EXPECT_TRUE(cam.xgetbool(kUseLens, false));
    // A model the file brings is made with the built-in defaults.
    CameraModel* added = list.FindModel("DCS315C");
    ASSERT_NE(added, nullptr);
    // The DCS315C record has a name and nothing else, so both 9.0 and the mod-first flag can only
    // come from the built-in defaults.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*added), 9.0);
    EXPECT_TRUE(added->defaultEntry->properties.xgetbool(kModFirst, false));
}

// A master file from another machine spells names as that machine's user typed them. Each
// name that differs from a local one only in case is the same record (the registry would
// store both on one key), so nothing known is overwritten by an unknown value, and an export
// does not spread two records for one name.
TEST(MasterFileRecords, NamesDifferingOnlyInCaseMergeIntoTheLocalRecords) {
    TempRegistry registry;
    TempDir share;
    // The local side is stored in mixed case with known values. The file below spells the same
    // names in another case and gives unknown values or none, so a match that respected case would
    // leave two records for one name.
    Key(ModelPath("Foo")).SetFloat(kPixelSizeMCM, 6.8);
    Key(ModelPath("Zeta")).SetFloat(kPixelSizeMCM, 7.5);
    Key(ModelPath("Zeta") + "\\SN-1").SetFloat(kFocalLenMM, 35);
    Key(std::string(kDefaultRegistryRoot) + "\\Lenses\\Nikkor 50").SetFloat(kFocalLenMM, 50);
    WriteFile(share / kMasterFileName, R"([]
_ItemType_ = "Lenses"
"NIKKOR 50" = -1
[]
_ItemType_ = "Camera_models"
_ItemName_ = "foo"
[]
_ItemType_ = "Camera_models"
_ItemName_ = "zeta"
pixelsizemcm = -1
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "sn-1"
focallenmm = 0
lens = "nikkor 50"
[]
)");
    ScriptedInteraction ui;
    auto current = Catalogue(share.str());
    ASSERT_TRUE(ImportCommand(*current, nullptr)) << ui.Transcript();
    // Export merges the existing file again before writing, so the file's own spellings pass
    // through the merge a second time here.
    ASSERT_TRUE(ExportCommand(*current, nullptr)) << ui.Transcript();

    auto exported = Imported(share.str());
    // The same checks run on the catalogue in memory and on the file as read back, because a
    // duplicate could appear in either one alone.
    for (const CameraList* list : {current.get(), exported.get()}) {
        SCOPED_TRACE(list == current.get() ? "catalogue" : "exported file");
        ASSERT_EQ(list->models.Count(), 2u);
        // "FOO" is spelled this way in neither the registry nor the file, so the lookup itself has
        // to ignore case.
        ASSERT_NE(list->FindModel("FOO"), nullptr);
        ASSERT_NE(list->FindModel("Zeta"), nullptr);
        EXPECT_DOUBLE_EQ(CameraList::PixelSize(*list->FindModel("FOO")), 6.8);
        const CameraModel& zeta = *list->FindModel("Zeta");
        EXPECT_DOUBLE_EQ(CameraList::PixelSize(zeta), 7.5);
        EXPECT_EQ(zeta.properties.count(), 1u);  // no second spelling of "PixelSizeMCM"
        // The two entries are "<Default>" and SN-1; a third would mean that "sn-1" had been added
        // beside it.
        ASSERT_EQ(zeta.cameras.Count(), 2u);
        ASSERT_NE(CameraList::FindCamera(zeta, "SN-1"), nullptr);
        const CameraEntry& cam = *CameraList::FindCamera(zeta, "SN-1");
        EXPECT_DOUBLE_EQ(cam.properties.xgetfloat(kFocalLenMM, 0), 35);
        // Only names are matched without regard to case. The value keeps the file's spelling, and
        // LensFocal or a similar lookup has to cope with that.
        EXPECT_EQ(cam.properties.xgetstr(kLens, ""), "nikkor 50");  // read as "Lens"
        EXPECT_EQ(list->lenses.count(), 1u);
        EXPECT_DOUBLE_EQ(list->LensFocal("Nikkor 50"), 50);
    }
    // Reading back with the file's spellings reaches the local keys, since registry key names
    // ignore case. An unknown value written under the second spelling would therefore have
    // replaced the known one.
    double value = 0;
    EXPECT_TRUE(Key(ModelPath("foo")).GetFloat(kPixelSizeMCM, value));
    EXPECT_DOUBLE_EQ(value, 6.8);
    EXPECT_TRUE(Key(ModelPath("zeta")).GetFloat(kPixelSizeMCM, value));
    EXPECT_DOUBLE_EQ(value, 7.5);
    EXPECT_TRUE(Key(ModelPath("zeta") + "\\sn-1").GetFloat(kFocalLenMM, value));
    EXPECT_DOUBLE_EQ(value, 35);
    EXPECT_TRUE(Key(std::string(kDefaultRegistryRoot) + "\\Lenses\\nikkor 50")
                    .GetFloat(kFocalLenMM, value));
    EXPECT_DOUBLE_EQ(value, 50);
}

// "nan" and "inf" read as numbers, but no pixel size or focal length is either: they are
// unknown, never replace a known or built-in value, and are never written back.
TEST(MasterFileRecords, NonFiniteValuesAreUnknownAndNeverWritten) {
    TempRegistry registry;
    TempDir share;
    Key(ModelPath("Custom")).SetFloat(kPixelSizeMCM, 6.8);
    Key(ModelPath("Custom") + "\\7").SetFloat(kFocalLenMM, 35);
    WriteFile(share / kMasterFileName, R"([]
_ItemType_ = "Lenses"
"Glass" = nan
"Zoom" = -inf
[]
_ItemType_ = "Camera_models"
_ItemName_ = "DCS315C"
PixelSizeMCM = nan
[]
_ItemType_ = "Camera_models"
_ItemName_ = "Custom"
PixelSizeMCM = inf
Weight = -inf
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "7"
FocalLenMM = inf
[]
_ItemType_ = "Camera_models"
_ItemName_ = "Mystery"
PixelSizeMCM = inf
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "1"
FocalLenMM = nan
[]
)");
    ScriptedInteraction ui;
    auto current = Catalogue(share.str());
    ASSERT_TRUE(ImportCommand(*current, nullptr)) << ui.Transcript();
    // DCS315C is new to this catalogue, so nan competes with the built-in 9.0 rather than with a
    // stored value, and loses to it as well.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*current->FindModel("DCS315C")), 9.0);
    const CameraModel& custom = *current->FindModel("Custom");
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(custom), 6.8);
    EXPECT_DOUBLE_EQ(CameraList::FindCamera(custom, "7")->properties.xgetfloat(kFocalLenMM, 0), 35);
    double weight = 0;  // saved with the model, though not read back
    EXPECT_TRUE(Key(ModelPath("Custom")).GetFloat("Weight", weight));
    // Weight is neither a pixel size nor a focal length, yet its -inf is still turned into -1
    // before it is stored.
    EXPECT_EQ(weight, -1);
    const CameraModel& mystery = *current->FindModel("Mystery");
    // Mystery has no built-in or local pixel size to fall back on, so the result is -1, the value
    // for unknown.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(mystery), -1);
    // An unknown camera focal length leaves no entry at all, unlike the lenses below, which stay
    // listed with -1.
    EXPECT_EQ(CameraList::FindCamera(mystery, "1")->properties.find(kFocalLenMM), nullptr);
    EXPECT_DOUBLE_EQ(current->LensFocal("Glass"), -1);
    // The fallback is 0, so getting -1 proves that the entry exists: a lens with an unknown focal
    // length is kept, not dropped.
    EXPECT_DOUBLE_EQ(current->lenses.xgetfloat("Zoom", 0), -1);

    // Whatever reaches the writer, it writes no NaN or infinity.
    current->FindModel("Mystery")->properties.setfloat(kPixelSizeMCM, std::nan(""));
    // These values are set directly on the list and so bypass the filtering done on import. The
    // writer and the registry save must each handle them on their own.
    current->lenses.setfloat("Glass", HUGE_VAL);
    ASSERT_TRUE(WriteMasterFile(*current));
    const std::string written = ReadFile(share / kMasterFileName);
    // The search covers the whole text, names included. A model, camera or lens added to this test
    // must not contain "nan" or "inf" in lower case, or the check fails for the wrong reason.
    EXPECT_EQ(written.find("nan"), std::string::npos) << written;
    EXPECT_EQ(written.find("inf"), std::string::npos) << written;
    ASSERT_TRUE(current->SaveToRegistry());
    // Starting from 0 makes the -1 below meaningful: it must have been read from the registry,
    // where it stands in for the NaN set above.
    double stored = 0;
    EXPECT_TRUE(Key(ModelPath("Mystery")).GetFloat(kPixelSizeMCM, stored));
    EXPECT_EQ(stored, -1);
}

TEST(MasterFileRecords, DamagedRecordNamesFileAndLineAndStopsTheImport) {
    TempRegistry registry;
    WriteFile(registry.dir() / kMasterFileName, R"([]
_ItemType_ = "Camera_models"
_ItemName_ = "D1X"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "1"
Name = "fine"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "2"
Name "no equals sign"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "3"
[]
)");
    CameraList list(kDefaultRegistryRoot, brx::cstring(registry.dir().str()));
    try {
        ImportMasterFile(list);
        // Without this, an import that raised no error would skip the handler and its message
        // checks unnoticed.
        FAIL() << "a damaged file imported";
    } catch (const brx::ErrorX& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find((registry.dir() / kMasterFileName).string()), std::string::npos)
            << message;
        EXPECT_NE(message.find("line 11"), std::string::npos) << message;
    }
    // The merge is not undone on error. Records before the damage stay in the list, the damaged
    // record is dropped whole, and later ones are not reached. A caller that catches the error
    // therefore holds a partly merged list and should not treat it as complete.
    CameraModel* model = list.FindModel("D1X");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(CameraList::FindCamera(*model, "1"), nullptr);
    EXPECT_EQ(CameraList::FindCamera(*model, "2"), nullptr);
    EXPECT_EQ(CameraList::FindCamera(*model, "3"), nullptr);
}

TEST(MasterFileRecords, MissingFileIsEmptyAndMissingDirectoryIsRefused) {
    TempDir dir;
    CameraList list(kDefaultRegistryRoot, brx::cstring(dir.str()));
    // A file that does not exist yet reads as an empty list, which lets a first export into a new
    // master directory go through its merge step.
    ImportMasterFile(list);
    EXPECT_EQ(list.models.Count(), 0u);
    WriteFile(dir / kMasterFileName, "");
    ImportMasterFile(list);
    EXPECT_EQ(list.models.Count(), 0u);

    CameraList nowhere(kDefaultRegistryRoot, "");
    // The unary plus turns each lambda into a plain function pointer. Without it the two closures
    // have different types and the braced list would have no common element type.
    for (auto attempt : {+[](CameraList& l) { ImportMasterFile(l); },
                         +[](CameraList& l) { WriteMasterFile(l); }}) {
        try {
            attempt(nowhere);
            FAIL() << "worked without a master directory";
        } catch (const brx::ErrorX& e) {
            EXPECT_STREQ(e.what(), "Master directory not specified");
        }
    }
    // The writer does not create the folder. The message must hold the full path, since the
    // commands show it to the user as it is.
    CameraList missing(kDefaultRegistryRoot, brx::cstring((dir / "absent").string()));
    try {
        WriteMasterFile(missing);
        FAIL() << "wrote into a missing folder";
    } catch (const brx::ErrorX& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Can't open file '" + (dir / "absent" / kMasterFileName).string() + "' for writing");
    }
}

// Every catalogue value, the default entries included, survives export and import.
TEST(MasterFileRoundTrip, ExportThenImportRecreatesTheCatalogue) {
    TempDir share;
    std::string written;
    {
        // This block ends the first registry's life before the fresh one is made. The share lives
        // outside it, so the file is the only link between the two halves.
        TempRegistry registry;
        auto list = Catalogue(share.str());
        CameraModel& d1x = *list->FindOrAddModel("D1X").first;
        d1x.defaultEntry->properties.setstr(kLens, "Nikkor 28");
        CameraEntry& cam = *CameraList::FindOrAddCamera(d1x, "5003").first;
        // The quotes inside the name check that the writer escapes them and the reader restores
        // them.
        cam.properties.setstr(kName, "Turntable \"north\"");
        cam.properties.setfloat(kFocalLenMM, 27.5);
        cam.properties.setbool(kUseLens, false);
        CameraModel& custom = *list->FindOrAddModel("Custom back").first;
        custom.properties.setfloat(kPixelSizeMCM, 6.8);
        CameraList::FindOrAddCamera(custom, "x").first->properties.setstr(kLens, "Macro 60");
        list->lenses.setfloat("Nikkor 28", 28);
        list->lenses.setfloat("Macro 60", 60);
        list->lenses.setfloat("Unknown glass", -1);
        list->Validate();
        ASSERT_TRUE(WriteMasterFile(*list));
        written = ReadFile(share / kMasterFileName);
    }
    // The Lenses record leads; every model record is followed by its camera records.
    EXPECT_EQ(written.find("_ItemType_ = \"Lenses\""), written.find("_ItemType_"));
    // The default entry travels as an ordinary camera record under this name, which is how its
    // lens reaches the other machine.
    EXPECT_NE(written.find("_ItemName_ = \"<Default>\""), std::string::npos);

    TempRegistry fresh;  // another machine
    auto list = Catalogue(share.str());
    ImportMasterFile(*list);
    CameraModel* d1x = list->FindModel("D1X");
    ASSERT_NE(d1x, nullptr);
    EXPECT_EQ(d1x->defaultEntry->properties.xgetstr(kLens, ""), "Nikkor 28");
    EXPECT_TRUE(d1x->defaultEntry->properties.xgetbool(kModFirst, false));
    const brx::SymTab& cam = CameraList::FindCamera(*d1x, "5003")->properties;
    EXPECT_EQ(cam.xgetstr(kName, ""), "Turntable \"north\"");
    EXPECT_DOUBLE_EQ(cam.xgetfloat(kFocalLenMM, 0), 27.5);
    // Read with true as the fallback, so a lost entry cannot pass for the stored false.
    EXPECT_FALSE(cam.xgetbool(kUseLens, true));
    // Camera 5003 has no lens of its own, so the lens comes from the model's default entry and the
    // second value reports that it was inherited.
    auto [lens, inherited] = CameraList::EffectiveLens(*d1x, *CameraList::FindCamera(*d1x, "5003"));
    EXPECT_EQ(lens, "Nikkor 28");
    EXPECT_TRUE(inherited);
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*list->FindModel("Custom back")), 6.8);
    // The fallback 0 differs from the stored -1, which shows that a lens of unknown focal length
    // keeps its place in the file.
    EXPECT_DOUBLE_EQ(list->lenses.xgetfloat("Unknown glass", 0), -1);
    EXPECT_DOUBLE_EQ(list->lenses.xgetfloat("Macro 60", 0), 60);
    // Writing the imported catalogue again gives the same file.
    ASSERT_TRUE(WriteMasterFile(*list));
    // Comparing the whole text also holds the writer to a stable record order and number format,
    // whatever order the entries were added in.
    EXPECT_EQ(ReadFile(share / kMasterFileName), written);
}

// A lens or property named like a record's kind or name (a user may type "_ItemType_" as a
// lens name) must not replace them: readers would skip the whole record.
TEST(MasterFileRoundTrip, EntriesNamedLikeTheReservedOnesDoNotReplaceKindOrName) {
    TempDir share;
    CameraList list(kDefaultRegistryRoot, brx::cstring(share.str()));
    // Lenses are written as name = focal length, so this one would appear as _ItemType_ = 28
    // beside the record's own _ItemType_ = "Lenses". If 28 were taken as the kind, Nikkor 50 would
    // be lost with the record.
    list.lenses.setfloat("_ItemType_", 28);
    list.lenses.setfloat("Nikkor 50", 50);
    list.lenses.setfloat("_ItemName_", 35);
    CameraModel& model = *list.FindOrAddModel("D1X").first;
    // If this replaced the record's name, the model would come back as "D1X copy". The count would
    // still be 1, which is why the lookup of "D1X" below matters.
    model.properties.setstr("_ItemName_", "D1X copy");
    CameraEntry& cam = *CameraList::FindOrAddCamera(model, "77").first;
    cam.properties.setstr(kName, "North");
    // A kind of 1 would make this an unknown record, and camera 77 would vanish on import.
    cam.properties.setfloat("_ItemType_", 1);
    ASSERT_TRUE(WriteMasterFile(list));

    CameraList back(kDefaultRegistryRoot, brx::cstring(share.str()));
    ImportMasterFile(back);
    EXPECT_DOUBLE_EQ(back.lenses.xgetfloat("Nikkor 50", 0), 50);
    ASSERT_EQ(back.models.Count(), 1u);
    CameraModel* d1x = back.FindModel("D1X");
    ASSERT_NE(d1x, nullptr);
    const CameraEntry* north = CameraList::FindCamera(*d1x, "77");
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->properties.xgetstr(kName, ""), "North");
}

// Exporting in a child process that the kernel kills in the middle of writing (its file size
// limit is exceeded) leaves the previous master file whole; with the signal ignored, the
// same limit is a full disk: the write fails and the old file stays.
TEST(MasterFileAtomicity, InterruptedOrFailedExportLeavesThePreviousFile) {
    TempRegistry registry;
    TempDir share;
    const std::string previous = "[]\n_ItemType_ = \"Lenses\"\n\"Old lens\" = 35\n\n[]\n";
    WriteFile(share / kMasterFileName, previous);
    // Sets the mode explicitly so that the permission check at the end does not depend on the
    // umask of the test run.
    chmod((share / kMasterFileName).c_str(), 0644);

    auto big = Catalogue(share.str());
    // The camera names alone take 400 * 64 = 25600 bytes, well beyond the 4096 byte limit set
    // below, so the write is bound to hit it. Keep that margin if the sizes change.
    for (int i = 0; i < 400; ++i) {
        CameraModel& m = *big->FindOrAddModel("Model " + std::to_string(i)).first;
        CameraList::FindOrAddCamera(m, std::to_string(1000 + i))
            .first->properties.setstr(kName, std::string(64, 'n'));
    }

    for (bool ignoreSignal : {false, true}) {
        SCOPED_TRACE(ignoreSignal ? "disk full" : "killed");
        // The size limit and the signal setting are made in the child, so the parent can still
        // write files of any size afterwards.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default SIGXFSZ kills the process at the limit. When it is ignored, the write
            // call returns an error instead and the writer gets to report it.
            if (ignoreSignal)
                signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            // The exit code carries the result to the parent: 7 for the expected write error, 4
            // for another ErrorX, 3 for a write that went through.
            int code = 0;
            try {
                WriteMasterFile(*big);
                code = 3;  // the write should not have succeeded
            } catch (const brx::ErrorX& e) {
                code = std::string(e.what()).find("Can't write file") == 0 ? 7 : 4;
            }
            // Leaves at once. Returning instead would unwind the parent's fixtures inside the
            // child and carry on with the remaining tests there.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (ignoreSignal) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            // The signal number shows that the child died at the size limit while writing, and not
            // from some earlier failure.
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
        // Checked after each round, so the second round also starts from the old file. A writer
        // that truncated the file in place would fail here.
        EXPECT_EQ(ReadFile(share / kMasterFileName), previous);
    }
    // The next export replaces it whole and keeps its permissions.
    ASSERT_TRUE(WriteMasterFile(*big));
    auto back = std::make_unique<CameraList>(kDefaultRegistryRoot, brx::cstring(share.str()));
    ImportMasterFile(*back);
    // The killed child had no chance to clean up, so the full count also shows that nothing it
    // left behind hinders the next export.
    EXPECT_EQ(back->models.Count(), 400u);
    struct stat st {};
    ASSERT_EQ(stat((share / kMasterFileName).c_str(), &st), 0);
    // The mask drops the file type bits. Since the file is replaced rather than rewritten, its old
    // mode has to be carried over to the new one.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(MasterFileAtomicity, ALinkedMasterFileIsReplacedWhereItPoints) {
    TempRegistry registry;
    TempDir share, real;
    WriteFile(real / "list.dat", "");
    // The target differs from the link in both folder and name. Replacing the link itself would
    // leave a plain file in the share and the real list out of date, so the writer has to follow
    // the link first.
    std::filesystem::create_symlink(real / "list.dat", share / kMasterFileName);
    auto list = Catalogue(share.str());
    list->FindOrAddModel("D1X");
    ASSERT_TRUE(WriteMasterFile(*list));
    EXPECT_TRUE(std::filesystem::is_symlink(share / kMasterFileName));
    EXPECT_NE(ReadFile(real / "list.dat").find("\"D1X\""), std::string::npos);
}

TEST(MasterFileCommands, ExportMergesRegistryAndFileAndTheRegistryWins) {
    TempRegistry registry;
    TempDir share;
    WriteFile(share / kMasterFileName, R"([]
_ItemType_ = "Lenses"
"Shared 35" = 35
"Local 50" = 49
[]
_ItemType_ = "Camera_models"
_ItemName_ = "D1X"
PixelSizeMCM = 7.9
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "from-file"
Name = "Other studio"
[]
_ItemType_ = "SerialNumber"
_ItemName_ = "both"
Name = "File name"
FocalLenMM = 20
[]
)");
    ScriptedInteraction ui;
    auto current = Catalogue(share.str());
    // These edits exist only in memory. The test makes no save call, so the export command itself
    // has to bring them into the merged file.
    CameraModel& d1x = *current->FindOrAddModel("D1X").first;
    CameraEntry& both = *CameraList::FindOrAddCamera(d1x, "both").first;
    both.properties.setstr(kName, "Local name");
    current->lenses.setfloat("Local 50", 50);
    ExportCommand(*current, nullptr);
    // No answers are scripted, and an empty event list shows that a successful export asks and
    // reports nothing.
    EXPECT_TRUE(ui.events.empty()) << ui.Transcript();

    auto exported = std::make_unique<CameraList>(kDefaultRegistryRoot, brx::cstring(share.str()));
    ImportMasterFile(*exported);
    CameraModel& model = *exported->FindModel("D1X");
    // The pixel size was never set here by hand. The built-in 8.0 that came with adding D1X counts
    // as a known local value and beats the file's 7.9.
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(model), 8.0);  // the local built-in value
    EXPECT_EQ(CameraList::FindCamera(model, "both")->properties.xgetstr(kName, ""), "Local name");
    // The merge goes value by value within one camera: the local name wins, while the focal
    // length, which is not set locally, is filled in from the file.
    EXPECT_DOUBLE_EQ(CameraList::FindCamera(model, "both")->properties.xgetfloat(kFocalLenMM, 0),
                     20);
    EXPECT_NE(CameraList::FindCamera(model, "from-file"), nullptr);
    EXPECT_DOUBLE_EQ(exported->lenses.xgetfloat("Local 50", 0), 50);
    EXPECT_DOUBLE_EQ(exported->lenses.xgetfloat("Shared 35", 0), 35);
    // The catalogue on screen is not replaced by the merge.
    EXPECT_EQ(CameraList::FindCamera(*current->FindModel("D1X"), "from-file"), nullptr);

    // Import brings the file's cameras into the catalogue and the registry.
    ImportCommand(*current, nullptr);
    EXPECT_TRUE(ui.events.empty()) << ui.Transcript();
    EXPECT_NE(CameraList::FindCamera(*current->FindModel("D1X"), "from-file"), nullptr);
    brx::RegKey key;
    // The check on the catalogue cannot tell whether the import was saved; the camera's key in the
    // registry can.
    EXPECT_TRUE(key.Open(brx::HKEY_LOCAL_MACHINE, ModelPath("D1X") + "\\from-file", false));
}

TEST(MasterFileCommands, FailuresOfferAnotherMasterDirectory) {
    TempRegistry registry;
    TempDir share;
    WriteFile(share / kMasterFileName, "[]\n_ItemType_ = \"Lenses\"\n\"Found\" = 24\n\n[]\n");

    {  // Without a master directory: asked, answered Yes, a new one chosen, the import goes on.
        ScriptedInteraction ui;
        ui.yesNo = {true};
        // The chosen file need not exist. Only its folder is used, and it becomes the new master
        // directory.
        ui.files = {(share / "anything.dat").string()};
        auto current = Catalogue("");
        ImportCommand(*current, nullptr);
        // Exactly one question means that the retry worked with the new directory and did not ask
        // again.
        ASSERT_EQ(ui.Of("yesno").size(), 1u) << ui.Transcript();
        EXPECT_EQ(ui.Of("yesno")[0].text,
                  "Master directory not specified\n\nDo you want to change master directory ?\n\n");
        EXPECT_EQ(ui.Of("yesno")[0].caption, "Import cameras list");
        ASSERT_EQ(ui.Of("file").size(), 1u);
        EXPECT_EQ(ui.Of("file")[0].caption, "Specify location of Master Camera List");
        EXPECT_EQ(current->masterDirectory, share.str());
        EXPECT_DOUBLE_EQ(current->lenses.xgetfloat("Found", 0), 24);
        // The new directory reached the registry with the retry's save.
        brx::cstring stored;
        EXPECT_TRUE(Key(kDefaultRegistryRoot).GetString("RemoteLogDir", stored));
        EXPECT_EQ(stored, share.str());
    }
    {  // A damaged file: the question names it; No gives up and nothing is written.
        // The entry without a value stands on the third line of the text, which is the line the
        // question has to name.
        WriteFile(share / kMasterFileName, "[]\n_ItemType_ = \"Lenses\"\n\"Bad\" = \n");
        ScriptedInteraction ui;
        auto current = Catalogue(share.str());
        ExportCommand(*current, nullptr);
        ASSERT_EQ(ui.Of("yesno").size(), 1u) << ui.Transcript();
        EXPECT_NE(ui.Of("yesno")[0].text.find("line 3"), std::string::npos);
        EXPECT_EQ(ui.Of("yesno")[0].caption, "Export cameras list");
        // Export must read the old file before replacing it. Writing after a failed read would
        // discard records that only the file holds.
        EXPECT_EQ(ReadFile(share / kMasterFileName), "[]\n_ItemType_ = \"Lenses\"\n\"Bad\" = \n");
    }
    {  // An unwritable folder: the save failure is shown with the command's caption.
        WriteFile(share / kMasterFileName, "");
        ScriptedInteraction ui;
        auto current = Catalogue(share.str());
        // A missing folder gets through the reading step as a missing file does, so the failure
        // first appears when writing, and is shown as a message and not as the question about
        // another directory.
        current->masterDirectory = (share / "gone").string();
        ExportCommand(*current, nullptr);
        ASSERT_EQ(ui.Of("message").size(), 1u) << ui.Transcript();
        EXPECT_EQ(ui.Of("message")[0].text, "Save failed, error: 'Can't open file '" +
                                                (share / "gone" / kMasterFileName).string() +
                                                "' for writing'\n");
        EXPECT_EQ(ui.Of("message")[0].caption, "Export cameras list");
    }
    {  // An unloaded catalogue is refused before anything is saved.
        ScriptedInteraction ui;
        // A list that is only constructed has not been loaded, unlike those from Catalogue.
        // Exporting it would treat an empty list as the local state.
        CameraList unloaded(kDefaultRegistryRoot, brx::cstring(share.str()));
        // A null result tells the caller to stop, as there is no merged list to go on with.
        EXPECT_EQ(ReloadWithMaster(unloaded, "Export cameras list", nullptr), nullptr);
        ASSERT_EQ(ui.Of("yesno").size(), 1u);
        // rfind with position 0 tests only the start of the text, so the question that follows the
        // reason is not compared.
        EXPECT_EQ(ui.Of("yesno")[0].text.rfind("Cameral list was not loaded\n\n", 0), 0u);
    }
}

}  // namespace
}  // namespace lumora
