/*
 * Tests the general picture kind, which opens files in several image formats, through files
 * written to a temporary directory. Opening reads no pixels: the geometry stays zero and the
 * thumbnail unloaded until GetThumbnail or GetImage decodes the file, so the order of calls in the
 * tests matters. Pixels arrive in the sink bottom row first and blue-green-red, the reverse of the
 * top-down red-green-blue images the tests write. The later tests cover what a picture knows about
 * its file: date, names, flags and raw bytes.
 */
#include "pictures/generic_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brx/image.h"
#include "picture_ref.h"
#include "pictures/picture_formats.h"
#include "platform/file_time.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "test_sinks.h"

namespace lumora {
namespace {

using test::TempDir;
using test::VectorSink;

// A w x h PNG whose left half is pure red and right half pure blue, top to bottom.
void WritePng(const std::string& path, int w, int h, int channels = 3) {
    brx::Snap snap(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = snap.row(y) + x * channels;
            // The integer division makes the left half empty for a width of 1, so such a picture
            // is entirely blue. The layout check below therefore skips pictures narrower than 4.
            bool left = x < w / 2;
            // With one channel the left half is white and the right half black, so the red byte at
            // the left is 255 for each channel count.
            if (channels == 1) {
                p[0] = left ? 255 : 0;
            } else {
                p[0] = left ? 255 : 0;
                p[1] = 0;
                p[2] = left ? 0 : 255;
                if (channels == 4)
                    p[3] = 128;
            }
        }
    brx::write_png_snap(path.c_str(), snap);
}

// The result of OpenFile is dropped; a file that does not open shows as a null picture, which the
// callers test for.
ComPtr<IPicture> OpenGeneric(const std::string& path) {
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewGenericFormat());
    ComPtr<IPicture> picture;
    format->OpenFile(path.c_str(), picture.Out());
    return picture;
}

TEST(GenericPicture, ThumbnailSizesAndLayout) {
    // The thumbnail is 96 high and the width follows the shape of the picture: 300 x 96 / 200 =
    // 144 and 200 x 96 / 300 = 64. For 1 x 500 the quotient is below 1 and the width is held at 1.
    constexpr struct {
        int w, h;
        uint32_t tw;
    } kCases[] = {{300, 200, 144}, {200, 300, 64}, {96, 96, 96}, {1, 500, 1}};
    TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::string path = (dir / "g.png").string();
        WritePng(path, c.w, c.h);
        ComPtr<IPicture> picture = OpenGeneric(path);
        ASSERT_TRUE(picture);
        // Two null arguments ask whether a thumbnail is loaded without loading one: S_FALSE here,
        // and S_OK at the end of the loop, after the real call.
        EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_FALSE);
        ImageDesc d;
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        EXPECT_EQ(d.width, c.tw);
        EXPECT_EQ(d.height, 96u);
        EXPECT_EQ(d.stride, DibStride(c.tw));
        if (c.w >= 4) {
            // Left is red: blue-green-red bytes (0, 0, 255) at the left of every row.
            const uint8_t* left = sink.At(0, 0);
            EXPECT_EQ(left[0], 0);
            EXPECT_EQ(left[2], 255);
            const uint8_t* right = sink.At(d.width - 1, 95);
            EXPECT_EQ(right[0], 255);
            EXPECT_EQ(right[2], 0);
        }
        EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK);
    }
}

// A large JPEG's thumbnail comes from a reduced decode; the geometry is still the picture's.
TEST(GenericPicture, LargeJpegThumbnailAndGeometry) {
    TempDir dir;
    std::string path = (dir / "big.jpg").string();
    test::WriteFile(path, test::MakeJpeg({3000, 2000, test::Pattern::Solid, {40, 120, 220}}));
    ComPtr<IPicture> picture = OpenGeneric(path);
    ASSERT_TRUE(picture);
    ImageDesc d;
    VectorSink sink;
    ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
    EXPECT_EQ(d.width, 144u);
    EXPECT_EQ(d.height, 96u);
    // The two opposite corners and one pixel inside; in a picture of one colour they must agree,
    // whatever the reduced decode and the scaling do at the edges.
    for (auto [x, row] : {std::pair{0u, 0u}, {143u, 95u}, {70u, 40u}}) {
        const uint8_t* p = sink.At(x, row);
        // The source colour is red 40, green 120, blue 220, so blue comes first here. JPEG is
        // lossy, hence the margin of 4.
        EXPECT_NEAR(p[0], 220, 4);
        EXPECT_NEAR(p[1], 120, 4);
        EXPECT_NEAR(p[2], 40, 4);
    }
    uint32_t g[3] = {};
    picture->GetGeometry(g);
    EXPECT_EQ(g[0], 3000u);
    EXPECT_EQ(g[1], 2000u);
    EXPECT_EQ(g[2], 3u);
}

TEST(GenericPicture, EveryFormatOfTheImageReader) {
    // A 60 x 40 checker of two colours in each file format the scan lists; the thumbnail's
    // corner pixels must show the pattern's colours, upright and blue-green-red.
    test::ImageSpec spec;
    spec.width = 60;
    spec.height = 40;
    spec.pattern = test::Pattern::Checker;
    // Scaled by 2.4 to 144 x 96, a cell of 30 covers 72 columns and 72 rows, which leaves 24 rows
    // for the lower row of cells. The points (2, 93) and (2, 2) used below thus lie inside the
    // upper and the lower left cell, clear of the cell borders.
    spec.cell = 30;
    const struct {
        const char* name;
        std::string bytes;
    } kFiles[] = {
        {"c.bmp", test::MakeBmp(spec)},   {"c.tga", test::MakeTga(spec)},
        {"c.png", test::MakePng(spec)},   {"c.tif", test::MakeTiff(spec)},
        {"c.jpeg", test::MakeJpeg(spec)},
    };
    TempDir dir;
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        test::WriteFile(dir / f.name, f.bytes);
        ComPtr<IPicture> picture = OpenGeneric((dir / f.name).string());
        ASSERT_TRUE(picture);
        ImageDesc d;
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        EXPECT_EQ(d.width, 144u);
        // Top-left cell is `solid`; the bottom-left one (row 0 of the result) `other`.
        const uint8_t* topLeft = sink.At(2, 93);
        const uint8_t* bottomLeft = sink.At(2, 2);
        // One margin serves all five formats; it has to be wide enough for JPEG, which blurs
        // colours.
        EXPECT_NEAR(topLeft[2], spec.solid.r, 12);
        EXPECT_NEAR(topLeft[0], spec.solid.b, 12);
        EXPECT_NEAR(bottomLeft[2], spec.other.r, 12);
        EXPECT_NEAR(bottomLeft[0], spec.other.b, 12);
        uint32_t g[3];
        picture->GetGeometry(g);
        EXPECT_EQ(g[0], 60u);
        EXPECT_EQ(g[1], 40u);
    }
}

TEST(GenericPicture, ImagesWithoutThreeChannelsAreConverted) {
    TempDir dir;
    for (int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        std::string path = (dir / "c.png").string();
        WritePng(path, 40, 20, channels);
        ComPtr<IPicture> picture = OpenGeneric(path);
        ASSERT_TRUE(picture);
        ImageDesc d;
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        // Both files must give full red here. For four channels this also shows that the alpha of
        // 128 does not darken the colour: blending onto black would leave about half.
        EXPECT_EQ(sink.At(0, 0)[2], 255);
    }
}

TEST(GenericPicture, GetImageFillsGeometryWithoutSinkAndFlipsRows) {
    TempDir dir;
    std::string path = (dir / "i.png").string();
    // Red encodes the row and green the column, so a flipped, shifted or swapped result shows in
    // the numbers.
    brx::Snap snap(5, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = snap.row(y) + x * 3;
            p[0] = uint8_t(10 * y);  // red
            p[1] = uint8_t(x);
            p[2] = 200;  // blue
        }
    brx::write_png_snap(path.c_str(), snap);
    ComPtr<IPicture> picture = OpenGeneric(path);
    ASSERT_TRUE(picture);
    // The nines show that GetGeometry writes zeros before a decode rather than leaving the array
    // as it was.
    uint32_t g[3] = {9, 9, 9};
    picture->GetGeometry(g);
    EXPECT_EQ(g[0], 0u) << "not decoded at open";

    ImageDesc d;
    // The description is filled in even though the call fails for want of a sink, so a caller can
    // learn the size this way but must not take the error for an undecodable file.
    EXPECT_EQ(picture->GetImage(&d, nullptr), E_UNEXPECTED);
    EXPECT_EQ(d.width, 5u);
    EXPECT_EQ(d.height, 3u);
    // 5 pixels of 3 bytes are 15 bytes, padded to the next multiple of 4.
    EXPECT_EQ(d.stride, 16u);
    VectorSink sink;
    ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    // Bottom row first (red 20), blue-green-red.
    EXPECT_EQ(sink.At(4, 0)[0], 200);
    // Row 0 of the result is row 2 of the source, so red is 10 x 2 = 20, and green is the column,
    // 4.
    EXPECT_EQ(sink.At(4, 0)[1], 4);
    EXPECT_EQ(sink.At(4, 0)[2], 20);
    // Row 2 of the result is the top row of the source, where red is 10 x 0 = 0.
    EXPECT_EQ(sink.At(0, 2)[2], 0);
    EXPECT_EQ(picture->GetImage16(&d, &sink, nullptr, nullptr), E_NOTIMPL);
}

// A thumbnail load lets the decoded image go (a browsed folder must not keep every picture
// decoded); GetImage decodes again, and from then on keeps what it decoded.
TEST(GenericPicture, OnlyGetImageKeepsTheDecodedImage) {
    TempDir dir;
    std::string path = (dir / "k.png").string();
    WritePng(path, 30, 20);
    ComPtr<IPicture> picture = OpenGeneric(path);
    ASSERT_TRUE(picture);
    ImageDesc d;
    VectorSink thumb;
    // The thumbnail comes first on purpose: the GetImage after it must read the file again, so the
    // file has to exist until then.
    ASSERT_EQ(picture->GetThumbnail(&d, &thumb), S_OK);

    VectorSink first;
    ASSERT_EQ(picture->GetImage(&d, &first), S_OK);
    EXPECT_EQ(d.width, 30u);
    EXPECT_EQ(first.At(0, 0)[2], 255) << "left half red, blue-green-red order";

    // Held now: the file may go.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    VectorSink second;
    // Success with the file gone shows that the pixels came from memory; comparing them with the
    // first result shows they are the same ones.
    ASSERT_EQ(picture->GetImage(&d, &second), S_OK);
    EXPECT_EQ(second.pixels, first.pixels);

    // A fresh picture whose file went after its thumbnail load has nothing to hand over.
    WritePng(path, 30, 20);
    // A new object is needed because the first one now holds its decoded image and would answer
    // without the file.
    ComPtr<IPicture> other = OpenGeneric(path);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->GetThumbnail(&d, &thumb), S_OK);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A file that has gone gives E_UNEXPECTED, where one that is present but cannot be decoded
    // gives E_FAIL, as in the next test.
    EXPECT_EQ(other->GetImage(&d, &second), E_UNEXPECTED);
}

TEST(GenericPicture, UndecodableFileOpensButHasNoImage) {
    TempDir dir;
    std::string path = (dir / "x.tif").string();
    test::WriteFile(path, "not an image");
    // The content is not looked at on opening, so plain text under an image name still gives a
    // picture; the failure comes with the first decode.
    ComPtr<IPicture> picture = OpenGeneric(path);
    ASSERT_TRUE(picture);
    ImageDesc d;
    VectorSink sink;
    EXPECT_EQ(picture->GetThumbnail(&d, &sink), E_FAIL);
    EXPECT_EQ(picture->GetImage(&d, &sink), E_FAIL);
    uint32_t g[3] = {9, 9, 9};
    picture->GetGeometry(g);
    EXPECT_EQ(g[0] + g[1] + g[2], 0u);
    // Opening does need the file to exist: a missing one gives no picture.
    EXPECT_FALSE(OpenGeneric((dir / "absent.png").string()));
}

TEST(GenericPicture, DateIsTheCreationTime) {
    TempDir dir;
    std::string path = (dir / "d.png").string();
    WritePng(path, 8, 8);
    // Move the modification time far away: the date must not follow it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time to
    // 1000000000 seconds.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto created = GetFileCreationTime(path);
    ASSERT_TRUE(created);
    ComPtr<IPicture> picture = OpenGeneric(path);
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    uint32_t date = 0;
    ASSERT_EQ(file->GetDate(&date), S_OK);
    EXPECT_EQ(date, uint32_t(created->seconds));
    // Without the birth flag the test asks only that the picture agrees with GetFileCreationTime,
    // and makes no claim about the modification time.
    if (created->birth) {
        EXPECT_NE(date, 1000000000u);
    }
    EXPECT_EQ(file->GetDate(nullptr), E_POINTER);
}

TEST(PictureFile, FlagsAndNames) {
    TempDir dir;
    std::string path = (dir / "flags.png").string();
    WritePng(path, 4, 4);
    ComPtr<IPicture> picture = OpenGeneric(path);
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    // A new picture starts with flag 3 set and flags 1 and 2 clear.
    EXPECT_EQ(file->IsFlag3(), S_OK);
    EXPECT_EQ(file->IsFlag2(), S_FALSE);
    EXPECT_EQ(file->IsFlag1(), S_FALSE);
    // The setters answer with the new state, not with success or failure: S_FALSE means the flag
    // is now clear, S_OK that it is now set.
    EXPECT_EQ(file->SetFlag3(false), S_FALSE);
    EXPECT_EQ(file->IsFlag3(), S_FALSE);
    EXPECT_EQ(file->SetFlag1(true), S_OK);
    EXPECT_EQ(file->IsFlag1(), S_OK);
    EXPECT_EQ(file->SetFlag2(true), S_OK);
    EXPECT_EQ(file->SetFlag2(false), S_FALSE);

    EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetPath), path);
    EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetName), "flags.png");
    EXPECT_EQ(test::Text(picture.get(), &IPictureFile::GetModel), "");
    // The four text getters have the same signature, so one loop over member pointers checks that
    // each refuses a null sink.
    for (auto get : {&IPictureFile::GetPath, &IPictureFile::GetName, &IPictureFile::GetSerialNumber,
                     &IPictureFile::GetModel})
        EXPECT_EQ((file.get()->*get)(nullptr), E_POINTER);
    uint32_t g[3];
    EXPECT_EQ(picture->GetGeometry(nullptr), E_POINTER);
    EXPECT_EQ(picture->GetGeometry(g), S_OK);

    // Both views belong to one object with one identity.
    ComPtr<IUnknown> a, b;
    picture->QueryInterface(IUnknown::IID, reinterpret_cast<void**>(a.Out()));
    file->QueryInterface(IUnknown::IID, reinterpret_cast<void**>(b.Out()));
    EXPECT_EQ(a.get(), b.get());
    void* none = nullptr;
    EXPECT_EQ(picture->QueryInterface(IWhiteBalanceSetting::IID, &none), E_NOINTERFACE);
    EXPECT_EQ(picture->QueryInterface(IExposureInfo::IID, &none), E_NOINTERFACE);
}

TEST(PictureFile, FileBytesAreReadOnceWithinTheLimit) {
    TempDir dir;
    std::string path = (dir / "bytes.png").string();
    WritePng(path, 4, 4);
    // Taken before the file is overwritten below, as the value the first read must match.
    std::string original = test::ReadFile(path);
    ComPtr<IPicture> picture = OpenGeneric(path);
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    EXPECT_EQ(file->GetFileBytes(nullptr), E_POINTER);
    ComPtr<IByteBuffer> first;
    ASSERT_EQ(file->GetFileBytes(first.Out()), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first->GetData()), first->GetSize()), original);
    // Overwriting the file separates the two possible sources: a second read of the disk would
    // give "changed" in another buffer.
    test::WriteFile(path, "changed");
    ComPtr<IByteBuffer> second;
    ASSERT_EQ(file->GetFileBytes(second.Out()), S_OK);
    EXPECT_EQ(second.get(), first.get()) << "kept from the first read";

    // An empty file and one at the size limit are never read.
    std::string empty = (dir / "empty.tga").string();
    test::WriteFile(empty, "");
    std::string big = (dir / "big.bmp").string();
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file to 100000000 bytes without writing them, so the limit can be tested
        // without producing that much data.
        ASSERT_EQ(ftruncate(fd, 100000000), 0);
        ::close(fd);
    }
    for (const std::string& p : {empty, big}) {
        SCOPED_TRACE(p);
        ComPtr<IPicture> pic = OpenGeneric(p);
        // Both files open all the same; the size matters when the bytes are asked for.
        ASSERT_TRUE(pic);
        ComPtr<IPictureFile> f = test::FileOf(pic.get());
        ComPtr<IByteBuffer> none;
        // S_FALSE counts as a success code in COM, so a caller that tests only for failure must
        // also check the pointer, which stays null.
        EXPECT_EQ(f->GetFileBytes(none.Out()), S_FALSE);
        EXPECT_FALSE(none);
    }
}

// The general kind gives ".*" as its extension, opens from a path but not from memory, and leaves
// the picture pointer null when it refuses.
TEST(GenericFormat, Answers) {
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewGenericFormat());
    brx::cstring ext;
    ASSERT_EQ(format->GetExtension(StringSink(ext)), S_OK);
    EXPECT_EQ(ext, ".*");
    ComPtr<IPicture> picture;
    EXPECT_EQ(format->OpenMemory("abc", 3, picture.Out()), E_NOTIMPL);
    EXPECT_EQ(format->Reserved5(0, 0), E_NOTIMPL);
    EXPECT_EQ(format->OpenFile(nullptr, picture.Out()), E_UNEXPECTED);
    EXPECT_FALSE(picture);
}

}  // namespace
}  // namespace lumora
