/*
 * Checks how the opener picks a format for a path and what it leaves behind when it fails. The
 * tests write small JPEGs under various names, open them and tell from the picture's answers which
 * kind took the file. Formats registered for an invented extension log each request in a shared
 * list, which shows the order in which the opener asks them and where it stops. That list and the
 * registrations outlast the test that makes them, so the other tests keep to other extensions.
 */
#include "pictures/picture_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brx/image.h"
#include "picture_ref.h"
#include "pictures/jpeg_picture.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"
#include "pictures/text_out.h"
#include "support/camera_jpeg.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

// None stands for a null picture, so a failed opening shows up as a wrong kind instead of a crash.
enum class Kind { Camera, Plain, Generic, None };

// Which kind opened a picture, seen from its interfaces only: a camera JPEG has a model, a
// plain JPEG has no date, a generic picture has the file's creation time.
Kind KindOf(IPicture* picture) {
    if (!picture)
        return Kind::None;
    // The model is asked first because it settles Camera whatever the date is. This relies on the
    // plain test JPEG having no EXIF camera tags: with a model tag the plain kind answers a model
    // too and would pass for Camera.
    if (!test::Text(picture, &IPictureFile::GetModel).empty())
        return Kind::Camera;
    ComPtr<IPictureFile> file = test::FileOf(picture);
    uint32_t date = 0;
    file->GetDate(&date);
    return date == 0 ? Kind::Plain : Kind::Generic;
}

// Formats registered for ".xyz" as a driver registers its raw kinds: each notes that it was
// asked; the "made" ones open the file as a generic picture.
std::vector<std::string> asked;

// Writes a line to asked when it opens a file, apart from the line its factory wrote when it was
// made. The two lines tell a format that was created from one that was also used.
class XyzFormat final : public Object<XyzFormat, IPictureFormat> {
  public:
    explicit XyzFormat(const char* name) : name_(name) {}
    HRESULT OpenMemory(const void*, uint32_t, IPicture** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // Logs before it opens, so a failed opening would be listed too. The generic format is
    // released on return while the picture lives on with the caller.
    HRESULT OpenFile(const char* path, IPicture** out) override {
        asked.push_back(std::string(name_) + " opened");
        ComPtr<IPictureFormat> generic = ComPtr<IPictureFormat>::Adopt(NewGenericFormat());
        return generic.get()->OpenFile(path, out);
    }
    HRESULT Reserved5(uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetExtension(IStringSink* sink) override { return SetText(sink, ".xyz"); }

  private:
    // Kept as a pointer, not copied: the text must outlive the format, as the constants kFirst and
    // kLater do.
    const char* name_;
};

// A factory that can make no format: its null must send the opener on to the next one registered
// for the extension.
IPictureFormat* Unavailable() {
    asked.push_back("unavailable");
    return nullptr;
}
// The name is a template argument because a registration takes a plain function, which can carry
// no data. It must be an array with static storage, as a string literal is not allowed here.
template <const char* Name>
IPictureFormat* Made() {
    asked.push_back(Name);
    return MakeObject<XyzFormat>(Name);
}
constexpr char kFirst[] = "first";
constexpr char kLater[] = "later";

TEST(PictureOpener, AsksTheRegisteredFormatsInTheOrderTheyCame) {
    test::TempDir dir;
    // Upper case on disk against ".xyz" in the registrations, so the match has to ignore case.
    auto path = dir / "a.XYZ";
    test::WriteFile(path, test::PlainJpeg(30, 20));
    PictureOpener* opener = MakeObject<PictureOpener>();
    ComPtr<IPicture> picture;
    // Nothing registered yet: the generic format.
    ASSERT_EQ(opener->OpenPicture(path.c_str(), picture.Out()), S_OK);
    EXPECT_TRUE(asked.empty());
    // The opener already exists and has opened this file once, so it must look the formats up at
    // each call and not keep an earlier choice.
    RegisterPictureFormat({".xyz", Unavailable});
    RegisterPictureFormat({".xyz", Made<kFirst>});
    RegisterPictureFormat({".xyz", Made<kLater>});
    ComPtr<IPicture> raw;
    ASSERT_EQ(opener->OpenPicture(path.c_str(), raw.Out()), S_OK);
    // Unavailable gives null, so the first Made format is asked and opens the file. Its success
    // ends the search: "later" does not appear.
    EXPECT_EQ(asked, (std::vector<std::string>{"unavailable", "first", "first opened"}));
    EXPECT_EQ(KindOf(raw.get()), Kind::Generic);
    opener->Release();
}

TEST(PictureOpener, ChoosesTheFormatByExtension) {
    test::TempDir dir;
    // Without the camera libraries, so that the raw extensions fall back to the generic kind.
    test::TempDir noLibraries;
    ::setenv("LUMORA_LIBRARY_PATH", noLibraries.str().c_str(), 1);
    std::string camera = test::CameraJpeg{}.Bytes();
    std::string plain = test::PlainJpeg(30, 20);
    // The JPEG names show the content at work: e.jpeg and f.jpeg share an extension, yet their
    // bytes make one Camera and the other Plain. From g.tif on the bytes are those of a plain JPEG
    // as well, but the name leads to Generic.
    constexpr struct {
        const char* name;
        bool cameraBytes;
        Kind kind;
    } kCases[] = {
        {"a.jpg", true, Kind::Camera},    {"b.JPG", true, Kind::Camera},
        {"c.Jpg", false, Kind::Plain},    {"d.jpg", false, Kind::Plain},
        {"e.jpeg", true, Kind::Camera},   {"f.jpeg", false, Kind::Plain},
        {"f.JPEG", false, Kind::Plain},   {"g.tif", false, Kind::Generic},
        {"h.tiff", false, Kind::Generic}, {"i.dcr", false, Kind::Generic},
        {"j.bmp", false, Kind::Generic},  {"noext", false, Kind::Generic},
    };
    PictureOpener* opener = MakeObject<PictureOpener>();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto path = dir / c.name;
        test::WriteFile(path, c.cameraBytes ? camera : plain);
        ComPtr<IPicture> picture;
        ASSERT_EQ(opener->OpenPicture(path.c_str(), picture.Out()), S_OK);
        EXPECT_EQ(KindOf(picture.get()), c.kind);
    }
    opener->Release();
    ::unsetenv("LUMORA_LIBRARY_PATH");
}

TEST(PictureOpener, FailuresLeaveNoPicture) {
    test::TempDir dir;
    PictureOpener* opener = MakeObject<PictureOpener>();
    // A folder is no picture file, whatever its name says.
    for (const char* folder : {"album", "album.jpg", "album.tif"})
        std::filesystem::create_directory(dir / folder);
    for (const char* name :
         {"missing.jpg", "missing.tif", "missing.png", "album", "album.jpg", "album.tif"}) {
        SCOPED_TRACE(name);
        IPicture* picture = reinterpret_cast<IPicture*>(0x1);
        EXPECT_EQ(opener->OpenPicture((dir / name).c_str(), &picture), E_UNEXPECTED);
        EXPECT_EQ(picture, nullptr);
    }
    IPicture* picture = reinterpret_cast<IPicture*>(0x1);
    // A null path is an error of its own, yet the out pointer is still cleared.
    EXPECT_EQ(opener->OpenPicture(nullptr, &picture), E_POINTER);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(opener->OpenPicture("x.jpg", nullptr), E_POINTER);
    EXPECT_EQ(opener->Reserved3(1, 2), E_NOTIMPL);

    void* p = nullptr;
    // QueryInterface adds a second reference. It is given back through the interface pointer, so
    // the last Release must reach 0.
    ASSERT_EQ(opener->QueryInterface(IPictureOpener::IID, &p), S_OK);
    EXPECT_EQ(p, static_cast<IPictureOpener*>(opener));
    static_cast<IPictureOpener*>(p)->Release();
    EXPECT_EQ(opener->Release(), 0u);
}

}  // namespace
}  // namespace lumora
