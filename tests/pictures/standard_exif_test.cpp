// Ordinary photos: the plain JPEG kind answers the standard EXIF camera model, serial number
// and capture date, and every thumbnail made from a JPEG is turned upright by its EXIF
// orientation, while the geometry and the image stay as stored.
#include <gtest/gtest.h>

#include "picture_ref.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_opener.h"
#include "platform/file_time.h"
#include "support/camera_jpeg.h"
#include "support/exif_jpeg.h"
#include "support/exif_patch.h"
#include "support/temp_dir.h"
#include "test_sinks.h"
#include "time_zone.h"

namespace lumora {
namespace {

using test::ExifTags;
using test::Ref;

// Central Europe's rules, so that a summer date shows the daylight-saving hour.
class CentralEurope : public testing::Test {
  protected:
    Ref<IPicture> Open(const std::string& name, const std::string& bytes) {
        auto path = dir_ / name;
        test::WriteFile(path, bytes);
        PictureOpener* opener = MakeObject<PictureOpener>();
        Ref<IPicture> picture;
        EXPECT_EQ(opener->OpenPicture(path.c_str(), picture.out()), S_OK);
        opener->Release();
        return picture;
    }
    test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
    test::TempDir dir_;
};

TEST_F(CentralEurope, PlainJpegAnswersTheStandardCameraFields) {
    const struct {
        const char* what;
        const char *make, *model, *body, *camera, *date;  // the tags written ("" none)
        const char *expectModel, *expectSerial;
        uint32_t expectDate;
    } kCases[] = {
        {"make in the model", "Canon", "Canon EOS R5", "012345", "999", "2023:06:15 14:25:30",
         "Canon EOS R5", "012345", 1686831930},
        {"make not in the model", "SONY", "ILCE-7M3", "", "4711", "2023:01:15 14:25:30",
         "SONY ILCE-7M3", "4711", 1673789130},
        {"the make's first word, in any case", "NIKON CORPORATION", "Nikon D850", "", "", "",
         "Nikon D850", "", 0},
        {"model alone, unknown date", "", "X100V", "", "", "0000:00:00 00:00:00", "X100V", "", 0},
        {"make alone names no model", "Apple", "", "", "", "2023-06-15 14:25", "", "", 0},
        {"padded texts", "", "E-M5  ", " BH123 ", "", "", "E-M5", " BH123", 0},
        {"no tags at all", "", "", "", "", "", "", "", 0},
    };
    for (const auto& c : kCases) {
        for (bool big : {false, true}) {
            for (bool afterJfif : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << (big ? ", big-endian" : "")
                                                << (afterJfif ? ", after JFIF" : ""));
                ExifTags tags;
                tags.make = c.make;
                tags.model = c.model;
                tags.bodySerialNumber = c.body;
                tags.cameraSerialNumber = c.camera;
                tags.dateTimeOriginal = c.date;
                tags.bigEndian = big;
                tags.afterJfif = afterJfif;
                Ref<IPicture> picture =
                    Open("photo.jpg", test::WithExif(test::PlainJpeg(60, 40), tags));
                ASSERT_TRUE(picture);
                EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetModel), c.expectModel);
                EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetSerialNumber), c.expectSerial);
                uint32_t date = 1;
                test::FileOf(picture.p)->GetDate(&date);
                EXPECT_EQ(date, c.expectDate);
                ImageDesc d;
                test::VectorSink sink;
                EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_OK) << "a plain JPEG's thumbnail";
                EXPECT_EQ(d.width, 144u);
            }
        }
    }
}

TEST_F(CentralEurope, DamagedTagsAreLeftOutAndTheRestKept) {
    ExifTags tags;
    tags.make = "SONY";
    tags.model = "ILCE-7M3";
    tags.bodySerialNumber = "0815";
    tags.dateTimeOriginal = "2023:06:15 14:25:30";
    tags.orientation = 6;
    const std::string sound = test::WithExif(test::PlainJpeg(60, 40), tags);
    using test::ExifDirectory;
    const struct {
        const char* what;
        void (*damage)(std::string&);
        const char* model;
        const char* serial;
        uint32_t date;
    } kCases[] = {
        {"model outside the block",
         [](std::string& b) {
             test::PatchExifEntry(b, ExifDirectory::Ifd0, 272, 2, 9, 0x7FFFFF00);
         },
         "", "0815", 1686831930},
        {"model of no bytes",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Ifd0, 272, 2, 0, 0); }, "",
         "0815", 1686831930},
        {"EXIF directory outside the block",
         [](std::string& b) {
             test::PatchExifEntry(b, ExifDirectory::Ifd0, 34665, 4, 1, 0x7FFFFF00);
         },
         "SONY ILCE-7M3", "", 0},
        {"serial number of type 0",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Exif, 42033, 0, 5, 0); },
         "SONY ILCE-7M3", "", 1686831930},
        {"date as a number",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Exif, 36867, 4, 1, 7); },
         "SONY ILCE-7M3", "0815", 0},
        {"garbage after the directories",
         [](std::string& b) {
             test::PatchNextDirectory(b, ExifDirectory::Ifd0, 0x7FFFFFF0);
             test::PatchNextDirectory(b, ExifDirectory::Exif, 3);
         },
         "SONY ILCE-7M3", "0815", 1686831930},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sound;
        c.damage(bytes);
        Ref<IPicture> picture = Open("damaged.jpeg", bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetModel), c.model);
        EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetSerialNumber), c.serial);
        uint32_t date = 1;
        test::FileOf(picture.p)->GetDate(&date);
        EXPECT_EQ(date, c.date);
        ImageDesc d;
        test::VectorSink sink;
        ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    }
}

// The colours of the four quadrants a thumbnail shows, top left, top right, bottom left,
// bottom right, for a stored picture of red | green over blue | white.
enum Colour { R, G, B, W };
constexpr struct {
    int orientation;
    Colour shown[4];
} kOrientations[] = {
    {0, {R, G, B, W}},                     // no tag
    {1, {R, G, B, W}}, {2, {G, R, W, B}},  // mirrored left to right
    {3, {W, B, G, R}},                     // turned half round
    {4, {B, W, R, G}},                     // mirrored top to bottom
    {5, {R, B, G, W}},                     // mirrored along the main diagonal
    {6, {B, R, W, G}},                     // stored turned a quarter anticlockwise
    {7, {W, G, B, R}},                     // mirrored along the other diagonal
    {8, {G, W, R, B}},                     // stored turned a quarter clockwise
    {9, {R, G, B, W}},                     // not an orientation: as stored
};

Colour Classify(const uint8_t* bgr) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    if (r > 180 && g > 180 && b > 180)
        return W;
    if (r > 150 && g < 90 && b < 90)
        return R;
    if (g > 140 && r < 90 && b < 90)
        return G;
    if (b > 150 && r < 90 && g < 90)
        return B;
    return Colour(-1);
}

// The browser opens ordinary photos with the generic kind: its rows show when a photo was
// taken and with which camera, and fall back on the file's time without a capture date.
TEST_F(CentralEurope, GenericKindTakesTheCaptureDateAndCameraOfAJpeg) {
    const struct {
        const char* what;
        const char *make, *model, *date;
        const char* expectModel;
        uint32_t expectDate;  // 0: the file's creation time
    } kCases[] = {
        {"date and camera", "SONY", "ILCE-7M3", "2023:06:15 14:25:30", "SONY ILCE-7M3", 1686831930},
        {"camera without a date", "", "X100V", "", "X100V", 0},
        {"a date that is none", "", "X100V", "0000:00:00 00:00:00", "X100V", 0},
        {"no tags at all", "", "", "", "", 0},
    };
    Ref<IPictureFormat> format(NewGenericFormat());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ExifTags tags;
        tags.make = c.make;
        tags.model = c.model;
        tags.dateTimeOriginal = c.date;
        const auto path = dir_ / "copied.jpg";
        test::WriteFile(path, test::WithExif(test::PlainJpeg(60, 40), tags));
        Ref<IPicture> picture;
        ASSERT_EQ(format->OpenFile(path.c_str(), picture.out()), S_OK);
        uint32_t date = 1;
        test::FileOf(picture.p)->GetDate(&date);
        auto created = GetFileCreationTime(path.string());
        ASSERT_TRUE(created);
        EXPECT_EQ(date, c.expectDate ? c.expectDate : uint32_t(created->seconds));
        EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetModel), c.expectModel);
        ImageDesc d;
        test::VectorSink sink;
        EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        EXPECT_EQ(test::Text(picture.p, &IPictureFile::GetModel), c.expectModel)
            << "the thumbnail's load keeps the camera";
    }
}

TEST(Orientation, ThumbnailsOfJpegsAreTurnedUprightWhileTheImageStaysStored) {
    test::TempDir dir;
    const std::string quadrants = test::QuadrantJpeg(192, 128);
    for (const auto& o : kOrientations) {
        for (auto make : {NewPlainJpegFormat, NewGenericFormat}) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << o.orientation
                         << (make == static_cast<IPictureFormat* (*)()>(NewGenericFormat)
                                 ? " generic"
                                 : " plain"));
            ExifTags tags;
            tags.orientation = o.orientation;
            auto path = dir / "turned.jpg";
            test::WriteFile(path, test::WithExif(quadrants, tags));
            Ref<IPictureFormat> format(make());
            Ref<IPicture> picture;
            ASSERT_EQ(format->OpenFile(path.c_str(), picture.out()), S_OK);

            ImageDesc d;
            test::VectorSink thumb;
            ASSERT_EQ(picture->GetThumbnail(&d, &thumb), S_OK);
            const bool quarter = o.orientation >= 5 && o.orientation <= 8;
            EXPECT_EQ(d.width, quarter ? 64u : 144u);
            EXPECT_EQ(d.height, 96u);
            // Quadrant centres, the top row of the picture being the last row of the DIB.
            const uint32_t qx[2] = {d.width / 4, d.width * 3 / 4},
                           qy[2] = {d.height / 4, d.height * 3 / 4};
            for (int q = 0; q < 4; ++q) {
                const uint8_t* px = thumb.At(qx[q % 2], d.height - 1 - qy[q / 2]);
                EXPECT_EQ(Classify(px), o.shown[q]) << "quadrant " << q;
            }

            uint32_t g[3] = {};
            picture->GetGeometry(g);
            EXPECT_EQ(g[0], 192u);
            EXPECT_EQ(g[1], 128u);
            test::VectorSink image;
            ASSERT_EQ(picture->GetImage(&d, &image), S_OK);
            EXPECT_EQ(d.width, 192u);
            EXPECT_EQ(Classify(image.At(40, 127 - 30)), R) << "stored top left";
            EXPECT_EQ(Classify(image.At(150, 30)), W) << "stored bottom right";
        }
    }
}

}  // namespace
}  // namespace lumora
