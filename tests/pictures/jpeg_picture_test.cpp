/*
 * Tests the two JPEG picture kinds, the plain one and the one for camera files, from disk and from
 * memory. A plain picture loads nothing on opening, so a file that is no JPEG fails only when it
 * is decoded. A camera picture reads its camera data and thumbnail on opening and does not open
 * without them. Both hand out pixels bottom row first and blue-green-red, and the tests compare
 * these with a separate decode or with the known pattern of the built file.
 */
#include "pictures/jpeg_picture.h"

#include <gtest/gtest.h>

#include "brx/jpeg.h"
#include "picture_ref.h"
#include "pictures/box_thumbnail.h"
#include "pictures/picture_formats.h"
#include "support/camera_jpeg.h"
#include "support/temp_dir.h"
#include "test_sinks.h"

namespace lumora {
namespace {

using test::CameraJpeg;
using test::TempDir;
using test::Text;
using test::VectorSink;

// Takes the function that makes the format, so one helper serves both JPEG kinds. The result of
// OpenFile is dropped, and a failed open shows as a null picture.
ComPtr<IPicture> OpenWith(IPictureFormat* (*make)(), const std::string& path) {
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(make());
    ComPtr<IPicture> picture;
    format->OpenFile(path.c_str(), picture.Out());
    return picture;
}

TEST(PlainJpeg, ThumbnailSizes) {
    // The width is w x 96 / h, rounded down: 5 x 96 / 400 = 1.2 gives 1, and 30720 x 96 / 320
    // gives 9216. Pictures lower than 96 rows are enlarged, so 40 x 30 becomes 128 x 96.
    constexpr struct {
        int w, h;
        uint32_t tw;
    } kCases[] = {{300, 200, 144}, {200, 300, 64}, {3000, 2000, 144}, {150, 100, 144},
                  {40, 30, 128},   {5, 400, 1},    {30720, 320, 9216}};  // a wide panorama
    TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        auto path = dir / "p.jpg";
        test::WriteFile(path, test::PlainJpeg(c.w, c.h));
        ComPtr<IPicture> picture = OpenWith(NewPlainJpegFormat, path);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_FALSE) << "nothing loaded at open";
        ImageDesc d;
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        EXPECT_EQ(d.width, c.tw);
        EXPECT_EQ(d.height, 96u);
        EXPECT_EQ(d.channels, 3u);
        EXPECT_EQ(d.bytesPerChannel, 1u);
        // Holds for the 1-pixel thumbnail too, whose 3 bytes of colour need padding.
        EXPECT_EQ(d.stride % 4, 0u);
        EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK);
        uint32_t geometry[3] = {};
        ASSERT_EQ(picture->GetGeometry(geometry), S_OK);
        // Loading the thumbnail also fills the geometry, with the size of the whole picture and
        // not that of the thumbnail or of a reduced decode.
        EXPECT_EQ(geometry[0], uint32_t(c.w));
        EXPECT_EQ(geometry[1], uint32_t(c.h));
        EXPECT_EQ(geometry[2], 3u);
        // Freeing puts the picture back to the state it had after opening, as the S_FALSE that
        // follows shows.
        EXPECT_EQ(picture->FreeThumbnail(), S_OK);
        EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_FALSE);
    }
}

TEST(PlainJpeg, ThumbnailIsTheExactBoxFilterOfTheBottomUpImage) {
    // The streaming filter must give what the rule gives over the whole decoded picture, rows
    // counted from the bottom, components turned to blue-green-red.
    for (auto [w, h] : {std::pair{300, 200}, {211, 157}, {50, 40}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        std::string bytes = test::PlainJpeg(w, h);
        brx::JpegDecodeOptions options;
        // Decoding bottom row first makes the reference count its rows in the same order as the
        // picture does, so no flip is needed in the comparison.
        options.layout = brx::kSnapBottomUp;
        auto decoded = brx::read_jpeg_snap(bytes.data(), bytes.size(), nullptr, options);
        ASSERT_TRUE(decoded);
        uint32_t W = 0;
        std::vector<uint8_t> expected = BoxThumbnail::Reference(*decoded, 96, &W);

        ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewPlainJpegFormat());
        ComPtr<IPicture> picture;
        ASSERT_EQ(format->OpenMemory(bytes.data(), uint32_t(bytes.size()), picture.Out()), S_OK);
        ImageDesc d;
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        ASSERT_EQ(d.width, W);
        // Differences are counted and checked once, so a wrong filter gives one failure rather
        // than one for each pixel.
        int mismatches = 0;
        for (uint32_t j = 0; j < 96; ++j)
            for (uint32_t i = 0; i < W; ++i) {
                const uint8_t* got = sink.At(i, j);
                // The reference packs its rows without padding, so pixel (i, j) starts at (j x W +
                // i) x 3; the sink finds its own place through At.
                const uint8_t* want = &expected[(size_t(j) * W + i) * 3];
                // The reference is red-green-blue, so the first and third components are compared
                // crosswise.
                if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0])
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PlainJpeg, GetImageDecodesBottomUpBlueGreenRed) {
    TempDir dir;
    auto path = dir / "q.jpg";
    std::string bytes = test::PlainJpeg(37, 21);
    test::WriteFile(path, bytes);
    // Decoded without options, this reference has its top row first, unlike the image the picture
    // hands out.
    auto reference = brx::read_jpeg_snap(bytes.data(), bytes.size());
    ASSERT_TRUE(reference);
    ComPtr<IPicture> picture = OpenWith(NewPlainJpegFormat, path);
    ASSERT_TRUE(picture);

    ImageDesc d;
    // The description is required and the sink is not: a null description is an error, a null sink
    // merely asks for the size.
    EXPECT_EQ(picture->GetImage(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(picture->GetImage(&d, nullptr), S_OK) << "no sink: only the geometry";
    EXPECT_EQ(d.width, 37u);
    EXPECT_EQ(d.height, 21u);
    EXPECT_EQ(d.stride, 112u);  // ((37 + 1) x 3) rounded down to 4
    VectorSink sink;
    ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    for (auto [x, y] : {std::pair{0, 0}, {36, 0}, {0, 20}, {18, 10}}) {
        const uint8_t* top = reference->row(y) + x * 3;
        // With 21 rows, row y from the top is row 20 - y of the bottom-up result.
        const uint8_t* got = sink.At(uint32_t(x), uint32_t(20 - y));
        EXPECT_EQ(got[0], top[2]);
        EXPECT_EQ(got[1], top[1]);
        EXPECT_EQ(got[2], top[0]);
    }
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetSerialNumber), "");
    // Starts at 1 so that the expected 0 must have been written by GetDate.
    uint32_t date = 1;
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    file->GetDate(&date);
    EXPECT_EQ(date, 0u) << "a plain JPEG has no capture date";
}

TEST(PlainJpeg, MemoryOpenedPictureHasNoPathAndKeepsTheBytes) {
    std::string bytes = test::PlainJpeg(30, 20);
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewPlainJpegFormat());
    ComPtr<IPicture> picture;
    ASSERT_EQ(format->OpenMemory(bytes.data(), uint32_t(bytes.size()), picture.Out()), S_OK);
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetPath), "");
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetName), "");
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    ComPtr<IByteBuffer> copy;
    ASSERT_EQ(file->GetFileBytes(copy.Out()), S_OK);
    ASSERT_EQ(copy->GetSize(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->GetData()), copy->GetSize()), bytes);
    // The buffer handed out lies at another address than the caller's bytes although the contents
    // are equal.
    EXPECT_NE(static_cast<const void*>(copy->GetData()), bytes.data());

    ImageDesc d;
    VectorSink sink;
    EXPECT_EQ(picture->GetImage(&d, &sink), S_OK);

    ComPtr<IPicture> none;
    // The two refusals differ: a length of 0 gives E_UNEXPECTED, a null pointer with a length
    // gives E_POINTER.
    EXPECT_EQ(format->OpenMemory(bytes.data(), 0, none.Out()), E_UNEXPECTED);
    EXPECT_FALSE(none);
    EXPECT_EQ(format->OpenMemory(nullptr, 10, none.Out()), E_POINTER);
}

TEST(PlainJpeg, NotAJpegShowsOnlyWhenDecoding) {
    TempDir dir;
    auto path = dir / "fake.jpg";
    test::WriteFile(path, "this is no picture at all");
    ComPtr<IPicture> picture = OpenWith(NewPlainJpegFormat, path);
    ASSERT_TRUE(picture) << "any existing file opens";
    ImageDesc d;
    VectorSink sink;
    // The same bad file gives two codes, E_FAIL for the thumbnail and E_UNEXPECTED for the image,
    // so callers should not test for one particular error.
    EXPECT_EQ(picture->GetThumbnail(&d, &sink), E_FAIL);
    EXPECT_EQ(picture->GetImage(&d, &sink), E_UNEXPECTED);
    EXPECT_FALSE(OpenWith(NewPlainJpegFormat, (dir / "missing.jpg").string()));
}

TEST(PlainJpeg, TruncatedJpegStillGivesAThumbnail) {
    // libjpeg fills the rows it never got; the picture keeps its size and a thumbnail.
    std::string bytes = test::PlainJpeg(300, 200);
    // Keeping the first three fifths leaves the header with the picture's size in place and cuts
    // the compressed rows short.
    bytes.resize(bytes.size() * 3 / 5);
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewPlainJpegFormat());
    ComPtr<IPicture> picture;
    ASSERT_EQ(format->OpenMemory(bytes.data(), uint32_t(bytes.size()), picture.Out()), S_OK);
    ImageDesc d;
    VectorSink sink;
    ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
    EXPECT_EQ(d.width, 144u);
    ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    // The height is that of the header, not the number of rows whose data survived.
    EXPECT_EQ(d.height, 200u);
}

TEST(PlainJpeg, FormatAnswers) {
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewPlainJpegFormat());
    brx::cstring ext;
    ASSERT_EQ(format->GetExtension(StringSink(ext)), S_OK);
    EXPECT_EQ(ext, ".jpg");
    EXPECT_EQ(format->GetExtension(nullptr), E_POINTER);
    EXPECT_EQ(format->Reserved5(1, 2), E_NOTIMPL);
}

class CameraJpegTest : public testing::Test {
  protected:
    // Each call writes the same cam.jpg, so opening a second picture in one test replaces the file
    // of the first.
    ComPtr<IPicture> Open(const CameraJpeg& spec) {
        auto path = dir_ / "cam.jpg";
        test::WriteFile(path, spec.Bytes());
        return OpenWith(NewCameraJpegFormat, path.string());
    }
    TempDir dir_;
};

TEST_F(CameraJpegTest, ReadsCameraFieldsWithoutDecoding) {
    CameraJpeg spec;
    // The flag decides the third geometry value: 1 means three channels, and 0 must give one.
    spec.colorFlag = 0;
    ComPtr<IPicture> picture = Open(spec);
    ASSERT_TRUE(picture);
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetModel), "DCS620x");
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetSerialNumber), "123456");
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetName), "cam.jpg");
    uint32_t geometry[3];
    picture->GetGeometry(geometry);
    // 64 x 48 is the size stated by the camera data, available here without a call that decodes
    // the JPEG.
    EXPECT_EQ(geometry[0], 64u);
    EXPECT_EQ(geometry[1], 48u);
    EXPECT_EQ(geometry[2], 1u) << "colour flag other than 1: one channel";
    EXPECT_EQ(picture->GetThumbnail(nullptr, nullptr), S_OK) << "loaded at open";
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    uint32_t date = 0;
    file->GetDate(&date);
    EXPECT_NE(date, 0u);
}

TEST_F(CameraJpegTest, ThumbnailIsUprightBlueGreenRed) {
    // The widths are multiples of 4, so rows of w x 3 bytes (480, 48 and 36) need no padding,
    // which this kind requires.
    for (auto [w, h] : {std::pair{160, 120}, {16, 12}, {12, 7}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        CameraJpeg spec;
        spec.thumbWidth = w;
        spec.thumbHeight = h;
        ComPtr<IPicture> picture = Open(spec);
        ASSERT_TRUE(picture);
        ImageDesc d;
        ASSERT_EQ(picture->GetThumbnail(&d, nullptr), S_OK);
        EXPECT_EQ(d.stride, uint32_t(w * 3));
        VectorSink sink;
        ASSERT_EQ(picture->GetThumbnail(&d, &sink), S_OK);
        // Every pixel, the middle row of an odd height included.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t rgb[3];
                test::ThumbPixel(x, y, w, h, rgb);
                // Row y from the top is row h - 1 - y in the sink, since the result is bottom-up.
                const uint8_t* got = sink.At(uint32_t(x), uint32_t(h - 1 - y));
                if (got[0] != rgb[2] || got[1] != rgb[1] || got[2] != rgb[0])
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CameraJpegTest, UnpaddedRowsAreRefused) {
    CameraJpeg spec;
    // A stride rounded up to a multiple of 4 would be 484 bytes, one more than the stored row. The
    // picture still opens, and the refusal comes as S_FALSE, so the sink's contents must not be
    // used without checking for S_OK.
    spec.thumbWidth = 161;  // 483-byte rows: the sink's padded rows cannot match
    spec.thumbHeight = 120;
    ComPtr<IPicture> picture = Open(spec);
    ASSERT_TRUE(picture);
    ImageDesc d;
    VectorSink sink;
    EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_FALSE);
}

TEST_F(CameraJpegTest, GetImageDecodesIntoTheCallersMemory) {
    CameraJpeg spec;
    ComPtr<IPicture> picture = Open(spec);
    ASSERT_TRUE(picture);
    ImageDesc d;
    VectorSink sink;
    ASSERT_EQ(picture->GetImage(&d, &sink), S_OK);
    EXPECT_EQ(d.width, 64u);
    // One call to the sink is enough: it provides the memory and the decoder writes straight into
    // it.
    EXPECT_EQ(sink.calls, 1);

    // A maker note whose size differs from the JPEG's must not make the decoder write past
    // the caller's buffer: the image is refused.
    spec.jpegWidth = 200;
    spec.jpegHeight = 100;
    // The camera data still say 64 x 48 while the JPEG is 200 x 100. Opening does not compare the
    // two, so the mismatch comes to light in GetImage.
    ComPtr<IPicture> lying = Open(spec);
    ASSERT_TRUE(lying);
    VectorSink small;
    EXPECT_EQ(lying->GetImage(&d, &small), S_FALSE);
}

TEST_F(CameraJpegTest, FilesWithoutCameraDataDoNotOpen) {
    // Damage the reader refuses must also keep the picture from opening; there is no half-open
    // camera picture without its data.
    for (auto damage : {test::CameraDamage::NoExifHeader, test::CameraDamage::MissingMakerNote,
                        test::CameraDamage::ZeroType, test::CameraDamage::Truncated}) {
        CameraJpeg spec;
        spec.damage = damage;
        EXPECT_FALSE(Open(spec));
    }
    auto plain = dir_ / "plain.jpg";
    test::WriteFile(plain, test::PlainJpeg(20, 20));
    // A sound JPEG without camera data is refused too, though the plain kind opens such files.
    EXPECT_FALSE(OpenWith(NewCameraJpegFormat, plain.string()));
    auto empty = dir_ / "empty.jpg";
    test::WriteFile(empty, "");
    EXPECT_FALSE(OpenWith(NewCameraJpegFormat, empty.string()));
}

// A host's text receiver may implement only Set: every text a picture or a format hands out
// goes through it.
TEST_F(CameraJpegTest, TextsReachTheCallerThroughSet) {
    ComPtr<IPicture> picture = Open(CameraJpeg{});
    ASSERT_TRUE(picture);
    ComPtr<IPictureFile> file = test::FileOf(picture.get());
    const std::string path = (dir_ / "cam.jpg").string();
    // Each row pairs a getter, held as a member pointer, with the text it must deliver, so all
    // four run through the same checks.
    const struct {
        const char* what;
        HRESULT (IPictureFile::*get)(IStringSink*);
        std::string expected;
    } kTexts[] = {{"path", &IPictureFile::GetPath, path},
                  {"name", &IPictureFile::GetName, "cam.jpg"},
                  {"serial number", &IPictureFile::GetSerialNumber, "123456"},
                  {"model", &IPictureFile::GetModel, "DCS620x"}};
    for (const auto& t : kTexts) {
        SCOPED_TRACE(t.what);
        test::SetOnlySink sink;
        ASSERT_EQ((file.get()->*t.get)(&sink), S_OK);
        EXPECT_EQ(sink.text, t.expected);
        EXPECT_EQ(sink.setNCalls, 0);
    }
    // The same check for the extension of each format; the plain and the camera kind both answer
    // ".jpg", so the extension alone does not tell them apart.
    const struct {
        IPictureFormat* (*make)();
        const char* expected;
    } kFormats[] = {
        {NewGenericFormat, ".*"}, {NewPlainJpegFormat, ".jpg"}, {NewCameraJpegFormat, ".jpg"}};
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.expected);
        ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(f.make());
        test::SetOnlySink sink;
        ASSERT_EQ(format->GetExtension(&sink), S_OK);
        EXPECT_EQ(sink.text, f.expected);
        EXPECT_EQ(sink.setNCalls, 0);
    }
}

TEST_F(CameraJpegTest, OpensFromMemory) {
    std::string bytes = CameraJpeg{}.Bytes();
    ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(NewCameraJpegFormat());
    ComPtr<IPicture> picture;
    ASSERT_EQ(format->OpenMemory(bytes.data(), uint32_t(bytes.size()), picture.Out()), S_OK);
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetModel), "DCS620x");
    EXPECT_EQ(Text(picture.get(), &IPictureFile::GetPath), "");
    // Dropping the thumbnail loaded on opening forces the next call to load it again, and a
    // picture opened from memory has no path to load it from.
    picture->FreeThumbnail();
    ImageDesc d;
    VectorSink sink;
    EXPECT_EQ(picture->GetThumbnail(&d, &sink), S_OK) << "reloaded from the kept bytes";
}

}  // namespace
}  // namespace lumora
