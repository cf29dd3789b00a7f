// The catalogue's records and their registry store, over a real SQLite store per test.
#include "catalogue/camera_list.h"

#include "catalogue/catalogue_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brx/error.h"
#include "brx/registry.h"
#include "support/catalogue_keys.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

using test::Key;
using test::LensPath;
using test::ModelPath;

using test::TempRegistry;

// The false argument keeps Open from creating the key. The Key helper cannot answer this question,
// because it creates what it names.
bool KeyExists(const std::string& path) {
    brx::RegKey key;
    return key.Open(brx::HKEY_LOCAL_MACHINE, path, false);
}

// Loads from the store in force at the time of the call, so a test has to make its TempRegistry
// and write its keys first.
std::unique_ptr<CameraList> Loaded() {
    auto list = std::make_unique<CameraList>(kDefaultRegistryRoot, "");
    list->LoadFromRegistry();
    return list;
}

// Shows how a model gets its pixel size on loading: a positive finite value from the registry
// wins, otherwise the built-in table is searched for the exact name, and -1 is left when both
// fail.
TEST(CameraListLoad, PixelSizeComesFromRegistryOrBuiltInTableByExactName) {
    struct Case {
        const char* model;
        // std::nullopt writes no value at all, which is a different case from a stored zero or
        // negative number.
        std::optional<double> stored;
        double expected;
    };
    constexpr Case cases[] = {
        {"DCS315C", std::nullopt, 9.0},
        {"DCS330C", std::nullopt, 9.0},
        {"D1X", std::nullopt, 8.0},
        {"Dimage EX", std::nullopt, 4.65},
        {"KODAK DIGITAL SCIENCE DC260", std::nullopt, 4.65},
        {"dcs315c", std::nullopt, -1},   // case matters
        {"DCS315C ", std::nullopt, -1},  // no trimming
        {"Mystery", std::nullopt, -1},
        {"DCS315C", 0.0, 9.0},  // not positive: replaced by the built-in value
        {"D1X", -2.5, 8.0},
        {"Mystery", -1.0, -1},
        {"DCS315C", 7.4, 7.4},  // a positive value wins
        // Not finite: unknown, as a value <= 0 is.
        {"DCS315C", std::numeric_limits<double>::quiet_NaN(), 9.0},
        {"D1X", std::numeric_limits<double>::infinity(), 8.0},
        {"Mystery", std::numeric_limits<double>::infinity(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " stored " +
                     (c.stored ? std::to_string(*c.stored) : "none"));
        TempRegistry registry;
        // The key is made for every row, even without a value, because the model must exist in the
        // store to be loaded.
        brx::RegKey key = Key(ModelPath(c.model));
        if (c.stored)
            key.SetFloat(kPixelSizeMCM, *c.stored);
        auto loaded = Loaded();
        CameraList& list = *loaded;
        CameraModel* model = list.FindModel(c.model);
        ASSERT_NE(model, nullptr);
        EXPECT_DOUBLE_EQ(CameraList::PixelSize(*model), c.expected);
        ASSERT_NE(model->defaultEntry, nullptr);
        // Nothing was stored for this flag, so loading must have set it. The fallback is false and
        // therefore cannot make the test pass by itself.
        EXPECT_TRUE(model->defaultEntry->properties.xgetbool(kModFirst, false));
    }
}

// The flag once stored on the model key is taken over by the default entry and removed from its
// old place.
TEST(CameraListLoad, LegacyModelFlagMovesToTheDefaultEntry) {
    TempRegistry registry;
    // Stored as false because a fresh default entry gets true: only a value that was really moved
    // can come out as false.
    Key(ModelPath("DCS315C")).SetBool(kModFirst, false);
    auto loaded = Loaded();
    CameraList& list = *loaded;
    CameraModel* model = list.FindModel("DCS315C");
    ASSERT_NE(model, nullptr);
    // Starts as true so that the getter has to write the false that is expected.
    bool flag = true;
    ASSERT_TRUE(model->defaultEntry->properties.getbool(kModFirst, flag));
    EXPECT_FALSE(flag);
    // Checked before any save, which shows that loading itself already removes the old value from
    // the registry.
    EXPECT_EQ(Key(ModelPath("DCS315C")).GetType(kModFirst), brx::RegType::None);
    // The model key itself keeps no trace after the next save either.
    list.SaveToRegistry();
    EXPECT_EQ(Key(ModelPath("DCS315C")).GetType(kModFirst), brx::RegType::None);
    bool saved = true;
    EXPECT_TRUE(Key(ModelPath("DCS315C") + "\\<Default>").GetBool(kModFirst, saved));
    EXPECT_FALSE(saved);
}

// Empty strings and a focal length of 0 carry no information and must not appear as properties,
// otherwise they would hide an inherited lens or count as known. Names that the catalogue does not
// use for cameras are left out.
TEST(CameraListLoad, CameraValuesAreCopiedOnlyWhenUsable) {
    TempRegistry registry;
    brx::RegKey cam = Key(ModelPath("D1X") + "\\1001");
    cam.SetString(kLens, "");
    cam.SetString(kName, "");
    cam.SetFloat(kFocalLenMM, 0);
    cam.SetBool(kUseLens, true);
    cam.SetString("Other", "ignored");
    brx::RegKey cam2 = Key(ModelPath("D1X") + "\\1002");
    cam2.SetString(kLens, "Nikkor 50");
    cam2.SetString(kName, "Studio left");
    cam2.SetFloat(kFocalLenMM, 52.5);

    auto loaded = Loaded();
    CameraList& list = *loaded;
    CameraModel& model = *list.FindModel("D1X");
    const brx::SymTab& p1 = CameraList::FindCamera(model, "1001")->properties;
    // find is used instead of a getter with a fallback, because it tells an absent property from
    // an empty one.
    EXPECT_EQ(p1.find(kLens), nullptr);
    EXPECT_EQ(p1.find(kName), nullptr);
    EXPECT_EQ(p1.find(kFocalLenMM), nullptr);
    EXPECT_EQ(p1.find("Other"), nullptr);
    // The flag sits beside unusable values on the same key and is still copied, so each value is
    // judged on its own.
    EXPECT_TRUE(p1.xgetbool(kUseLens, false));
    const brx::SymTab& p2 = CameraList::FindCamera(model, "1002")->properties;
    EXPECT_EQ(p2.xgetstr(kLens, ""), "Nikkor 50");
    EXPECT_EQ(p2.xgetstr(kName, ""), "Studio left");
    EXPECT_DOUBLE_EQ(p2.xgetfloat(kFocalLenMM, 0), 52.5);
    // The referenced lens joins the lens table as known by name only.
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Nikkor 50", 0), -1);
}

// Merges a lens table filled in advance with the registry. Zoom keeps 35 against a stored -1, Tele
// goes from 100 to the stored 105, and Wide, which is new, is taken over with its 0.
TEST(CameraListLoad, LensMergeKeepsPositiveFocalLengths) {
    TempRegistry registry;
    Key(LensPath("Zoom")).SetFloat(kFocalLenMM, -1);
    Key(LensPath("Tele")).SetFloat(kFocalLenMM, 105);
    Key(LensPath("Wide")).SetFloat(kFocalLenMM, 0);
    Key(LensPath("Nameless"));  // no focal length: ignored

    // Built by hand and not through Loaded(), since the lenses must be in the table before loading
    // starts.
    CameraList list(kDefaultRegistryRoot, "");
    list.lenses.setfloat("Zoom", 35);
    list.lenses.setfloat("Tele", 100);
    list.LoadFromRegistry();
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Zoom", 0), 35);
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Tele", 0), 105);
    // The fallback of 1 tells a stored 0 from a missing entry, which would give 1.
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Wide", 1), 0);
    EXPECT_EQ(list.lenses.find("Nameless"), nullptr);
}

// A lens on the camera that equals the model's default is removed on loading, so the camera
// follows later changes of the default. Names are compared without regard to case but in full
// length, so "Nikkor 28 AF" stays.
TEST(CameraListValidate, CameraLensEqualToTheDefaultIsInherited) {
    TempRegistry registry;
    Key(ModelPath("DCS315C") + "\\<Default>").SetString(kLens, "Nikkor 28");
    Key(ModelPath("DCS315C") + "\\77").SetString(kLens, "Nikkor 28");
    Key(ModelPath("DCS315C") + "\\78").SetString(kLens, "nikkor 28");     // the same lens key
    Key(ModelPath("DCS315C") + "\\79").SetString(kLens, "Nikkor 28 AF");  // another lens
    auto loaded = Loaded();
    CameraList& list = *loaded;
    CameraModel& model = *list.FindModel("DCS315C");
    for (const char* serial : {"77", "78"}) {
        SCOPED_TRACE(serial);
        CameraEntry& same = *CameraList::FindCamera(model, serial);
        EXPECT_EQ(same.properties.find(kLens), nullptr);
        // With no lens of its own the camera gets the default's name, and the flag tells the
        // caller that the lens is inherited.
        auto [lens, inherited] = CameraList::EffectiveLens(model, same);
        EXPECT_EQ(lens, "Nikkor 28");
        EXPECT_TRUE(inherited);
    }
    auto [other, otherInherited] =
        CameraList::EffectiveLens(model, *CameraList::FindCamera(model, "79"));
    EXPECT_EQ(other, "Nikkor 28 AF");
    EXPECT_FALSE(otherInherited);
    // The default entry keeps its own lens; the lens table holds each lens once.
    EXPECT_EQ(model.defaultEntry->properties.xgetstr(kLens, ""), "Nikkor 28");
    // Four references in three spellings give two lenses, since "Nikkor 28" and "nikkor 28" share
    // one entry.
    EXPECT_EQ(list.lenses.count(), 2u);
    EXPECT_NE(list.lenses.find("Nikkor 28"), nullptr);
    EXPECT_NE(list.lenses.find("Nikkor 28 AF"), nullptr);
}

// Names that differ only in case open the same registry key and value: two records for them
// in memory would be saved one over the other, a known value lost to an unknown one.
TEST(CameraListNames, NamesDifferingOnlyInCaseAreOneRecord) {
    // The store holds one spelling of each name and the list in memory another, so loading has to
    // merge them instead of adding records.
    TempRegistry registry;
    Key(ModelPath("Foo")).SetFloat(kPixelSizeMCM, 6.8);
    Key(ModelPath("Foo") + "\\SN-a").SetFloat(kFocalLenMM, 50);
    Key(LensPath("Nikkor 50")).SetFloat(kFocalLenMM, 50);
    CameraList list(kDefaultRegistryRoot, "");
    // Met first with other spellings, as a master file brings them.
    CameraModel& foo = *list.FindOrAddModel("foo").first;
    // Neither this camera nor the lens entry below has a focal length. The registry has 50 for
    // both, and the known value must survive the merge.
    CameraList::FindOrAddCamera(foo, "sn-A").first->properties.setstr(kLens, "NIKKOR 50");
    list.lenses.setfloat("nikkor 50", -1);
    list.LoadFromRegistry();

    ASSERT_EQ(list.models.Count(), 1u);
    // The same address is expected: loading fills the existing record in place, so the reference
    // taken before it remains usable.
    EXPECT_EQ(list.FindModel("FOO"), &foo);
    EXPECT_EQ(foo.name, "foo");  // the first spelling stays
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(foo), 6.8);
    ASSERT_EQ(foo.cameras.Count(), 2u);  // "<Default>" and the one camera
    CameraEntry& cam = *CameraList::FindCamera(foo, "SN-A");
    // As with the model, the spelling met first is kept and the registry's "SN-a" does not replace
    // it.
    EXPECT_EQ(cam.key, "sn-A");
    auto [focal, fromLens] = list.EffectiveFocalLength(foo, cam);
    EXPECT_DOUBLE_EQ(focal, 50);
    // Camera and lens both give 50 mm, so the flag alone shows that the camera's own value was
    // used.
    EXPECT_FALSE(fromLens);
    EXPECT_EQ(list.lenses.count(), 1u);
    EXPECT_DOUBLE_EQ(list.LensFocal("Nikkor 50"), 50);

    ASSERT_TRUE(list.SaveToRegistry());
    double value = 0;
    // Read back through yet other spellings, which all open the same registry key.
    EXPECT_TRUE(Key(ModelPath("FOO")).GetFloat(kPixelSizeMCM, value));
    EXPECT_DOUBLE_EQ(value, 6.8);
    EXPECT_TRUE(Key(ModelPath("Foo") + "\\sn-a").GetFloat(kFocalLenMM, value));
    EXPECT_DOUBLE_EQ(value, 50);
    EXPECT_TRUE(Key(LensPath("NIKKOR 50")).GetFloat(kFocalLenMM, value));
    EXPECT_DOUBLE_EQ(value, 50);
    // Counts the keys in the store itself: a second spelling would show up as a second subkey.
    EXPECT_EQ(Key(std::string(kDefaultRegistryRoot) + "\\Lenses").SubkeyNames().size(), 1u);
}

// Saving deletes a lens key only if the lens was known from loading and has since left the table.
// Models are treated differently: dropping one from memory never removes its key.
TEST(CameraListSave, DeletesOnlyLensesThatLeftTheTable) {
    TempRegistry registry;
    Key(LensPath("Keep")).SetFloat(kFocalLenMM, 50);
    Key(LensPath("Drop")).SetFloat(kFocalLenMM, 85);
    Key(LensPath("Spelling")).SetFloat(kFocalLenMM, 20);
    Key(ModelPath("Elsewhere") + "\\9");
    auto loaded = Loaded();
    CameraList& list = *loaded;
    list.lenses.remove("Drop");
    list.lenses.remove("Spelling");
    // Removed and added again in capitals. The old spelling has left the table but names the same
    // key, so deleting it would destroy the value just saved.
    list.lenses.setfloat("SPELLING", 21);  // the same registry key, another spelling
    list.lenses.setfloat("New", -1);
    list.models.Remove("Elsewhere");  // gone from memory, never from the registry
    // Written by another process after our load: not ours to delete.
    Key(LensPath("Theirs")).SetFloat(kFocalLenMM, 24);
    ASSERT_TRUE(list.SaveToRegistry());

    EXPECT_TRUE(KeyExists(LensPath("Keep")));
    EXPECT_FALSE(KeyExists(LensPath("Drop")));
    EXPECT_TRUE(KeyExists(LensPath("Theirs")));
    double focal = 0;
    EXPECT_TRUE(Key(LensPath("New")).GetFloat(kFocalLenMM, focal));
    // A lens known by name only is saved too, with -1 as its focal length.
    EXPECT_DOUBLE_EQ(focal, -1);
    EXPECT_TRUE(Key(LensPath("spelling")).GetFloat(kFocalLenMM, focal));
    EXPECT_DOUBLE_EQ(focal, 21);
    EXPECT_TRUE(KeyExists(ModelPath("Elsewhere") + "\\9"));

    // Once loaded, a lens removed from the table goes with the next save.
    list.LoadFromRegistry();
    // The second load has made "Theirs" known to this list, so its removal now counts as a
    // deletion.
    list.lenses.remove("Theirs");
    list.SaveToRegistry();
    EXPECT_FALSE(KeyExists(LensPath("Theirs")));
}

// Removing a camera from memory is not enough to delete it from the registry; its serial number
// must also be listed in pendingDeletion. Both cameras leave the list here, but only "2" is
// listed.
TEST(CameraListSave, PendingDeletionRemovesOnlyTheNamedCameraKeys) {
    TempRegistry registry;
    Key(ModelPath("D1X") + "\\1");
    Key(ModelPath("D1X") + "\\2");
    auto loaded = Loaded();
    CameraList& list = *loaded;
    CameraModel& model = *list.FindModel("D1X");
    model.cameras.Remove("1");
    model.cameras.Remove("2");
    model.pendingDeletion.Insert("2");
    list.SaveToRegistry();
    EXPECT_TRUE(KeyExists(ModelPath("D1X") + "\\1"));
    EXPECT_FALSE(KeyExists(ModelPath("D1X") + "\\2"));
    // The default entry had no key at the start; saving writes it, and the deletion leaves it
    // alone.
    EXPECT_TRUE(KeyExists(ModelPath("D1X") + "\\<Default>"));
}

// The first list lives in a block of its own, so whatever the second one knows must have come
// through the registry.
TEST(CameraListSave, RoundTripsEveryValueAndTheRootValues) {
    TempRegistry registry;
    {
        CameraList list(kDefaultRegistryRoot, "/srv/share/master");
        list.LoadFromRegistry();
        list.enableLog = true;
        CameraModel& model = *list.FindOrAddModel("Dimage EX").first;
        model.properties.setstr("Vendor", "Minolta");  // kept and saved as it is
        CameraEntry& cam = *CameraList::FindOrAddCamera(model, "A-17").first;
        // Lens and camera get different focal lengths below, 7.5 and 7.2, so a mix-up of the two
        // values would be noticed.
        cam.properties.setstr(kName, "Copy stand");
        cam.properties.setstr(kLens, "Macro");
        cam.properties.setfloat(kFocalLenMM, 7.2);
        cam.properties.setbool(kUseLens, true);
        list.lenses.setfloat("Macro", 7.5);
        list.Validate();
        ASSERT_TRUE(list.SaveToRegistry());
    }
    CameraList list(kDefaultRegistryRoot, "");
    list.LoadFromRegistry();
    // This list was made with an empty directory, so the path can only have been read from the
    // store.
    EXPECT_EQ(list.masterDirectory, "/srv/share/master");
    EXPECT_TRUE(list.enableLog);
    CameraModel* model = list.FindModel("Dimage EX");
    ASSERT_NE(model, nullptr);
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*model), 4.65);
    const brx::SymTab& p = CameraList::FindCamera(*model, "A-17")->properties;
    EXPECT_EQ(p.xgetstr(kName, ""), "Copy stand");
    EXPECT_EQ(p.xgetstr(kLens, ""), "Macro");
    EXPECT_DOUBLE_EQ(p.xgetfloat(kFocalLenMM, 0), 7.2);
    EXPECT_TRUE(p.xgetbool(kUseLens, false));
    EXPECT_DOUBLE_EQ(list.lenses.xgetfloat("Macro", 0), 7.5);
    brx::cstring vendor;
    // Read from the key itself, which shows that saving also writes model properties the catalogue
    // has no use for.
    EXPECT_TRUE(Key(ModelPath("Dimage EX")).GetString("Vendor", vendor));
    EXPECT_EQ(vendor, "Minolta");

    // An empty "RemoteLogDir" leaves the master directory the catalogue was made with.
    Key(kDefaultRegistryRoot).SetString("RemoteLogDir", "");
    CameraList other(kDefaultRegistryRoot, "/mine");
    other.LoadFromRegistry();
    EXPECT_EQ(other.masterDirectory, "/mine");
}

// Names reach the catalogue from shared master files: each is one key, never a path into
// another record's key.
TEST(CameraListSave, NamesThatAreNotOneKeyAreNotSaved) {
    TempRegistry registry;
    // The victim record: each bad name below would, if taken as a path, write into this key,
    // beside it or above it.
    Key(ModelPath("D1X") + "\\5003").SetString(kName, "Stays");
    auto loaded = Loaded();
    CameraList& list = *loaded;
    // As a path this model name is the key of camera 5003, which would then receive a pixel size.
    list.FindOrAddModel("D1X\\5003").first->properties.setfloat(kPixelSizeMCM, 1);
    // Would become a subkey "x" below camera 5003.
    CameraList::FindOrAddCamera(*list.FindModel("D1X"), "5003\\x")
        .first->properties.setstr(kName, "Nested");
    // An empty serial number would open the model's own key and put the camera's name there.
    CameraList::FindOrAddCamera(*list.FindModel("D1X"), "")
        .first->properties.setstr(kName, "Empty");
    list.lenses.setfloat("Camera_models\\D1X", 50);
    // An empty lens name would likewise write a focal length into the "Lenses" key itself.
    list.lenses.setfloat("", 50);
    // Skipping such names does not count as a failure, so the remaining records are saved and the
    // result is true.
    ASSERT_TRUE(list.SaveToRegistry());

    brx::RegKey camera = Key(ModelPath("D1X") + "\\5003");
    EXPECT_EQ(camera.GetType(kPixelSizeMCM), brx::RegType::None);
    EXPECT_EQ(camera.SubkeyNames().size(), 0u);
    brx::cstring name;
    EXPECT_TRUE(camera.GetString(kName, name));
    EXPECT_EQ(name, "Stays");
    EXPECT_EQ(Key(ModelPath("D1X")).GetType(kName), brx::RegType::None);
    EXPECT_EQ(Key(std::string(kDefaultRegistryRoot) + "\\Lenses").GetType(kFocalLenMM),
              brx::RegType::None);
    EXPECT_EQ(Key(std::string(kDefaultRegistryRoot) + "\\Lenses").SubkeyNames().size(), 0u);
}

// A list that was never loaded cannot know what the store contains, so saving throws before
// anything is written. Loading lifts the ban, and Clear resets the flag together with the records.
TEST(CameraListSave, RefusedBeforeLoadingAndClearForgets) {
    TempRegistry registry;
    CameraList list(kDefaultRegistryRoot, "");
    list.FindOrAddModel("D1X");
    try {
        list.SaveToRegistry();
        FAIL() << "saved an unloaded catalogue";
    } catch (const brx::ErrorX& e) {
        // The text is compared letter by letter, so a change to its wording has to be made in both
        // places.
        EXPECT_STREQ(e.what(), "Cameral list was not loaded");
    }
    EXPECT_FALSE(KeyExists(ModelPath("D1X")));
    list.LoadFromRegistry();
    EXPECT_TRUE(list.loaded);
    list.Clear();
    EXPECT_FALSE(list.loaded);
    EXPECT_EQ(list.FindModel("D1X"), nullptr);
    EXPECT_TRUE(list.lenses.empty());
}

// A new model is never empty: it starts with its default entry among the cameras and with the
// built-in pixel size. A new camera has no properties at all.
TEST(CameraListModels, NewModelsAndCamerasStartAsDescribed) {
    CameraList list(kDefaultRegistryRoot, "");
    auto [model, isNew] = list.FindOrAddModel("D1X");
    ASSERT_TRUE(isNew);
    EXPECT_FALSE(list.FindOrAddModel("D1X").second);
    EXPECT_EQ(list.FindOrAddModel("D1X").first, model);
    // Code that counts or walks the cameras has to allow for the default entry, which is one of
    // them.
    EXPECT_EQ(model->cameras.Count(), 1u);
    EXPECT_EQ(CameraList::FindCamera(*model, kDefaultEntryKey), model->defaultEntry);
    EXPECT_DOUBLE_EQ(CameraList::PixelSize(*model), 8.0);
    auto [cam, camNew] = CameraList::FindOrAddCamera(*model, "42");
    EXPECT_TRUE(camNew);
    EXPECT_TRUE(cam->properties.empty());
    // The serial number is not trimmed, so a trailing blank makes it another camera.
    EXPECT_EQ(CameraList::FindCamera(*model, "42 "), nullptr);
    // Enough models to grow the map: the default entries stay where they were.
    for (int i = 0; i < 100; ++i) list.FindOrAddModel("M" + std::to_string(i));
    // defaultEntry points into the camera map, so it must still agree with a lookup by key after
    // the map of models has grown.
    EXPECT_EQ(CameraList::FindCamera(*list.FindModel("D1X"), kDefaultEntryKey),
              list.FindModel("D1X")->defaultEntry);
}

// The camera's own focal length is used unless the lens is preferred, and each fills in when the
// other is unknown. If neither is known the answer is -1, which does not count as coming from a
// lens.
TEST(CameraListFocal, EffectiveFocalLengthPrefersAsConfigured) {
    struct Case {
        double camera;  // <= 0: absent
        double lens;    // <= 0: no lens
        std::optional<bool> useLens;
        double expected;
        bool fromLens;
    };
    // A camera with 50 and a lens of 35 gives 35 only if the flag is true; an absent flag works
    // like false. With the flag false but no camera value the lens still answers, and with the
    // flag true but no lens the camera does.
    constexpr Case cases[] = {
        {50, 35, false, 50, false},        {50, 35, true, 35, true},  {-1, 35, false, 35, true},
        {-1, 35, std::nullopt, 35, true},  {50, -1, true, 50, false}, {-1, -1, true, -1, false},
        {50, 35, std::nullopt, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << " lens " << c.lens);
        CameraList list(kDefaultRegistryRoot, "");
        CameraModel& model = *list.FindOrAddModel("X").first;
        CameraEntry& cam = *CameraList::FindOrAddCamera(model, "1").first;
        if (c.camera > 0)
            cam.properties.setfloat(kFocalLenMM, c.camera);
        if (c.lens > 0) {
            list.lenses.setfloat("L", c.lens);
            cam.properties.setstr(kLens, "L");
        }
        if (c.useLens)
            cam.properties.setbool(kUseLens, *c.useLens);
        auto [focal, fromLens] = list.EffectiveFocalLength(model, cam);
        EXPECT_DOUBLE_EQ(focal, c.expected);
        EXPECT_EQ(fromLens, c.fromLens);
    }
    // A stored NaN or infinity is unknown, as -1 is.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Expected results show each non-finite value passed over: an infinite lens gives way to the
    // camera's 50 even though the lens is preferred.
    constexpr Case nonFinite[] = {
        {kInf, 35, false, 35, true},
        {kNaN, 35, false, 35, true},
        {50, kInf, true, 50, false},
        {-kInf, kNaN, true, -1, false},
    };
    for (const Case& c : nonFinite) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << " lens " << c.lens);
        CameraList list(kDefaultRegistryRoot, "");
        CameraModel& model = *list.FindOrAddModel("X").first;
        CameraEntry& cam = *CameraList::FindOrAddCamera(model, "1").first;
        // Set without the "> 0" tests of the first loop: a comparison with NaN is false, so those
        // tests would drop the very values to be tried.
        cam.properties.setfloat(kFocalLenMM, c.camera);
        list.lenses.setfloat("L", c.lens);
        cam.properties.setstr(kLens, "L");
        cam.properties.setbool(kUseLens, *c.useLens);
        auto [focal, fromLens] = list.EffectiveFocalLength(model, cam);
        EXPECT_DOUBLE_EQ(focal, c.expected);
        EXPECT_EQ(fromLens, c.fromLens);
    }
    // The model's default lens counts for a camera without its own.
    CameraList list(kDefaultRegistryRoot, "");
    CameraModel& model = *list.FindOrAddModel("X").first;
    // Neither the camera nor its record names a lens; 28 can only be reached through the default
    // entry.
    list.lenses.setfloat("Default 28", 28);
    model.defaultEntry->properties.setstr(kLens, "Default 28");
    auto [focal, fromLens] =
        list.EffectiveFocalLength(model, *CameraList::FindOrAddCamera(model, "1").first);
    EXPECT_DOUBLE_EQ(focal, 28);
    EXPECT_TRUE(fromLens);
}

// Builds three cameras that cover the display cases: an inherited lens, an own lens of unknown
// focal length, and a lens missing from the table. Default entries do not appear as rows.
TEST(CatalogueRows, TextsAndFiltersOfTheCameraList) {
    CameraList list(kDefaultRegistryRoot, "");
    list.lenses.setfloat("Wide", 28);
    list.lenses.setfloat("Nameonly", -1);
    CameraModel& d1x = *list.FindOrAddModel("D1X").first;
    d1x.defaultEntry->properties.setstr(kLens, "Wide");
    CameraList::FindOrAddCamera(d1x, "1").first->properties.setstr(kName, "Left");
    CameraEntry& right = *CameraList::FindOrAddCamera(d1x, "2").first;
    right.properties.setstr(kLens, "Nameonly");
    // Shown instead of the lens's focal length, so the row reads "Nameonly (?mm)" for the lens and
    // still 35.5 for the camera.
    right.properties.setfloat(kFocalLenMM, 35.5);
    CameraModel& other = *list.FindOrAddModel("Other").first;
    CameraList::FindOrAddCamera(other, "1").first->properties.setstr(kLens, "Gone");

    EXPECT_EQ(ValueText(9), "9");
    EXPECT_EQ(ValueText(4.65), "4.65");
    EXPECT_EQ(ValueText(0), "?");
    EXPECT_EQ(ValueText(-1), "?");
    EXPECT_EQ(LensText(list, "Wide", false), "Wide (28mm)");
    // The angle brackets mark an inherited lens; the true argument asks for them.
    EXPECT_EQ(LensText(list, "Wide", true), "<Wide (28mm)>");
    EXPECT_EQ(LensText(list, "Nameonly", false), "Nameonly (?mm)");
    EXPECT_EQ(LensText(list, "Gone", false), "<Unknown>");

    struct Case {
        const char* model;
        const char* serial;
        bool onlyModel, onlySerial;
        std::vector<std::string> rows;  // "model serial lens focal"
    };
    const Case cases[] = {
        {"",
         "",
         false,
         false,
         {"D1X 1 <Wide (28mm)> 28", "D1X 2 Nameonly (?mm) 35.5", "Other 1 <Unknown> ?"}},
        {"D1X", "", true, false, {"D1X 1 <Wide (28mm)> 28", "D1X 2 Nameonly (?mm) 35.5"}},
        {"D1X", "2", true, true, {"D1X 2 Nameonly (?mm) 35.5"}},
        {"D1X",
         "2",
         false,
         true,  // the serial filter needs the model filter
         {"D1X 1 <Wide (28mm)> 28", "D1X 2 Nameonly (?mm) 35.5", "Other 1 <Unknown> ?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + "/" + c.serial);
        std::vector<std::string> rows;
        for (const CameraRow& r : CameraRows(list, c.model, c.serial, c.onlyModel, c.onlySerial))
            rows.push_back(r.model.str() + " " + r.serial.str() + " " + r.lens.str() + " " +
                           r.focal.str());
        // Sorted so that the comparison does not depend on the order in which the list delivers
        // its rows.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
    }
}

// The rule cleans the name in place, then tests its length and, if a table is given, whether the
// name is taken. The cleaned text is left in the value even when the name is refused.
TEST(NameRuleTest, TrimsJoinsTabsAndRefusesShortOrTakenNames) {
    brx::SymTab taken;
    taken.setfloat("Nikkor 50", 50);
    struct Case {
        const char* typed;
        bool withTable;
        bool accepted;
        const char* value;
        const char* error;
    };
    // Length is counted after trimming: "  ab\t " has five characters but leaves two. An inner tab
    // becomes a blank that counts, so "a\tb" gives three. The literal with a letter after an
    // escape is split because "a" would otherwise be read as another hexadecimal digit.
    constexpr Case cases[] = {
        {"  ab\t ", false, false, "ab", "New lens name must be at least 3 letters"},
        {" a\tb ", false, true, "a b", ""},
        {"Nikkor 50", true, false, "Nikkor 50", "Name 'Nikkor 50' already used"},
        {" Nikkor 50\t", true, false, "Nikkor 50", "Name 'Nikkor 50' already used"},
        {"nikkor 50", true, false, "nikkor 50", "Name 'nikkor 50' already used"},  // any case
        {"Nikkor 50 AF", true, true, "Nikkor 50 AF", ""},
        {"Nikkor 50", false, true, "Nikkor 50", ""},
        {"", false, false, "", "New lens name must be at least 3 letters"},
        {"\t\t\t", false, false, "", "New lens name must be at least 3 letters"},
        // Characters, not bytes: two letters in three bytes are too short.
        {"\xc3\xa9"
         "a",
         false, false,
         "\xc3\xa9"
         "a",
         "New lens name must be at least 3 letters"},
        {" \xc3\xa9\t\xc3\xbc ", false, true, "\xc3\xa9 \xc3\xbc", ""},
        {"\xe6\x97\xa5\xe6\x9c\xac", false, false, "\xe6\x97\xa5\xe6\x9c\xac",
         "New lens name must be at least 3 letters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.typed << "'");
        brx::cstring value(c.typed), error;
        // A null table switches off the test for taken names, which is why "Nikkor 50" is accepted
        // in one row and refused in another.
        EXPECT_EQ(NameRule(value, "New lens name", c.withTable ? &taken : nullptr, error),
                  c.accepted);
        EXPECT_EQ(value, c.value);
        // An accepted name must leave the error text empty, so this line checks both outcomes.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace lumora
