// Ordinary photos: the plain JPEG kind answers the standard EXIF camera model, serial number
// and capture date, and every thumbnail made from a JPEG is turned upright by its EXIF
// orientation, while the geometry and the image stay as stored.
#include <gtest/gtest.h>

#include "picture_ref.h"
#include "pictures/byte_stream.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_opener.h"
#include "pictures/standard_exif.h"
#include "platform/file_time.h"
#include "support/camera_jpeg.h"
#include "support/exif_jpeg.h"
#include "support/exif_patch.h"
#include "support/exiv2_jpeg.h"
#include "support/temp_dir.h"
#include "test_sinks.h"
#include "time_zone.h"

namespace lumora {
namespace {

using test::ExifTags;

// Central Europe's rules, so that a summer date shows the daylight-saving hour.
class CentralEurope : public testing::Test {
  protected:
    // Writes the bytes under the given name and opens them as a user would, through the opener. A
    // later call with the same name overwrites the file. The opener is released before the picture
    // is used, so the picture has to stand on its own. A failure leaves the pointer empty, which
    // the callers assert on.
    ComPtr<IPicture> Open(const std::string& name, const std::string& bytes) {
        auto path = dir_ / name;
        test::WriteFile(path, bytes);
        PictureOpener* opener = MakeObject<PictureOpener>();
        ComPtr<IPicture> picture;
        EXPECT_EQ(opener->OpenPicture(path.c_str(), picture.Out()), S_OK);
        opener->Release();
        return picture;
    }
    // In this notation a minus sign means east of Greenwich, so CET is UTC+1. Summer time runs
    // from the last Sunday in March to the last Sunday in October, ending at 03:00. EXIF dates
    // carry no zone here and are read as local time, so the expected seconds hold for this zone
    // alone.
    test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
    test::TempDir dir_;
};

TEST_F(CentralEurope, PlainJpegAnswersTheStandardCameraFields) {
    // The rows fix how the fields combine. The make is put before the model unless the model
    // already has it: "SONY" and "ILCE-7M3" give "Sony ILCE-7M3", while "Canon EOS R5" stays as it
    // is. A make without a model gives no name. Texts lose their trailing blanks but not a leading
    // one, so " BH123 " becomes " BH123".
    const struct {
        const char* what;
        // body wins over camera when both are there: "012345" and "999" give "012345". The second
        // row has no body number and falls back to "4711".
        const char *make, *model, *body, *camera, *date;  // the tags written ("" none)
        const char *expectModel, *expectSerial;
        // Seconds since 1970 in UTC. 14:25:30 is 12:25:30 UTC in June but 13:25:30 UTC in January,
        // so a fixed offset would fail one of the two rows. A date of zeros, or one written with
        // other separators and no seconds, gives 0.
        uint32_t expectDate;
    } kCases[] = {
        {"make in the model", "Canon", "Canon EOS R5", "012345", "999", "2023:06:15 14:25:30",
         "Canon EOS R5", "012345", 1686831930},
        {"make not in the model", "SONY", "ILCE-7M3", "", "4711", "2023:01:15 14:25:30",
         "Sony ILCE-7M3", "4711", 1673789130},
        {"the make's first word, in any case", "NIKON CORPORATION", "Nikon D850", "", "", "",
         "Nikon D850", "", 0},
        {"model alone, unknown date", "", "X100V", "", "", "0000:00:00 00:00:00", "X100V", "", 0},
        {"make alone names no model", "Apple", "", "", "", "2023-06-15 14:25", "", "", 0},
        {"padded texts", "", "E-M5  ", " BH123 ", "", "", "E-M5", " BH123", 0},
        {"no tags at all", "", "", "", "", "", "", "", 0},
    };
    for (const auto& c : kCases) {
        // Both byte orders, with the EXIF block placed first or after a JFIF block: every row is
        // checked in four layouts and must answer the same in each.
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
                ComPtr<IPicture> picture =
                    Open("photo.jpg", test::WithExif(test::PlainJpeg(60, 40), tags));
                ASSERT_TRUE(picture);
                EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), c.expectModel);
                EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetSerialNumber),
                          c.expectSerial);
                // Starts at 1 so that an expected 0 has to be written by GetDate.
                uint32_t date = 1;
                test::FileOf(picture.get())->GetDate(&date);
                EXPECT_EQ(date, c.expectDate);
                ImageDesc d;
                test::VectorSink sink;
                EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_OK) << "a plain JPEG's thumbnail";
                // The small picture is enlarged: a thumbnail 96 high keeps the shape of 60 x 40
                // with a width of 60 * 96 / 40 = 144.
                EXPECT_EQ(d.width, 144u);
            }
        }
    }
}

// Starts from one sound photo and breaks a single thing per row, so a field that goes missing can
// be traced to that damage. Whatever does not depend on the broken entry must still be answered.
TEST_F(CentralEurope, DamagedTagsAreLeftOutAndTheRestKept) {
    ExifTags tags;
    tags.make = "SONY";
    tags.model = "ILCE-7M3";
    tags.bodySerialNumber = "0815";
    tags.dateTimeOriginal = "2023:06:15 14:25:30";
    tags.orientation = 6;
    // Built once. Each row damages a copy of it, since the patch functions change the bytes in
    // place.
    const std::string sound = test::WithExif(test::PlainJpeg(60, 40), tags);
    using test::ExifDirectory;
    const struct {
        const char* what;
        // Takes no captures, so a lambda turns into this plain function pointer. The entry patches
        // pass tag, type, count and then value or offset; apart from the row without bytes, the
        // text counts include the closing zero, as in 5 for "0815".
        void (*damage)(std::string&);
        const char* model;
        const char* serial;
        uint32_t date;
    } kCases[] = {
        {"model outside the block",
         [](std::string& b) {
             // Tag 272 is the model. Its 9 bytes ("ILCE-7M3" and a zero) do not fit in the entry's
             // four, so the last value is an offset, here far past the end of the block. The make
             // is still readable, but alone it names no camera, so the model comes back empty.
             test::PatchExifEntry(b, ExifDirectory::Ifd0, 272, 2, 9, 0x7FFFFF00);
         },
         "", "0815", 1686831930},
        {"model of no bytes",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Ifd0, 272, 2, 0, 0); }, "",
         "0815", 1686831930},
        {"EXIF directory outside the block",
         [](std::string& b) {
             // Tag 34665 points to the EXIF directory, which holds the serial number and the date.
             // Both are lost with it, while make and model stand in the first directory and
             // survive.
             test::PatchExifEntry(b, ExifDirectory::Ifd0, 34665, 4, 1, 0x7FFFFF00);
         },
         "Sony ILCE-7M3", "", 0},
        {"serial number of type 0",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Exif, 42033, 0, 5, 0); },
         "Sony ILCE-7M3", "", 1686831930},
        {"date as a number",
         [](std::string& b) { test::PatchExifEntry(b, ExifDirectory::Exif, 36867, 4, 1, 7); },
         "Sony ILCE-7M3", "0815", 0},
        {"garbage after the directories",
         [](std::string& b) {
             // These are the links that follow a directory's last entry. One leads far outside the
             // block and the other to byte 3, inside the 8-byte TIFF header. The fields asked for
             // need neither link, so all of them must survive.
             test::PatchNextDirectory(b, ExifDirectory::Ifd0, 0x7FFFFFF0);
             test::PatchNextDirectory(b, ExifDirectory::Exif, 3);
         },
         "Sony ILCE-7M3", "0815", 1686831930},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sound;
        c.damage(bytes);
        ComPtr<IPicture> picture = Open("damaged.jpeg", bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), c.model);
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetSerialNumber), c.serial);
        uint32_t date = 1;
        test::FileOf(picture.get())->GetDate(&date);
        EXPECT_EQ(date, c.date);
        ImageDesc d;
        test::VectorSink sink;
        // Damage in the tags must not cost the picture itself: the image data is untouched and
        // still decodes.
        ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    }
}

// Photos tagged as the cameras write them, through Exiv2: the serial that only the maker
// note carries, the capture date, the orientation and the lens.
TEST_F(CentralEurope, MakerNotesGiveTheSerialNumberTheStandardTagsLack) {
    // The serial numbers come out without the "#" that some makers put in front: "#1120504235"
    // gives "1120504235". A standard BodySerialNumber wins over the maker note, so "012345" is
    // kept and "#999" ignored. The last row has no serial at all, and its maker is not repeated
    // although the model begins with it in capitals.
    const struct {
        const char* what;
        // Pairs of an Exiv2 key and a text. A prefix such as "bytes:" or "short:" gives the type
        // to store and is not part of the value, as the expected answers show.
        test::ExifValues tags;
        const char *model, *serial;
    } kCases[] = {
        {"Canon keeps a number",
         {{"Exif.Image.Make", "Canon"},
          {"Exif.Image.Model", "Canon EOS 40D"},
          {"Exif.Canon.SerialNumber", "#1120504235"}},
         "Canon EOS 40D",
         "1120504235"},
        {"Nikon",
         {{"Exif.Image.Make", "NIKON CORPORATION"},
          {"Exif.Image.Model", "NIKON D850"},
          {"Exif.Nikon3.SerialNumber", "3004711"}},
         "Nikon D850",
         "3004711"},
        {"Panasonic's internal serial is bytes",
         {{"Exif.Image.Make", "Panasonic"},
          {"Exif.Image.Model", "DC-GH5"},
          {"Exif.Panasonic.InternalSerialNumber", "bytes:WF7JA001234"}},
         "Panasonic DC-GH5",
         "WF7JA001234"},
        {"Fujifilm",
         {{"Exif.Image.Make", "FUJIFILM"},
          {"Exif.Image.Model", "X-T4"},
          {"Exif.Fujifilm.SerialNumber", "FF02B1234567"}},
         "Fujifilm X-T4",
         "FF02B1234567"},
        {"Olympus",
         {{"Exif.Image.Make", "OLYMPUS IMAGING CORP."},
          {"Exif.Image.Model", "E-M5"},
          {"Exif.Olympus.SerialNumber2", "BHP512345"}},
         "Olympus E-M5",
         "BHP512345"},
        {"Pentax",
         {{"Exif.Image.Make", "PENTAX Corporation"},
          {"Exif.Image.Model", "PENTAX K-5"},
          {"Exif.Pentax.SerialNumber", "#4123456"}},
         "Pentax K-5",
         "4123456"},
        {"BodySerialNumber before the maker note",
         {{"Exif.Image.Make", "Canon"},
          {"Exif.Image.Model", "Canon EOS R5"},
          {"Exif.Photo.BodySerialNumber", "012345"},
          {"Exif.Canon.SerialNumber", "#999"}},
         "Canon EOS R5",
         "012345"},
        {"the maker said once",
         {{"Exif.Image.Make", "EASTMAN KODAK COMPANY"},
          {"Exif.Image.Model", "KODAK CX7530 ZOOM DIGITAL CAMERA"}},
         "Kodak CX7530 ZOOM DIGITAL CAMERA",
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is const and each row needs the capture date added to its own
        // tags.
        test::ExifValues tags = c.tags;
        tags.push_back({"Exif.Photo.DateTimeOriginal", "2023:06:15 14:25:30"});
        ComPtr<IPicture> picture =
            Open("photo.jpg", test::WithExiv2Tags(test::PlainJpeg(60, 40), tags));
        ASSERT_TRUE(picture);
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), c.model);
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetSerialNumber), c.serial);
        uint32_t date = 0;
        test::FileOf(picture.get())->GetDate(&date);
        // 14:25:30 in summer time is 12:25:30 UTC. It must be found beside each maker note.
        EXPECT_EQ(date, 1686831930u);
    }
}

// Reads the tags straight from a stream, without opener or picture. It needs no fixture, since no
// date is compared and the time zone plays no part.
TEST(StandardExif, OrientationAndLensOfAPhoto) {
    const struct {
        const char* what;
        test::ExifValues tags;
        // 1 means upright and is also the answer for a photo without the tag, so callers need not
        // treat a missing orientation as a case of its own.
        uint32_t orientation;
        const char* lens;
    } kCases[] = {
        {"turned, lens model",
         {{"Exif.Image.Make", "SONY"},
          {"Exif.Image.Orientation", "short:6"},
          {"Exif.Photo.LensModel", "FE 24-70mm F2.8 GM"}},
         6,
         "FE 24-70mm F2.8 GM"},
        {"upright, no lens",
         {{"Exif.Image.Make", "Apple"}, {"Exif.Image.Orientation", "short:1"}},
         1,
         ""},
        {"no orientation", {{"Exif.Image.Model", "X100V"}}, 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = test::WithExiv2Tags(test::PlainJpeg(60, 40), c.tags);
        // bytes is declared before the stream and so outlives it, which matters if the stream
        // reads the memory in place.
        auto in = ByteStream::FromMemory(bytes.data(), bytes.size());
        StandardExif exif;
        // True even for the last row, whose single tag is the model: neither orientation nor lens
        // is needed for a successful read.
        ASSERT_TRUE(ReadStandardExif(*in, exif));
        EXPECT_EQ(exif.orientation, c.orientation);
        EXPECT_EQ(exif.lens, c.lens);
    }
}

TEST(StandardExif, MakersAsPhotographersName) {
    // Makers listed here under a long or capitalised name get their short one. A name without such
    // a form keeps all its words and loses the blanks around it: "Acme Optical Works " drops just
    // the last blank, and "  Hasselblad " is trimmed on both sides, unlike the serial numbers
    // above.
    const struct {
        const char *make, *name;
    } kCases[] = {
        {"EASTMAN KODAK COMPANY", "Kodak"},
        {"NIKON CORPORATION", "Nikon"},
        {"OLYMPUS IMAGING CORP.", "Olympus"},
        {"SONY", "Sony"},
        {"FUJIFILM", "Fujifilm"},
        {"PENTAX Corporation", "Pentax"},
        {"Canon", "Canon"},
        {"  Hasselblad ", "Hasselblad"},
        {"Acme Optical Works ", "Acme Optical Works"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.make);
        EXPECT_EQ(MakerName(c.make), c.name);
    }
}

// The colours of the four quadrants a thumbnail shows, top left, top right, bottom left,
// bottom right, for a stored picture of red | green over blue | white.
enum Colour { R, G, B, W };
// Orientation 6 as an example: the stored picture is turned a quarter clockwise to stand upright.
// Blue moves from bottom left to top left, red to top right, white to bottom left and green to
// bottom right, which gives B, R, W, G. The values 0 and 9 lie outside the valid range of 1 to 8
// and leave the picture as stored.
constexpr struct {
    int orientation;
    // In reading order, so index q is column q % 2 and row q / 2.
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

// Takes one pixel in the DIB's byte order, blue first. JPEG does not keep colours exactly, so wide
// ranges are tested instead of single values: blue 20, green 30, red 230 counts as R. The gap
// between the low and high limits keeps a grey or mixed pixel from passing for one of the four
// colours.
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
    // Other than the plain kind, which answers 0 without a capture date, the generic kind falls
    // back on the file's time. A date of zeros counts as none and takes the same way, while the
    // camera is still answered.
    const struct {
        const char* what;
        const char *make, *model, *date;
        const char* expectModel;
        uint32_t expectDate;  // 0: the file's creation time
    } kCases[] = {
        {"date and camera", "SONY", "ILCE-7M3", "2023:06:15 14:25:30", "Sony ILCE-7M3", 1686831930},
        {"camera without a date", "", "X100V", "", "X100V", 0},
        {"a date that is none", "", "X100V", "0000:00:00 00:00:00", "X100V", 0},
        {"no tags at all", "", "", "", "", 0},
    };
    ComPtr<IPictureFormat> format;
    // Takes over the reference the factory returned. One format object serves all rows, so nothing
    // of an earlier photo may show in a later one.
    format.Attach(NewGenericFormat());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ExifTags tags;
        tags.make = c.make;
        tags.model = c.model;
        tags.dateTimeOriginal = c.date;
        const auto path = dir_ / "copied.jpg";
        test::WriteFile(path, test::WithExif(test::PlainJpeg(60, 40), tags));
        ComPtr<IPicture> picture;
        ASSERT_EQ(format->OpenFile(path.c_str(), picture.Out()), S_OK);
        uint32_t date = 1;
        test::FileOf(picture.get())->GetDate(&date);
        // Read from the very file just opened, because the fallback time is not known beforehand.
        // Where the system gives no creation time, the ASSERT stops the test instead of comparing
        // with nothing.
        auto created = GetFileCreationTime(path.string());
        ASSERT_TRUE(created);
        EXPECT_EQ(date, c.expectDate ? c.expectDate : uint32_t(created->seconds));
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), c.expectModel);
        ImageDesc d;
        test::VectorSink sink;
        EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        // Asked a second time because making the thumbnail loads the picture, and the camera read
        // at opening must not be lost by it.
        EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), c.expectModel)
            << "the thumbnail's load keeps the camera";
    }
}

// Runs each orientation through both JPEG-capable kinds. The thumbnail is made first, and geometry
// and image are asked of the same picture afterwards, so a turn that leaked into the picture's own
// state would show.
TEST(Orientation, ThumbnailsOfJpegsAreTurnedUprightWhileTheImageStaysStored) {
    test::TempDir dir;
    // Each quadrant is 96 x 64 pixels. The sides differ, so a swap of width and height can be seen
    // in the size as well as in the colours.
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
            ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(make());
            ComPtr<IPicture> picture;
            ASSERT_EQ(format->OpenFile(path.c_str(), picture.Out()), S_OK);

            ImageDesc d;
            test::VectorSink thumb;
            ASSERT_EQ(picture->GetThumbnail(&d, &thumb), S_OK);
            // Orientations 5 to 8 swap the sides: 192 x 128 becomes 128 x 192, and at a height of
            // 96 the width is 128 * 96 / 192 = 64. The others keep 192 * 96 / 128 = 144.
            const bool quarter = o.orientation >= 5 && o.orientation <= 8;
            EXPECT_EQ(d.width, quarter ? 64u : 144u);
            EXPECT_EQ(d.height, 96u);
            // Quadrant centres, the top row of the picture being the last row of the DIB.
            const uint32_t qx[2] = {d.width / 4, d.width * 3 / 4},
                           qy[2] = {d.height / 4, d.height * 3 / 4};
            for (int q = 0; q < 4; ++q) {
                // Rows count from the bottom, so the row is mirrored. In a thumbnail of 144 x 96,
                // q = 1 is the top right: column 108, and row 24 from the top is row 95 - 24 = 71.
                // Sampling the centres keeps away from the borders, where the colours blend.
                const uint8_t* px = thumb.At(qx[q % 2], d.height - 1 - qy[q / 2]);
                EXPECT_EQ(Classify(px), o.shown[q]) << "quadrant " << q;
            }

            uint32_t g[3] = {};
            // The stored size is expected for the quarter turns too, although their thumbnails
            // stand upright.
            picture->GetGeometry(g);
            EXPECT_EQ(g[0], 192u);
            EXPECT_EQ(g[1], 128u);
            test::VectorSink image;
            // Reuses d, so the width checked below is the image's and no longer the thumbnail's.
            ASSERT_EQ(picture->GetImage(&d, &image), S_OK);
            EXPECT_EQ(d.width, 192u);
            // Row 30 from the top, counted from the bottom of 128 rows. Column 40 is left of 96
            // and row 30 above 64, so this is the red quadrant.
            EXPECT_EQ(Classify(image.At(40, 127 - 30)), R) << "stored top left";
            // Row 30 from the bottom is row 97 from the top, below the border at 64, and column
            // 150 is right of 96.
            EXPECT_EQ(Classify(image.At(150, 30)), W) << "stored bottom right";
        }
    }
}

}  // namespace
}  // namespace lumora
