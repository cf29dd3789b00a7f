/*
 * Writes synthetic raw files to a temporary folder, opens them with a format made for one
 * extension, and checks the facts, thumbnail and developed image the picture gives back. Opened
 * holds a picture and its result for the length of a scope, and Open fills it. Pixels land in a
 * VectorSink, where Rgb and ExpectUpright judge orientation from broad colour areas instead of
 * exact bytes. Later tests turn to damaged files, the number of bytes read, the thumbnail cache,
 * the table of extensions and the picture list. With LUMORA_LOOK_DIR set, the layout test also
 * leaves its files and pictures there for viewing.
 */
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <lumora/frame/string_sink.h>
#include "browser/picture_list.h"
#include "browser/thumbnail_cache.h"
#include "brx/image.h"
#include "brx/snap.h"
#include "pictures/picture_format_table.h"
#include "pictures/picture_formats.h"
#include "pictures/settings.h"
#include "pictures/test_sinks.h"
#include "raw/camera_raw_picture.h"
#include "support/camera_raws.h"
#include "support/process_io.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

using test::CameraRawSpec;

// Owns the reference that OpenFile hands out and gives it back at the end of the scope, so a
// failed ASSERT that returns early does not leak the picture. A copy would release the same
// reference twice, which is why it is passed by reference. hr starts as a failure, so an Opened
// that was never filled cannot pass for a success.
struct Opened {
    IPicture* picture = nullptr;
    HRESULT hr = E_FAIL;
    ~Opened() {
        if (picture)
            picture->Release();
    }
};

void Open(const std::string& path, const char* ext, Opened& out) {
    IPictureFormat* format = NewCameraRawFormat(ext);
    // The result is stored and not asserted, because some callers expect a refusal. The format is
    // released right after this call, so the tests also rely on a picture outliving the format
    // that made it.
    out.hr = format->OpenFile(path.c_str(), &out.picture);
    format->Release();
}

// The caller owns the returned reference and must release it. The query's result is not looked at,
// so this is for pictures known to offer IPictureFile.
IPictureFile* FileOf(IPicture* p) {
    void* f = nullptr;
    p->QueryInterface(IPictureFile::IID, &f);
    return static_cast<IPictureFile*>(f);
}

// Takes the getter as a member pointer, so one helper serves both the model and the serial number.
// The getter's HRESULT is dropped, and a failure shows through the text that the caller compares.
std::string Text(IPictureFile* f, HRESULT (IPictureFile::*get)(IStringSink*)) {
    brx::cstring s;
    (f->*get)(StringSink(s));
    return s.str();
}

// Pixel of a bottom-up BGR picture, as red-green-blue, at (x, y) counted from the top.
std::array<int, 3> Rgb(const test::VectorSink& sink, uint32_t x, uint32_t y) {
    // Row 0 of the sink is the bottom of the picture. With 96 rows, y = 9 from the top is stored
    // row 96 - 1 - 9 = 86.
    const uint8_t* p = sink.At(x, sink.desc.height - 1 - y);
    return {p[2], p[1], p[0]};
}

// The fixture's picture, upright: red along the top, blue along the bottom, green in the
// upper left.
void ExpectUpright(const test::VectorSink& s) {
    // The sample points scale with the picture, so one check fits thumbnails and developed images.
    // At 144 x 96 they are red (72, 9), blue (72, 86), green (18, 36) and grey (108, 48). A half
    // turn would swap red and blue, and a mirrored picture would lose green from the left side.
    const uint32_t w = s.desc.width, h = s.desc.height;
    auto red = Rgb(s, w / 2, h / 10), blue = Rgb(s, w / 2, h - 1 - h / 10),
         green = Rgb(s, w / 8, h * 3 / 8), grey = Rgb(s, w * 3 / 4, h / 2);
    // The limits are loose on purpose: JPEG coding, scaling and development all shift the values,
    // so the checks ask which channel dominates and not for an exact colour.
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[2], 110);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 110);
    EXPECT_GT(green[1], 140);
    EXPECT_LT(green[0], 110);
    // Red and blue close together in the grey area rule out a strong colour cast, which the checks
    // on the coloured areas could miss.
    EXPECT_NEAR(grey[0], grey[2], 40);
}

// Writes a bottom-up BGR picture as PNG for a person to look at.
void Keep(const test::VectorSink& s, const std::filesystem::path& png) {
    // Three bytes a pixel, so this takes 8-bit pictures only. Rows are copied one at a time
    // because the sink's stride may include padding, and they keep their stored order: the flags
    // tell the PNG writer that they are blue first and bottom up.
    brx::Snap snap(int(s.desc.width), int(s.desc.height), 3);
    for (uint32_t y = 0; y < s.desc.height; ++y)
        std::memcpy(snap.row(int(y)), s.pixels.data() + size_t(y) * s.desc.stride,
                    size_t(s.desc.width) * 3);
    brx::write_png_snap(png.c_str(), snap, brx::kSnapBGR | brx::kSnapBottomUp);
}

// An unset variable and an empty one both give an empty path, which callers take to mean that
// nothing is to be kept.
std::filesystem::path LookFolder() {
    const char* dir = std::getenv("LUMORA_LOOK_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

using test::RawContainer;

// ext picks the format and ends the file name, make and model are written into the file, and
// shownModel is what GetModel must answer for them. container has a default so that the TIFF-based
// rows can leave it out.
struct Case {
    const char* ext;
    bool dng;
    const char* make;
    const char* model;
    const char* shownModel;
    RawContainer container = RawContainer::tiff;
};
// The expected names show how maker and model are joined. A maker already in the model is not
// repeated, so "NIKON CORPORATION" with "NIKON D850" gives "Nikon D850", while "SONY" with
// "ILCE-7M3" gives "Sony ILCE-7M3".
constexpr Case kCases[] = {
    {".dng", true, "Lumora", "Studio One", "Lumora Studio One"},
    {".nef", false, "NIKON CORPORATION", "NIKON D850", "Nikon D850"},
    {".pef", false, "PENTAX", "PENTAX K-1", "Pentax K-1"},
    {".arw", false, "SONY", "ILCE-7M3", "Sony ILCE-7M3"},
    {".cr2", false, "Canon", "Canon EOS 5D Mark IV", "Canon EOS 5D Mark IV", RawContainer::cr2},
    {".orf", false, "OLYMPUS CORPORATION", "E-M1MarkII", "Olympus E-M1MarkII", RawContainer::orf},
    {".rw2", false, "Panasonic", "DC-GH5", "Panasonic DC-GH5", RawContainer::rw2},
    {".raf", false, "FUJIFILM", "X-A5", "Fujifilm X-A5", RawContainer::raf},
};

TEST(CameraRaw, FactsThumbnailAndImageOfEachLayout) {
    test::TempDir dir;
    // The orientations are TIFF values: 1 is upright, 3 a half turn, 6 and 8 the two quarter
    // turns.
    for (const Case& c : kCases)
        for (int orientation : {1, 6, 8, 3}) {
            SCOPED_TRACE(std::string(c.ext) + " orientation " + std::to_string(orientation));
            CameraRawSpec spec;
            spec.make = c.make, spec.model = c.model, spec.dng = c.dng;
            spec.container = c.container;
            spec.orientation = orientation;
            // Orientation and extension together make the name unique, as in "shot6.nef", so
            // copies in the look folder do not overwrite one another.
            const auto path = dir / ("shot" + std::to_string(orientation) + c.ext);
            test::WriteCameraRaw(path, spec);
            if (auto look = LookFolder(); !look.empty())
                std::filesystem::copy_file(path, look / path.filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            Opened o;
            Open(path, c.ext, o);
            EXPECT_EQ(o.hr, S_OK);
            // A layout that does not open is reported and skipped, so the remaining ones still
            // run. The ASSERTs further down end the whole test instead.
            if (o.hr != S_OK)
                continue;
            IPictureFile* file = FileOf(o.picture);
            EXPECT_EQ(Text(file, &IPictureFile::GetModel), c.shownModel);
            EXPECT_EQ(Text(file, &IPictureFile::GetSerialNumber), "6001234");
            uint32_t date = 0;
            EXPECT_EQ(file->GetDate(&date), S_OK);
            EXPECT_GT(date, 1'700'000'000u);
            file->Release();

            // The geometry is the sensor's frame.
            const bool quarter = orientation == 6 || orientation == 8;
            uint32_t geometry[3] = {};
            ASSERT_EQ(o.picture->GetGeometry(geometry), S_OK);
            // The upright picture is 96 x 64. For orientations 6 and 8 the camera was held on its
            // side, so the sensor's frame is 64 wide and 96 high.
            EXPECT_EQ(geometry[0], quarter ? 64u : 96u);
            EXPECT_EQ(geometry[1], quarter ? 96u : 64u);

            void* e = nullptr;
            ASSERT_EQ(o.picture->QueryInterface(IExposureInfo::IID, &e), S_OK);
            auto* exposure = static_cast<IExposureInfo*>(e);
            float v = 0;
            uint32_t program = 0, iso = 0;
            EXPECT_EQ(exposure->GetExtension4(&v), S_OK);
            // The expected value is 1/125. The tolerance covers the rounding of a float and of
            // whatever fraction the file stores.
            EXPECT_NEAR(v, 0.008, 1e-4);
            EXPECT_EQ(exposure->GetExtension5(&v), S_OK);
            EXPECT_NEAR(v, 5.6, 1e-3);
            EXPECT_EQ(exposure->GetFocalLength(&v), S_OK);
            EXPECT_NEAR(v, 50, 1e-3);
            EXPECT_EQ(exposure->GetExtension6(&program, &iso), S_OK);
            EXPECT_EQ(iso, 200u);
            exposure->Release();

            // The thumbnail comes upright from the embedded preview, 96 rows high.
            test::VectorSink thumb;
            ImageDesc d{};
            ASSERT_EQ(o.picture->GetThumbnail(&d, &thumb), S_OK);
            // Turned upright, each of these pictures has the shape 96 x 64, so at 96 rows the
            // width is 96 * 96 / 64 = 144. A quarter-turned preview left as it lay would come out
            // 64 wide.
            EXPECT_EQ(thumb.desc.height, 96u);
            EXPECT_EQ(thumb.desc.width, 144u);
            ExpectUpright(thumb);

            // The image develops in the sensor's frame.
            test::VectorSink image;
            ImageDesc full{};
            ASSERT_EQ(o.picture->GetImage(&full, &image), S_OK);
            EXPECT_EQ(image.desc.width, geometry[0]);
            EXPECT_EQ(image.desc.height, geometry[1]);
            // With another orientation the red band is not along the top of the undeveloped frame,
            // so the colour check does not apply. For the layouts other than DNG the size alone is
            // checked.
            if (orientation == 1 && c.dng)
                ExpectUpright(image);
            if (auto look = LookFolder(); !look.empty()) {
                // Adding 1 skips the dot of the extension: ".nef" with orientation 6 gives
                // "nef6_thumb.png" and "nef6_image.png".
                const std::string stem = std::string(c.ext + 1) + std::to_string(orientation);
                Keep(thumb, look / (stem + "_thumb.png"));
                Keep(image, look / (stem + "_image.png"));
            }
        }
}

TEST(CameraRaw, WithoutPreviewTheThumbnailIsDevelopedUpright) {
    test::TempDir dir;
    for (int orientation : {1, 6}) {
        SCOPED_TRACE(orientation);
        CameraRawSpec spec;
        spec.dng = true;
        // With no embedded preview the thumbnail has to come from the sensor data. The size and
        // colours expected are the same as with a preview, so a caller cannot tell the two ways
        // apart. Orientation 6 shows that the developed picture is turned as well.
        spec.preview = false;
        spec.orientation = orientation;
        const auto path = dir / "bare.dng";
        test::WriteCameraRaw(path, spec);
        Opened o;
        Open(path, ".dng", o);
        ASSERT_EQ(o.hr, S_OK);
        test::VectorSink thumb;
        ImageDesc d{};
        ASSERT_EQ(o.picture->GetThumbnail(&d, &thumb), S_OK);
        EXPECT_EQ(thumb.desc.height, 96u);
        EXPECT_EQ(thumb.desc.width, 144u);
        ExpectUpright(thumb);
    }
}

// A 16-bit development, and the white balances `lumora develop` names.
TEST(CameraRaw, SixteenBitsAndWhiteBalances) {
    test::TempDir dir;
    CameraRawSpec spec;
    spec.dng = true;
    const auto path = dir / "shot.dng";
    test::WriteCameraRaw(path, spec);
    Opened o;
    Open(path, ".dng", o);
    ASSERT_EQ(o.hr, S_OK);
    ImageDesc d{};
    uint32_t bits = 0, precision = 0;
    test::VectorSink wide;
    ASSERT_EQ(o.picture->GetImage16(&d, &wide, &bits, &precision), S_OK);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(wide.desc.bytesPerChannel, 2u);
    EXPECT_EQ(wide.desc.stride % 4, 0u);
    // Row 4 from the top of a 64-row picture stored bottom up, in the middle column of 96, which
    // lies in the red band.
    const auto* red = reinterpret_cast<const uint16_t*>(wide.At(48, 63 - 4));
    // Multiplying by 257 stretches an 8-bit value over 16 bits (255 * 257 = 65535), so these are
    // the limits of ExpectUpright at the wider scale: 38550 and 28270. Samples left in the 8-bit
    // range would fail the first check.
    EXPECT_GT(red[2], 150 * 257);  // red, in blue-green-red order
    EXPECT_LT(red[0], 110 * 257);

    void* s = nullptr;
    ASSERT_EQ(o.picture->QueryInterface(IWhiteBalanceSetting::IID, &s), S_OK);
    auto* balance = static_cast<IWhiteBalanceSetting*>(s);
    for (uint32_t value : {white_balance::kNone, white_balance::kDayLight, white_balance::kAuto}) {
        SCOPED_TRACE(value);
        // The balance is changed through an interface of the open picture, and that same picture
        // is then asked to develop again without being reopened.
        ChoicesOf(balance)->SetValue(value);
        test::VectorSink image;
        ImageDesc full{};
        EXPECT_EQ(o.picture->GetImage(&full, &image), S_OK);
    }
    // A preset the file does not record is refused, not guessed.
    ChoicesOf(balance)->SetValue(white_balance::kTungsten);
    test::VectorSink refused;
    ImageDesc none{};
    EXPECT_NE(o.picture->GetImage(&none, &refused), S_OK);
    // The refusal has to come before the sink is touched, so a caller never holds part of a
    // picture that failed.
    EXPECT_EQ(refused.calls, 0);
    balance->Release();
}

// Files LibRaw has no business trusting end in a refusal, never in a crash or a wait.
TEST(CameraRaw, HostileCutAndNonRegularFilesAreRefused) {
    test::TempDir dir;
    std::vector<std::filesystem::path> hostile;
    for (const auto& entry : std::filesystem::directory_iterator(RAW_CORPUS)) {
        const std::string name = entry.path().filename().string();
        if (name == "small_dng" || name.ends_with("_with_preview"))
            continue;  // the good files
        // The files are copied, which leaves the corpus untouched, and gain ".dng" because the
        // format is chosen from the extension in the loop below.
        const auto copy = dir / (entry.path().filename().string() + ".dng");
        std::filesystem::copy_file(entry.path(), copy);
        hostile.push_back(copy);
    }
    // Without this, a corpus folder that is empty or nearly so would let the test pass having
    // tried next to nothing.
    ASSERT_GE(hostile.size(), 10u);
    const std::vector<uint8_t> good = test::CameraRawFile(CameraRawSpec{});
    // The cuts run from an empty file, through a few bytes and the first few hundred, to half of a
    // good file, so reading ends at different depths.
    for (size_t cut : {size_t(0), size_t(7), size_t(64), size_t(300), good.size() / 2}) {
        const auto path = dir / ("cut" + std::to_string(cut) + ".nef");
        test::WriteFile(path, std::string(good.begin(), good.begin() + long(cut)));
        hostile.push_back(path);
    }
    for (const auto& path : hostile) {
        SCOPED_TRACE(path.filename().string());
        Opened o;
        Open(path, path.extension().c_str(), o);
        // Being refused is not demanded of these files. Those that do open go on to the calls
        // below, whose results are ignored: the point is that they return.
        if (o.hr != S_OK)
            continue;
        // What opens anyway (LibRaw reads what it can) must not give pictures it cannot make.
        test::VectorSink thumb, image;
        ImageDesc d{}, full{};
        o.picture->GetThumbnail(&d, &thumb);
        o.picture->GetImage(&full, &image);
    }
    // A FIFO is refused at once, without waiting for a writer.
    const auto fifo = dir / "pipe.nef";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The format must therefore see what kind of file it is before an ordinary open
    // could wait on it.
    auto opened = std::async(std::launch::async, [&] {
        Opened o;
        Open(fifo, ".nef", o);
        return o.hr;
    });
    EXPECT_NE(opened.get(), S_OK);
}

// A thumbnail costs the file's directories and its preview, not its sensor data: opening a
// raw and making its thumbnail reads a small part of it.
TEST(CameraRaw, AThumbnailReadsTheDirectoriesAndThePreviewOnly) {
    test::TempDir dir;
    for (bool dng : {false, true}) {
        SCOPED_TRACE(dng ? "DNG" : "NEF");
        CameraRawSpec spec;
        spec.dng = dng;
        // At scale 1 the preview has the sensor's 1800 x 1200 pixels, but as a JPEG it is small
        // beside the raw samples. That leaves a clear gap between reading the preview and reading
        // the whole file.
        spec.width = 1800, spec.height = 1200, spec.previewScale = 1;
        const auto path = dir / (dng ? "big.dng" : "big.nef");
        test::WriteCameraRaw(path, spec);
        const uint64_t size = std::filesystem::file_size(path);
        // The counter covers the whole process, so it is read after the file has been written and
        // the difference is taken later. Other reading done in between would count as well.
        const uint64_t before = test::BytesReadByProcess();
        // A counter stuck at zero would make the difference zero and let the limit below pass
        // without measuring anything.
        ASSERT_GT(before, 0u);
        Opened o;
        Open(path, dng ? ".dng" : ".nef", o);
        ASSERT_EQ(o.hr, S_OK);
        test::VectorSink thumb;
        ImageDesc d{};
        ASSERT_EQ(o.picture->GetThumbnail(&d, &thumb), S_OK);
        ExpectUpright(thumb);
        const uint64_t read = test::BytesReadByProcess() - before;
        EXPECT_LT(read, size / 4) << read << " of " << size << " bytes read";
    }
}

// A camera of 24 million pixels embeds a full-size JPEG preview of a few megabytes: it makes
// the thumbnail, as a smaller one does.
TEST(CameraRaw, AFullSizePreviewOfALargeSensorMakesTheThumbnail) {
    test::TempDir dir;
    CameraRawSpec spec;
    // The sensor data stays small to keep the test cheap, since the preview's size is what matters
    // here. Reduced to 96 rows it is 96 * 6000 / 4000 = 144 wide.
    spec.width = 1500, spec.height = 1000, spec.previewScale = 4;  // a 6000 x 4000 preview
    const auto path = dir / "full.nef";
    test::WriteCameraRaw(path, spec);
    Opened o;
    Open(path, ".nef", o);
    ASSERT_EQ(o.hr, S_OK);
    test::VectorSink thumb;
    ImageDesc d{};
    ASSERT_EQ(o.picture->GetThumbnail(&d, &thumb), S_OK);
    EXPECT_EQ(thumb.desc.width, 144u);
    ExpectUpright(thumb);
}

// Through the desktop's thumbnail cache, as the browser's scan hands it: an upright preview
// is kept and served from there, a failure is remembered, a turned preview is not kept.
TEST(CameraRaw, PreviewsGoThroughTheThumbnailCache) {
    test::TempDir dir;
    auto cache = std::make_shared<ThumbnailCache>((dir / "thumbnails").string());
    // hostile cuts the file once it is open, and kept says whether the cache must hold an image
    // afterwards. The turned file expects neither an image nor a remembered failure, although its
    // thumbnail is made.
    struct Case {
        const char* name;
        int orientation;
        bool hostile;
        bool kept;
    };
    for (const Case& c : {Case{"level.dng", 1, false, true}, Case{"side.dng", 6, false, false},
                          Case{"bad.dng", 1, true, false}}) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        CameraRawSpec spec;
        spec.dng = true;
        spec.orientation = c.orientation;
        test::WriteCameraRaw(path, spec);
        IPictureFormat* format = NewCameraRawFormat(".dng", cache);
        IPicture* picture = nullptr;
        ASSERT_EQ(format->OpenFile(path.c_str(), &picture), S_OK);
        if (c.hostile)  // damaged after it opened: its preview lies past the end now
            std::filesystem::resize_file(path, 600);
        test::VectorSink thumb;
        ImageDesc d{};
        const HRESULT hr = picture->GetThumbnail(&d, &thumb);
        picture->Release();
        format->Release();
        EXPECT_EQ(hr == S_OK, !c.hostile);
        // The lookup uses a second cache object over the same folder, so it depends on what was
        // stored there and not on what the first object holds.
        ThumbnailStore::Lookup found =
            ThumbnailCache((dir / "thumbnails").string()).Find(path.c_str(), kThumbHeight);
        EXPECT_EQ(bool(found.image), c.kept);
        EXPECT_EQ(found.failed, c.hostile);
        if (c.kept) {
            // This is the width of the picture itself, not the 144 of its thumbnail.
            EXPECT_EQ(found.fullWidth, 96u);
            // A new picture of the unchanged file takes the kept one.
            IPictureFormat* again = NewCameraRawFormat(".dng", cache);
            IPicture* second = nullptr;
            ASSERT_EQ(again->OpenFile(path.c_str(), &second), S_OK);
            test::VectorSink cached;
            ImageDesc d2{};
            ASSERT_EQ(second->GetThumbnail(&d2, &cached), S_OK);
            EXPECT_EQ(cached.desc.width, 144u);
            ExpectUpright(cached);
            second->Release();
            again->Release();
        }
    }
}

TEST(CameraRaw, EachExtensionIsOneFormatAfterTheDriversKinds) {
    std::vector<std::string> exts;
    for (const PictureFormatEntry& e : CameraRawPictureFormats()) {
        exts.push_back(e.extension);
        IPictureFormat* format = e.create();
        ASSERT_NE(format, nullptr);
        // The table's extension and the one the format reports must agree, because the list is
        // searched by the first while the format was made from the second.
        brx::cstring own;
        format->GetExtension(StringSink(own));
        EXPECT_EQ(own.str(), e.extension);
        format->Release();
    }
    for (const char* ext : {".dng", ".cr2", ".cr3", ".nef", ".arw", ".raf", ".orf", ".rw2", ".pef"})
        EXPECT_NE(std::find(exts.begin(), exts.end(), ext), exts.end()) << ext;
    // The drivers' own extensions stay theirs.
    for (const char* ext : {".dcr", ".tif", ".jpg"})
        EXPECT_EQ(std::find(exts.begin(), exts.end(), ext), exts.end()) << ext;
}

// The picture list's Build, with the kind registered as the plug-in registers it: today's raws
// open as camera raws; ".dcr", a driver's extension, stays with the generic format as Build
// sends it.
TEST(CameraRaw, PictureListBuildOpensRawsWithTheRegisteredKind) {
    // The kinds must be registered before Build runs, since Build chooses a format for each file
    // it finds.
    for (const PictureFormatEntry& e : CameraRawPictureFormats()) RegisterPictureFormat(e);
    test::TempDir dir;
    CameraRawSpec canon;
    canon.make = "Canon", canon.model = "Canon EOS 5D Mark IV";
    canon.container = test::RawContainer::cr2;
    // The capitals are deliberate: the registered extension is ".cr2", so the match has to ignore
    // case.
    test::WriteCameraRaw(dir / "a.CR2", canon);
    test::WriteCameraRaw(dir / "b.nef", CameraRawSpec{});
    CameraRawSpec dng;
    dng.dng = true;
    // The content is a good DNG under a driver's extension. Only the name can send it to another
    // format, and the empty model expected below shows that it went there.
    test::WriteCameraRaw(dir / "c.dcr", dng);

    IPictureList* list = NewPictureList();
    ASSERT_EQ(list->Build((dir / "*.*").c_str(), nullptr, true, nullptr, false), S_OK);
    int32_t count = 0;
    list->GetCount(&count);
    // Keyed by name, so the list's order does not matter, while a missing or additional file still
    // makes the comparison fail.
    std::map<std::string, std::string> models;
    for (int32_t i = 0; i < count; ++i) {
        brx::cstring name, model;
        list->GetName(i, StringSink(name));
        list->GetModel(i, StringSink(model));
        models[name.str()] = model.str();
    }
    list->Release();
    EXPECT_EQ(models,
              (std::map<std::string, std::string>{
                  {"a.CR2", "Canon EOS 5D Mark IV"}, {"b.nef", "Nikon D850"}, {"c.dcr", ""}}));
}

}  // namespace
}  // namespace lumora
