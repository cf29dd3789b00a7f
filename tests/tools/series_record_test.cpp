// The series record: names, the first missing stop, and a file that survives bad input.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "tools/series/series_record.h"

namespace lumora::series {
namespace {

TEST(SeriesRecord, PictureNamesCarryStopAndAngle) {
    struct Case {
        int stop;
        double angle;
        const char* ext;
        const char* name;
    };
    // Stops are padded to three digits and angles to three digits before the point with one after
    // it, so 45.0 gives 045.0 and names sort in stop order. 7.25 has an exact binary value, a true
    // tie at one decimal, and the expected 007.2 is the tie rounded to the even digit.
    constexpr Case kCases[] = {
        {3, 45.0, ".dcr", "series_003_045.0deg.dcr"},
        {0, 0.0, ".tif", "series_000_000.0deg.tif"},
        {12, 337.5, ".jpg", "series_012_337.5deg.jpg"},
        {7, 7.25, ".jpg", "series_007_007.2deg.jpg"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureName(c.stop, c.angle, c.ext), c.name);
    }
}

TEST(SeriesRecord, SavesLoadsAndFindsTheFirstMissingStop) {
    test::TempDir dir;
    SeriesRecord r;
    r.stops = 4;
    r.step = 90;
    r.camera = "DCS620x 42";
    // Only the distance is set. The height stays unset so that the reload below can show an absent
    // value coming back absent.
    r.distanceMm = 650;
    StopRecord s;
    s.stop = 2;
    s.angleAsked = 180;
    s.angleRead = 179.9;
    s.file = "series_002_180.0deg.jpg";
    s.pixelSizeUm = 7.8;
    r.Put(s);
    // The same StopRecord is used again, so fields not assigned here carry over from stop 2,
    // angleRead among them.
    s.stop = 0;
    s.angleAsked = 0;
    s.file = "series_000_000.0deg.jpg";
    s.pixelSizeUm.reset();
    s.error = "pixel size: unknown camera";
    r.Put(s);
    EXPECT_EQ(r.pictures.front().stop, 0);  // kept in stop order
    // Stops 0 and 2 of 0 to 3 are held, so 1 is the first gap. Stop 0 counts as taken although it
    // carries an error.
    EXPECT_EQ(r.FirstMissingStop(), 1);

    r.Save(dir / "series.json");
    // The search includes the space after the colon, so it depends on the file's layout as well as
    // on the version number.
    EXPECT_NE(test::ReadFile(dir / "series.json").find("\"version\": 1"), std::string::npos);
    SeriesRecord back = SeriesRecord::Load(dir / "series.json");
    EXPECT_EQ(back.stops, 4);
    EXPECT_EQ(back.camera, "DCS620x 42");
    EXPECT_DOUBLE_EQ(*back.distanceMm, 650);
    EXPECT_FALSE(back.heightMm);  // unknown stays unknown, not 0
    ASSERT_EQ(back.pictures.size(), 2u);
    EXPECT_FALSE(back.pictures[0].pixelSizeUm);
    EXPECT_EQ(back.pictures[0].error, "pixel size: unknown camera");
    // Index 1 is stop 2, put in first but sorted behind stop 0.
    EXPECT_DOUBLE_EQ(*back.pictures[1].pixelSizeUm, 7.8);
    EXPECT_DOUBLE_EQ(*back.pictures[1].angleRead, 179.9);
    EXPECT_EQ(back.FirstMissingStop(), 1);
    // Nothing of the write is left beside it.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(SeriesRecord, RefusesWhatIsNotARecord) {
    // In order: empty, no JSON, no object, stops absent, stops zero, a picture without a stop, a
    // stop beyond the last (9 of 4), and a file name that leaves the series folder.
    constexpr const char* kBad[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"pictures": []})",
        R"({"stops": 0})",
        R"({"stops": 4, "pictures": [{"file": "a.jpg"}]})",
        R"({"stops": 4, "pictures": [{"stop": 9, "file": "a.jpg"}]})",
        R"({"stops": 4, "pictures": [{"stop": 1, "file": "../../etc/passwd"}]})",
    };
    test::TempDir dir;
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        test::WriteFile(dir / "series.json", text);
        // nlohmann's own exceptions do not derive from std::runtime_error, so a parse error let
        // through as it is would fail here.
        EXPECT_THROW(SeriesRecord::Load(dir / "series.json"), std::runtime_error);
    }
    EXPECT_THROW(SeriesRecord::Load(dir / "missing.json"), std::runtime_error);
    EXPECT_THROW(SeriesRecord::Load(dir.path()), std::runtime_error);
}

TEST(SeriesRecord, NumbersAreRangeCheckedBeforeTheyAreNarrowed) {
    // The large values wrap to plausible ones in 32 bits: 4294967296 becomes 0 and -4294967295
    // becomes 1, both valid among 4 stops. A check made after narrowing would accept them. Stop
    // 99999 of 100000 is the highest valid one, as stops count from 0.
    struct Case {
        const char* text;
        const char* reason;  // empty: read
    } const kCases[] = {
        {R"({"stops": 4294967300})", "stops out of range"},  // would narrow to 4
        {R"({"stops": 18446744073709551615})", "stops out of range"},
        {R"({"stops": -4})", "stops out of range"},
        {R"({"stops": 4.0})", "stops not a whole number"},
        {R"({"stops": "4"})", "stops not a whole number"},
        {R"({"stops": 4, "pictures": [{"stop": 4294967296, "file": "a.jpg"}]})",
         "stop out of range"},
        {R"({"stops": 4, "pictures": [{"stop": -4294967295, "file": "a.jpg"}]})",
         "stop out of range"},
        {R"({"stops": 100000, "pictures": [{"stop": 99999, "file": "a.jpg"}]})", ""},
        // Records before the version was written, and those of this version, are read; a
        // newer one is refused rather than resumed with keys it does not know.
        {R"({"version": 1, "stops": 4})", ""},
        {R"({"version": 2, "stops": 4})", "version 2, newer than this program reads (1)"},
        {R"({"version": 0, "stops": 4})", "version is no whole number above 0"},
        {R"({"version": "1", "stops": 4})", "version is no whole number above 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        if (!*c.reason) {
            // None of the readable cases holds a picture for stop 0, so 0 is the first missing
            // stop in each.
            EXPECT_EQ(SeriesRecord::Parse(c.text).FirstMissingStop(), 0);
            continue;
        }
        try {
            SeriesRecord::Parse(c.text);
            // Reached only if Parse accepted the text. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(SeriesRecord, DeepNestingAndLargeFilesAreRefusedBeforeTheyCostMemory) {
    test::TempDir dir;
    // Well within the size bound, far deeper than a record.
    test::WriteFile(dir / "series.json", std::string(1 << 20, '['));
    try {
        SeriesRecord::Load(dir / "series.json");
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        // The text is also unclosed JSON, so the message is checked: a plain syntax error would
        // not show that the depth limit stopped it.
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
    // Past the size bound the file is not read at all.
    test::WriteFile(dir / "series.json",
                    R"({"stops": 2, "camera": ")" + std::string(5 << 20, 'x') + R"("})");
    // Apart from its 5 MiB camera name this is a valid record, so its size is the only ground for
    // refusing it.
    EXPECT_THROW(SeriesRecord::Load(dir / "series.json"), std::runtime_error);
    // A record as deep as a record is still reads.
    test::WriteFile(dir / "series.json", R"({"stops": 2, "pictures": [{"stop": 1, "file": "b.jpg",)"
                                         R"( "times_ms": {"move": 3}}]})");
    // Find goes by stop number, not position: stop 1 is the only picture, at index 0.
    EXPECT_EQ(SeriesRecord::Load(dir / "series.json").Find(1)->times.moveMs, 3);
}

TEST(SeriesRecord, AFailedSaveKeepsThePreviousRecord) {
    test::TempDir dir;
    SeriesRecord r;
    r.stops = 2;
    r.Save(dir / "series.json");
    // A folder standing where the temporary file goes makes the write fail.
    std::filesystem::create_directory(dir / ("series.json.tmp-" + std::to_string(::getpid())));
    // The folder's name must match the temporary name Save uses, process id included, or this save
    // would succeed and the test fail.
    r.stops = 3;
    EXPECT_THROW(r.Save(dir / "series.json"), std::runtime_error);
    // Reading 2 rather than 3 shows that the failed write never touched series.json itself.
    EXPECT_EQ(SeriesRecord::Load(dir / "series.json").stops, 2);
}

}  // namespace
}  // namespace lumora::series
