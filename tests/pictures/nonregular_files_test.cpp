// Files that are no regular files, named like pictures: a FIFO must be refused at once (not
// waited on for a writer that never comes), a device must not be read without end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "picture_ref.h"
#include "pictures/picture_formats.h"
#include "pictures/picture_opener.h"
#include "support/camera_jpeg.h"
#include "support/fifo_release.h"
#include "support/temp_dir.h"
#include "test_sinks.h"

namespace lumora {
namespace {

using test::ReturnsPromptly;

// googletest builds a new fixture for each test, so SetUp fills dir_ before each body runs.
class NonRegularFiles : public testing::Test {
  protected:
    void SetUp() override {
        // The names differ in extension and case, and one has no extension, because the opener
        // goes by the name. Making a FIFO does not wait; opening one for reading does, until a
        // writer comes.
        for (const char* name : {"pipe.jpg", "pipe.JPEG", "pipe.png", "pipe.tif", "pipe"})
            ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0);
        // A device that reads without end.
        std::filesystem::create_symlink("/dev/zero", dir_ / "zero.jpg");
        // The link carries the picture name while its target is a character device, so a check has
        // to follow the link to see what would be read.
        std::filesystem::create_symlink("/dev/zero", dir_ / "zero.bmp");
    }
    test::TempDir dir_;
};

TEST_F(NonRegularFiles, EveryFormatAndTheOpenerRefuseThemAtOnce) {
    constexpr struct {
        const char* name;
        IPictureFormat* (*format)();  // null: through the opener
    } kCases[] = {
        {"pipe.jpg", nullptr},
        {"pipe.JPEG", nullptr},
        {"pipe.png", nullptr},
        {"pipe.tif", nullptr},
        {"pipe", nullptr},
        {"zero.jpg", nullptr},
        {"zero.bmp", nullptr},
        {"pipe.jpg", NewPlainJpegFormat},
        {"pipe.jpg", NewCameraJpegFormat},
        {"pipe.jpg", NewGenericFormat},
        {"zero.jpg", NewPlainJpegFormat},
        {"zero.jpg", NewGenericFormat},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.format ? " (format)" : " (opener)"));
        auto path = dir_ / c.name;
        HRESULT hr = S_OK;
        // A non-null marker that is never dereferenced: finding null afterwards proves that the
        // failing call cleared the out pointer itself.
        IPicture* picture = reinterpret_cast<IPicture*>(0x1);
        // The lambda fills hr and picture by reference, and the ASSERT ends the test on a late
        // return, before either is judged.
        ASSERT_TRUE(ReturnsPromptly(path, [&] {
            if (c.format) {
                ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(c.format());
                hr = format->OpenFile(path.c_str(), &picture);
            } else {
                // Held by a raw pointer, so it needs the Release below; the format above is
                // released by its ComPtr.
                PictureOpener* opener = MakeObject<PictureOpener>();
                hr = opener->OpenPicture(path.c_str(), &picture);
                opener->Release();
            }
        }));
        EXPECT_EQ(hr, E_UNEXPECTED);
        EXPECT_EQ(picture, nullptr);
    }
}

TEST_F(NonRegularFiles, APictureWhoseFileBecomesAFifoAnswersWithoutWaiting) {
    // Opened from a real JPEG, which is then replaced by a FIFO before anything else is read.
    for (auto make : {NewPlainJpegFormat, NewGenericFormat}) {
        auto path = dir_ / "later.jpg";
        test::WriteFile(path, test::PlainJpeg(40, 30));
        ComPtr<IPictureFormat> format = ComPtr<IPictureFormat>::Adopt(make());
        ComPtr<IPicture> picture;
        ASSERT_EQ(format->OpenFile(path.c_str(), picture.Out()), S_OK);
        // mkfifo fails on a name that exists, so the JPEG has to go first. The open picture keeps
        // the path it was given.
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

        HRESULT thumb = S_OK, image = S_OK, bytes = S_OK;
        ASSERT_TRUE(ReturnsPromptly(path, [&] {
            ImageDesc d;
            test::VectorSink sink;
            thumb = picture->GetThumbnail(&d, &sink);
            image = picture->GetImage(&d, &sink);
            ComPtr<IPictureFile> file = test::FileOf(picture.get());
            ComPtr<IByteBuffer> buffer;
            bytes = file->GetFileBytes(buffer.Out());
        }));
        // The three answers differ: the thumbnail must fail, the image may give any code but S_OK,
        // and the bytes give S_FALSE, which counts as success and so is compared exactly.
        EXPECT_TRUE(FAILED(thumb));
        EXPECT_NE(image, S_OK);
        EXPECT_EQ(bytes, S_FALSE) << "no bytes from a FIFO";
        // The next pass writes a JPEG to this same path; with the FIFO still there, opening it for
        // writing would wait for a reader.
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace lumora
