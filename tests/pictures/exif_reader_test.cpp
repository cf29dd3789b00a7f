/*
 * Runs the camera data reader over JPEG files built in memory, some intact, some damaged, some
 * patched after they were built, and checks the decoding of camera dates. A test describes a file
 * in a CameraJpeg, turns it into bytes and passes them through Read, which returns whether the
 * reader accepted them. The accepted files are then checked for the camera fields and the size or
 * pixels of the thumbnail. The date tests stand apart: one pins the time zone to UTC, the other
 * works in whatever zone the machine has.
 */
#include "pictures/exif_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "picture_ref.h"
#include "pictures/picture_formats.h"
#include "support/camera_jpeg.h"
#include "support/exif_patch.h"
#include "time_zone.h"

namespace lumora {
namespace {

using test::CameraDamage;
using test::CameraJpeg;

// Wraps the bytes in a memory stream for one read. The optional text goes on to the reader, and
// the tests print it when a result is not the expected one.
bool Read(const std::string& bytes, CameraData& data, brx::cstring* why = nullptr) {
    auto in = ByteStream::FromMemory(bytes.data(), bytes.size());
    return ReadCameraData(*in, data, why);
}

TEST(CameraData, ReadsMakerNoteAndThumbnailInBothByteOrders) {
    for (bool big : {false, true}) {
        for (bool interop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "big-endian " << big << " interop " << interop);
            CameraJpeg spec;
            spec.bigEndian = big;
            spec.interop = interop;
            spec.serial = -5;  // shown as "%d" shows a signed word
            CameraData data;
            brx::cstring why;
            ASSERT_TRUE(Read(spec.Bytes(), data, &why)) << why.c_str();
            EXPECT_EQ(data.Model(), "DCS620x");
            EXPECT_EQ(data.SerialNumber(), "-5");
            EXPECT_EQ(data.ImageWidth(), 64u);
            EXPECT_EQ(data.ImageHeight(), 48u);
            EXPECT_EQ(data.ColorFlag(), 1u);
            EXPECT_EQ(data.thumbWidth, 16u);
            EXPECT_EQ(data.thumbHeight, 12u);
            EXPECT_EQ(data.samplesPerPixel, 3u);
            ASSERT_EQ(data.thumbnail.size(), 16u * 12 * 3);
            uint8_t rgb[3];
            test::ThumbPixel(5, 7, 16, 12, rgb);
            // Pixel (5, 7) in rows of 16 pixels with 3 bytes each starts at (7 x 16 + 5) x 3 = 351
            // of the 576 bytes.
            EXPECT_EQ(data.thumbnail[(7 * 16 + 5) * 3], rgb[0]);
        }
    }
}

// Each kind of damage is tried in both byte orders, and the reader must answer false each time.
TEST(CameraData, DamagedFilesFailCleanly) {
    constexpr struct {
        CameraDamage damage;
        const char* name;
    } kCases[] = {
        {CameraDamage::Truncated, "truncated"},
        {CameraDamage::MakerNoteOutside, "maker note outside"},
        {CameraDamage::ThumbnailOutside, "thumbnail outside"},
        {CameraDamage::ZeroType, "type 0"},
        {CameraDamage::TypeTooLarge, "type 13"},
        {CameraDamage::MissingMakerNote, "no maker note"},
        {CameraDamage::MissingStripOffsets, "no strip offsets"},
        {CameraDamage::NoExifHeader, "no Exif"},
        {CameraDamage::BadByteOrder, "bad byte order"},
        {CameraDamage::DirectoryOutside, "directory outside"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (bool big : {false, true}) {
            CameraJpeg spec;
            spec.damage = c.damage;
            spec.bigEndian = big;
            CameraData data;
            EXPECT_FALSE(Read(spec.Bytes(), data));
        }
    }
    CameraData data;
    // Neither input starts like a JPEG: one has no bytes at all, the other is 13 zero bytes.
    EXPECT_FALSE(Read("", data));
    EXPECT_FALSE(Read(std::string(13, '\0'), data));
}

TEST(CameraData, DirectoryLoopsEndTheChain) {
    // A chain that returns to a directory already read ends there; the data stay usable.
    for (CameraDamage damage : {CameraDamage::DirectoryLoop, CameraDamage::ExifPointsBack}) {
        CameraJpeg spec;
        spec.damage = damage;
        CameraData data;
        EXPECT_TRUE(Read(spec.Bytes(), data));
        EXPECT_EQ(data.Model(), "DCS620x");
    }
}

// What the camera kind does not use cannot make it refuse a file: entries of other tags are
// passed over whatever their values hold, and the EXIF and interoperability directories are
// read without following their next-directory offsets. What it uses stays strictly checked.
TEST(CameraData, OnlyWhatIsUsedIsChecked) {
    using test::ExifDirectory;
    using Patch = void (*)(std::string&);
    // A case damages the file through the CameraJpeg, through a patch on the finished bytes, or
    // both; a null patch leaves the bytes as built. The last field says whether the reader must
    // still take the file.
    constexpr struct {
        const char* name;
        CameraDamage damage;
        Patch patch;
        bool accepted;
    } kCases[] = {
        {"unused entry whose count x size wraps", CameraDamage::CountOverflow, nullptr, true},
        {"unused entry whose value lies outside", CameraDamage::None,
         [](std::string& b) {
             test::PatchExifEntry(b, ExifDirectory::Exif, 36867, 2, 100, 0x7FFFFF00);
         },
         true},
        {"garbage after the EXIF directory", CameraDamage::None,
         [](std::string& b) { test::PatchNextDirectory(b, ExifDirectory::Exif, 0x7FFFFFF0); },
         true},
        {"garbage after the interoperability directory", CameraDamage::None,
         [](std::string& b) { test::PatchNextDirectory(b, ExifDirectory::Interop, 0x7FFFFFF0); },
         true},
        {"maker note whose count x size wraps", CameraDamage::None,
         [](std::string& b) {
             // 0x20000001 values of 8 bytes make 0x100000008 bytes, which is 8 when cut to 32
             // bits. A check on the cut product would take the huge entry for a tiny one that
             // fits.
             test::PatchExifEntry(b, ExifDirectory::Exif, 37500, 12, 0x20000001, 8);
         },
         false},
        {"strip offsets outside", CameraDamage::None,
         [](std::string& b) {
             // Two 4-byte offsets need 8 bytes, more than the entry's own 4-byte value field
             // holds, so the last number is taken as the place where they are stored, far beyond
             // the file.
             test::PatchExifEntry(b, ExifDirectory::Ifd0, 273, 4, 2, 0x7FFFFF00);
         },
         false},
        {"garbage after IFD0, whose chain is read", CameraDamage::None,
         [](std::string& b) { test::PatchNextDirectory(b, ExifDirectory::Ifd0, 0x7FFFFFF0); },
         false},
        {"unused entry of type 0", CameraDamage::ZeroType, nullptr, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (bool big : {false, true}) {
            CameraJpeg spec;
            spec.damage = c.damage;
            spec.bigEndian = big;
            // Set for each case, so that the patch of the interoperability directory finds one to
            // change.
            spec.interop = true;
            std::string bytes = spec.Bytes();
            if (c.patch)
                c.patch(bytes);
            CameraData data;
            brx::cstring why;
            const bool read = Read(bytes, data, &why);
            EXPECT_EQ(read, c.accepted) << why.c_str();
            // For a refused file the false result is the whole check; the fields below count only
            // after a successful read.
            if (!read)
                continue;
            EXPECT_EQ(data.Model(), "DCS620x");
            EXPECT_EQ(data.thumbnail.size(), 16u * 12 * 3);
            // The camera kind opens it with its camera data.
            ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewCameraJpegFormat());
            ComPtr<IPicture> picture;
            ASSERT_EQ(format->OpenMemory(bytes.data(), uint32_t(bytes.size()), picture.Out()),
                      S_OK);
            EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetSerialNumber), "123456");
            // With two null arguments the call only reports whether a thumbnail is loaded, so S_OK
            // means that opening already loaded it.
            EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK);
        }
    }
}

TEST(CameraData, EveryPrefixOfAFileFailsWithoutReadingPastIt) {
    // Under the address sanitizer this proves the bounds checks: no prefix may be read beyond
    // its end, and only the complete block succeeds.
    std::string bytes = CameraJpeg{}.Bytes();
    // The parts add up to 1728 bytes. Two directories are among them, with six and two entries of
    // 12 bytes, each with a 2-byte count in front and a 4-byte next offset behind; the last 576
    // bytes are the 16 x 12 thumbnail.
    size_t block = 12 + 8 + 2 + 12 * 6 + 4 + 2 + 12 * 2 + 4 + 1024 + 16 * 12 * 3;
    // Steps of 7 try the lengths 0, 7, 14 and so on up to 1722, which cuts the block at changing
    // places inside its fields.
    for (size_t n = 0; n < block; n += 7) {
        CameraData data;
        // substr copies the prefix into a string of its own, so the rest of the file does not lie
        // behind it to be read unnoticed.
        EXPECT_FALSE(Read(bytes.substr(0, n), data)) << n;
    }
    CameraData data;
    // The compressed picture after the block is not needed: the camera data are complete without
    // it.
    EXPECT_TRUE(Read(bytes.substr(0, block), data));
}

// Holds the time zone at UTC for the length of a test. DecodeCameraDate works in local time, while
// the expected values come from timegm, which works in UTC; the two agree only in this zone.
class LocalZone : public testing::Test {
    test::ScopedTimeZone zone_{"UTC"};
};

TEST_F(LocalZone, BcdDates) {
    // Each hexadecimal digit is one decimal digit. The date 0x00061205 reads month 06, day 12,
    // year 05, and the time 0x00142530 reads 14:25:30. Two-digit years turn over between 69 and
    // 70: 69 is 2069 and 70 is 1970.
    constexpr struct {
        uint32_t date, time;
        int year, month, day, hour, minute, second;
    } kCases[] = {
        {0x00061205, 0x00142530, 2005, 6, 12, 14, 25, 30},
        {0x00123199, 0x00235959, 1999, 12, 31, 23, 59, 59},
        {0x00010169, 0x00000000, 2069, 1, 1, 0, 0, 0},
        {0x00010170, 0x00000000, 1970, 1, 1, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.date << " " << c.time);
        std::tm tm{};
        // The platform's structure counts years from 1900 and months from 0, unlike the table.
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        EXPECT_EQ(DecodeCameraDate(c.date, c.time), uint32_t(timegm(&tm)));
    }
    // The same moment as a plain number, independent of timegm: 12946 days of 86400 seconds and
    // 51930 seconds more, which is 14:25:30.
    EXPECT_EQ(DecodeCameraDate(0x00061205, 0x00142530), 1118586330u);
}

// Does not use the LocalZone fixture, so the machine's own zone applies to both sides of the
// comparison.
TEST(CameraDate, IsLocalTimeWithoutDaylightSaving) {
    // The same calendar fields, converted by the platform's local-time rules with daylight
    // saving off, whatever zone the machine is in.
    std::tm tm{};
    tm.tm_year = 105;
    tm.tm_mon = 5;
    tm.tm_mday = 12;
    tm.tm_hour = 14;
    tm.tm_min = 25;
    tm.tm_sec = 30;
    // With 0, mktime takes the time as standard time even in June. Letting it decide would move
    // the result by an hour in zones that have summer time then.
    tm.tm_isdst = 0;
    EXPECT_EQ(DecodeCameraDate(0x00061205, 0x00142530), uint32_t(mktime(&tm)));
}

}  // namespace
}  // namespace lumora
