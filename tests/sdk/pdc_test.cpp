// The PDC SDK stand-in's entry points that the camera and picture code pass through without
// using themselves: folder listings, copying with progress, configuration, sub-sampling and
// output windows, colour-management state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/dcs315/dcs315_fixture.h"
#include "pdc/api.h"
#include "pdc/sim.h"
#include "support/fifo_release.h"
#include "support/process_io.h"
#include "support/raw_dng.h"

// The stand-in's entry points, linked directly.
extern "C" PdcStatus DCOpenDriver(const PdcDriverParams*, uint32_t);
extern "C" PdcStatus DCCloseDriver(void);
extern "C" PdcStatus DCFindFirstCamera(PdcSource*);
extern "C" PdcStatus DCOpenSource(PdcSource*);
extern "C" PdcStatus DCCloseSource(PdcSource*);
extern "C" PdcStatus DCOpenCameraFolder(PdcSource*, PdcSource*);
extern "C" PdcStatus DCGetFolderList(PdcSource*, const char*, uint32_t*, PdcFolder*);
extern "C" PdcStatus DCFindFirstFolder(PdcSource*, const char*, PdcFolder*);
extern "C" PdcStatus DCFindNextFolder(PdcSource*, PdcFolder*);
extern "C" PdcStatus DCCopyImageToFolderWithProgressCB(PdcSource*, int32_t, const char*,
                                                       PdcProgressProc, void*);
extern "C" PdcStatus DCGetConfig(PdcSource*, PdcConfig*);
extern "C" PdcStatus DCSetConfig(PdcSource*, const PdcConfig*);
extern "C" PdcStatus DCTestCamera(PdcSource*, uint32_t*);
extern "C" PdcStatus DCOpenImage(PdcSource*, int32_t, const char*, PdcImage*);
extern "C" PdcStatus DCCloseImage(PdcImage*);
extern "C" PdcStatus DCSetSubSample(PdcImage*, uint32_t);
extern "C" PdcStatus DCSetOutputWindow(PdcImage*, const PdcWindow16*);
extern "C" PdcStatus DCGetImage(PdcImage*, const PdcBuffer*, PdcProgressProc);
extern "C" PdcStatus DCGetThumbnail(PdcImage*, void*);
extern "C" PdcStatus DCGetExtension(PdcImage*, uint32_t, void*);
extern "C" PdcStatus DCCalculateWhiteBalance(PdcImage*, const PdcRegion*, PdcWhiteBalance*);
extern "C" PdcStatus DCKCMSOpen(PdcImage*, uint32_t);
extern "C" PdcStatus DCKCMSSetMode(PdcImage*, uint32_t);
extern "C" PdcStatus DCKCMSGetMode(PdcImage*, uint32_t*);
extern "C" PdcStatus DCKCMSSetProfile(PdcImage*, uint32_t, const char*, uint32_t, uint32_t,
                                      uint32_t);
extern "C" PdcStatus DCKCMSGetProfileInfo(PdcImage*, uint32_t, PdcKcmsProfileInfo*, uint32_t,
                                          uint32_t);
extern "C" PdcStatus DCKCMSGetLastStatus(PdcImage*, uint32_t*);
extern "C" PdcStatus DCKCMSGetErrorText(uint32_t, char*, uint32_t);

namespace lumora::test {
namespace {

// Gives each test an open driver and one simulated camera, already found and opened as a source.
// cam_ names the camera to the sim_ functions, which script and inspect it, while camera_ is the
// same camera as the SDK's callers see it.
class PdcSdkTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        PdcDriverParams params{1, 7, 0, 27};
        // A driver that is already open will do as well. The second call is made only when the
        // first does not answer PDC_OK.
        ASSERT_TRUE(DCOpenDriver(&params, 1) == PDC_OK ||
                    DCOpenDriver(&params, 1) == PDC_ALREADY_DONE);
        cam_ = AddCamera();
        camera_.kind = PDC_SOURCE_CAMERA;
        camera_.folderKind = PDC_FOLDER_CAMERA;
        ASSERT_EQ(DCFindFirstCamera(&camera_), PDC_OK);
        ASSERT_EQ(DCOpenSource(&camera_), PDC_OK);
    }
    void TearDown() override {
        // Closed in the reverse order of opening, the simulator last. The results are ignored,
        // since a test may have unplugged the camera by now.
        DCCloseSource(&camera_);
        DCCloseDriver();
        SimFixture::TearDown();
    }
    int32_t cam_ = 0;
    PdcSource camera_{};
};

// Notes each reported count in the vector passed as context, so a test can look at the whole
// course of a copy. It answers nonzero only if the count exceeds the total.
int32_t CountProgress(uint32_t done, uint32_t total, void* context) {
    auto* calls = static_cast<std::vector<uint32_t>*>(context);
    calls->push_back(done);
    return done > total ? 1 : 0;
}

TEST_F(PdcSdkTest, FoldersAreListedAndImagesCopiedWithProgress) {
    ASSERT_EQ(sim_add_folder(cam_, "\\CARD0\\MFLASH"), 0);
    ASSERT_EQ(sim_add_folder(cam_, "\\CARD0\\OTHER"), 0);
    ASSERT_EQ(sim_add_folder(cam_, "\\CARD0\\OTHER\\DEEP"), 0);
    uint32_t count = 0;
    // Called twice: without a buffer it tells how many folders there are, and with one it fills
    // them in. DEEP lies one level further down and is not counted.
    ASSERT_EQ(DCGetFolderList(&camera_, "\\CARD0", &count, nullptr), PDC_OK);
    EXPECT_EQ(count, 2u) << "direct subfolders only";
    std::vector<PdcFolder> folders(count);
    ASSERT_EQ(DCGetFolderList(&camera_, "\\CARD0", &count, folders.data()), PDC_OK);
    // name is the last part of the path alone, while path is the whole of it.
    EXPECT_STREQ(folders[0].name, "MFLASH");
    EXPECT_STREQ(folders[1].path, "\\CARD0\\OTHER");
    PdcFolder f{};
    ASSERT_EQ(DCFindFirstFolder(&camera_, "\\CARD0", &f), PDC_OK);
    ASSERT_EQ(DCFindNextFolder(&camera_, &f), PDC_OK);
    EXPECT_STREQ(f.name, "OTHER");
    // There are two subfolders, so the search is used up after OTHER and says so with an error
    // rather than repeating the last folder.
    EXPECT_EQ(DCFindNextFolder(&camera_, &f), uint32_t(PDC_ERR_NOT_FOUND));

    WriteRaw(dir_ / "raw.tif");
    ASSERT_EQ(sim_put_image(cam_, "\\CARD0\\MFLASH", (dir_ / "raw.tif").c_str()), 0);
    PdcSource store{};
    // The path is the input here: it names the folder to open on the camera and must be filled in
    // first.
    std::strcpy(store.folderPath, "\\CARD0\\MFLASH");
    ASSERT_EQ(DCOpenCameraFolder(&camera_, &store), PDC_OK);
    std::vector<uint32_t> progress;
    auto out = dir_ / "copy.tif";
    ASSERT_EQ(DCCopyImageToFolderWithProgressCB(&store, 0, out.c_str(), CountProgress, &progress),
              PDC_OK);
    EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(dir_ / "raw.tif"));
    ASSERT_FALSE(progress.empty());
    // The counts are running totals in bytes, so the last one equals the size of the finished
    // copy.
    EXPECT_EQ(progress.back(), uint32_t(std::filesystem::file_size(out)));
    // Images count from 0 and the folder holds one, so index 1 is the first that does not exist.
    EXPECT_EQ(DCCopyImageToFolderWithProgressCB(&store, 1, out.c_str(), nullptr, nullptr),
              uint32_t(PDC_ERR_NOT_FOUND));
    DCCloseSource(&store);
}

TEST_F(PdcSdkTest, ConfigurationAndSelfTest) {
    PdcConfig config{};
    // The current settings are read first and two of them changed, so that writing the record back
    // leaves the others as they were.
    ASSERT_EQ(DCGetConfig(&camera_, &config), PDC_OK);
    config.maxMemoryImages = 5;
    config.saveToCard = 1;
    ASSERT_EQ(DCSetConfig(&camera_, &config), PDC_OK);
    int32_t max = 0, save = 0;
    // Read from the simulated camera and not through DCGetConfig, which shows that the values
    // reached it.
    sim_get_property(cam_, "maxMemoryImages", &max);
    sim_get_property(cam_, "saveEnable", &save);
    EXPECT_EQ(max, 5);
    EXPECT_EQ(save, 1);
    config.maxMemoryImages = 0;
    EXPECT_EQ(DCSetConfig(&camera_, &config), uint32_t(PDC_ERR_BAD_PARAMETER));
    // Starts at a value other than the expected one, so the zero below must have been written by
    // the call.
    uint32_t result = 9;
    EXPECT_EQ(DCTestCamera(&camera_, &result), PDC_OK);
    EXPECT_EQ(result, 0u);
    // The source stays open while its camera goes away, so the failure has to surface in the next
    // command sent to it.
    sim_unplug_camera(cam_);
    EXPECT_EQ(DCTestCamera(&camera_, &result), uint32_t(PDC_SBP2_AGENT_STATE_DEAD));
}

TEST_F(PdcSdkTest, HalfSizeAndWindowsAndColourManagementState) {
    WriteRaw(dir_ / "raw.tif", {.width = 96, .height = 64});
    PdcSource folder{};
    std::strcpy(folder.folderPath, dir_.str().c_str());
    ASSERT_EQ(DCOpenSource(&folder), PDC_OK);
    PdcImage image{};
    ASSERT_EQ(DCOpenImage(&folder, -1, "raw.tif", &image), PDC_OK);
    // The refused open is given the record of the image that is already open. That image is used
    // further on, so a refusal must leave the record as it was.
    EXPECT_EQ(DCOpenImage(&folder, -1, "../raw.tif", &image), uint32_t(PDC_ERR_BAD_PARAMETER))
        << "a name in the folder only";
    ASSERT_EQ(DCSetSubSample(&image, 2), PDC_OK);
    // Half of 96 x 64 on each side, at three bytes a pixel: 48 * 32 * 3 = 4608 bytes.
    EXPECT_EQ(image.imageBytes, 48u * 32u * 3u);
    ASSERT_EQ(DCSetSubSample(&image, 1), PDC_OK);
    // The window is given by its edges, not by a size: 48 - 16 and 40 - 8 make 32 x 32 pixels, or
    // 3072 bytes. Sub-sampling was set back to 1 just before, so the window is not halved.
    PdcWindow16 window{16, 8, 48, 40};
    ASSERT_EQ(DCSetOutputWindow(&image, &window), PDC_OK);
    EXPECT_EQ(image.imageBytes, 32u * 32u * 3u);
    // One byte short is enough for a refusal, so callers must size their buffer from imageBytes
    // after the last change of window or sub-sampling.
    std::vector<uint8_t> small(image.imageBytes - 1);
    PdcBuffer tooSmall{small.data(), uint32_t(small.size()), 0, 0};
    EXPECT_EQ(DCGetImage(&image, &tooSmall, nullptr), uint32_t(PDC_ERR_BAD_PARAMETER));
    std::vector<uint8_t> pixels(image.imageBytes);
    PdcBuffer buffer{pixels.data(), uint32_t(pixels.size()), 0, 0};
    EXPECT_EQ(DCGetImage(&image, &buffer, nullptr), PDC_OK);
    // The right edge is one pixel beyond the width of 96, the smallest step outside.
    PdcWindow16 outside{0, 0, 97, 64};
    EXPECT_EQ(DCSetOutputWindow(&image, &outside), uint32_t(PDC_ERR_BAD_PARAMETER));

    uint32_t mode = 9;
    // Colour management has to be opened for the image before its mode can be set.
    EXPECT_EQ(DCKCMSSetMode(&image, 1), uint32_t(PDC_ERR_NOT_OPEN));
    ASSERT_EQ(DCKCMSOpen(&image, 0), PDC_OK);
    ASSERT_EQ(DCKCMSSetMode(&image, 1), PDC_OK);
    ASSERT_EQ(DCKCMSGetMode(&image, &mode), PDC_OK);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(DCKCMSSetProfile(&image, 0, (dir_ / "none.icc").c_str(), 0, 0, 0),
              uint32_t(PDC_ERR_NOT_FOUND));
    uint32_t last = 0;
    // The failure of the profile call above is remembered with the image, and can be fetched
    // afterwards and turned into text.
    DCKCMSGetLastStatus(&image, &last);
    EXPECT_EQ(last, uint32_t(PDC_ERR_NOT_FOUND));
    char text[64];
    EXPECT_EQ(DCKCMSGetErrorText(last, text, sizeof text), PDC_OK);
    EXPECT_STREQ(text, "profile not found");
    WriteFile(dir_ / "studio.icc", "profile");
    ASSERT_EQ(DCKCMSSetProfile(&image, 1, (dir_ / "studio.icc").c_str(), 0, 0, 0), PDC_OK);
    PdcKcmsProfileInfo info{};
    ASSERT_EQ(DCKCMSGetProfileInfo(&image, 1, &info, sizeof info, 0), PDC_OK);
    EXPECT_STREQ(info.description, "studio.icc");
    EXPECT_EQ(DCCloseImage(&image), PDC_OK);
    // No image is left open, so the refused open above did not leave one behind either.
    EXPECT_EQ(sim_open_images(), 0);
    DCCloseSource(&folder);
}

// Files of a folder that are no raw files to trust: a FIFO or a device under a raw name is
// refused at once, and a raw whose CFA pattern would crash LibRaw is refused as a bad file,
// by name in a folder and when scripted into a camera; the good file beside them opens.
TEST_F(PdcSdkTest, FolderFilesThatAreNoRawsToTrustAreRefused) {
    WriteRaw(dir_ / "raw.tif", {.width = 96, .height = 64});
    ASSERT_EQ(::mkfifo((dir_ / "pipe.tif").c_str(), 0600), 0);
    // A link to a device that never runs out of bytes: reading it to the end would not finish, so
    // the kind of file has to be judged behind the link and not by its name.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.tif");
    // Tag 33422 is the CFA pattern. All 36 entries name the same colour, so the sensor mosaic
    // described has no mix of colours to develop from.
    std::vector<uint8_t> bad = WriteRawDng(
        56, 56, 20000, [](TiffTags& t) { t[33422] = Bytes(std::vector<uint8_t>(36, 1)); });
    WriteFile(dir_ / "bad.tif", std::string(bad.begin(), bad.end()));
    PdcSource folder{};
    std::strcpy(folder.folderPath, dir_.str().c_str());
    ASSERT_EQ(DCOpenSource(&folder), PDC_OK);
    struct Case {
        const char* name;
        uint32_t status;
    };
    constexpr Case kCases[] = {
        {"pipe.tif", uint32_t(PDC_ERR_NOT_FOUND)},
        {"zero.tif", uint32_t(PDC_ERR_NOT_FOUND)},
        {"bad.tif", uint32_t(PDC_ERR_BAD_FILE)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PdcImage image{};
        uint32_t status = 0;
        int32_t put = 0;
        ASSERT_TRUE(ReturnsPromptly(dir_ / "pipe.tif", [&] {
            status = DCOpenImage(&folder, -1, c.name, &image);
            put = sim_put_image(cam_, "MEMORY", (dir_ / c.name).c_str());
        }));
        EXPECT_EQ(status, c.status);
        // Putting bad.tif into the camera succeeds, since it is an ordinary file whatever its
        // content. The pipe and the device are turned away at that point already.
        EXPECT_EQ(put, c.status == uint32_t(PDC_ERR_BAD_FILE) ? 0 : -1);
    }
    PdcImage image{};
    // The folder source still works after the refusals.
    ASSERT_EQ(DCOpenImage(&folder, -1, "raw.tif", &image), PDC_OK);
    EXPECT_EQ(DCCloseImage(&image), PDC_OK);
    DCCloseSource(&folder);
}

// What a caller reads of an open image: the record (but for its handles and names) and the
// capture values, each with its answer.
auto Answers(PdcImage& image) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> values;
    // Each value is kept as its status and two plain words, so any kind of value is compared bit
    // for bit and a failing answer counts as well. The words are zeroed first, so one that a call
    // leaves alone compares equal.
    for (uint32_t id : {PDC_EXT_EXPOSURE_TIME, PDC_EXT_APERTURE, PDC_EXT_EXPOSURE,
                        PDC_EXT_EXPOSURE_BIAS, PDC_EXT_FOCAL_LENGTH}) {
        uint32_t words[2] = {};
        const uint32_t status = DCGetExtension(&image, id, words);
        values.emplace_back(status, words[0], words[1]);
    }
    // The texts are copied into strings because comparing character arrays would compare their
    // addresses. The copies also let the answers outlive the image record.
    return std::tuple(std::string(image.model), std::string(image.serialNumber),
                      std::vector<uint16_t>(image.date, image.date + 6), image.imageType,
                      image.channels, image.bitsPerChannel, image.subSample, image.padBytes,
                      image.thumbWidth, image.thumbHeight, image.thumbBytes, image.width,
                      image.height, image.rotation, image.imageBytes, values);
}

// The status goes out through a reference, so that this can run on another thread while the checks
// stay in the test.
std::vector<uint8_t> Thumbnail(PdcImage& image, uint32_t& status) {
    std::vector<uint8_t> pixels(image.thumbBytes);
    status = DCGetThumbnail(&image, pixels.data());
    return pixels;
}

// A raw of a folder opened by name reads only what its facts need (a small part of the file,
// as the kernel counts the process's reads); its answers, its thumbnail and its picture are
// those of the same file opened from the camera's memory, which holds it whole. Two callers
// making the thumbnail of one image at once get the same one.
TEST_F(PdcSdkTest, AFolderRawOpensForItsFactsAloneAndReadsThePictureWhenDeveloped) {
    const auto path = dir_ / "big.tif";
    WriteRaw(path, {.width = 1200, .height = 800});
    const uint64_t size = std::filesystem::file_size(path);
    ASSERT_EQ(sim_put_image(cam_, "MEMORY", path.c_str()), 0);
    PdcSource memory{};
    std::strcpy(memory.folderPath, "MEMORY");
    ASSERT_EQ(DCOpenCameraFolder(&camera_, &memory), PDC_OK);
    PdcSource folder{};
    std::strcpy(folder.folderPath, dir_.str().c_str());
    ASSERT_EQ(DCOpenSource(&folder), PDC_OK);

    // Taken after the file was written, put into the camera and both folders were opened, so the
    // difference covers just the open by name. The stored image is opened after the second reading
    // for the same reason.
    const uint64_t before = BytesReadByProcess();
    PdcImage byName{};
    ASSERT_EQ(DCOpenImage(&folder, -1, "big.tif", &byName), PDC_OK);
    const uint64_t read = BytesReadByProcess() - before;
    EXPECT_LT(read, size / 8) << read << " of " << size << " bytes read";
    PdcImage stored{};
    ASSERT_EQ(DCOpenImage(&memory, 0, nullptr, &stored), PDC_OK);
    EXPECT_EQ(Answers(byName), Answers(stored));

    uint32_t first = 0, second = 0, kept = 0;
    // Both callers ask for the thumbnail of the same image, which until now has read its facts
    // alone, so they may meet in the first development. Each writes its own status, and second is
    // read only after get has waited for the other thread.
    auto other = std::async(std::launch::async, [&] { return Thumbnail(byName, second); });
    const std::vector<uint8_t> thumb = Thumbnail(byName, first);
    EXPECT_EQ(other.get(), thumb);
    EXPECT_EQ(Thumbnail(stored, kept), thumb);
    EXPECT_EQ(std::tie(first, second, kept), std::tuple(PDC_OK, PDC_OK, PDC_OK));
    for (PdcImage* image : {&byName, &stored}) ASSERT_EQ(DCSetSubSample(image, 2), PDC_OK);
    // Sized after the sub-sampling, which changes imageBytes: at half size 600 * 400 * 3 = 720000
    // bytes.
    std::vector<uint8_t> a(byName.imageBytes), b(stored.imageBytes);
    PdcBuffer intoA{a.data(), uint32_t(a.size()), 0, 0}, intoB{b.data(), uint32_t(b.size()), 0, 0};
    EXPECT_EQ(DCGetImage(&byName, &intoA, nullptr), PDC_OK);
    EXPECT_EQ(DCGetImage(&stored, &intoB, nullptr), PDC_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(DCCloseImage(&byName), PDC_OK);
    EXPECT_EQ(DCCloseImage(&stored), PDC_OK);
    DCCloseSource(&memory);
    DCCloseSource(&folder);
}

// A file cut after its image was opened, or written over in place with what is no raw, before
// it is developed: every development answers the bad-file error, and the image still closes.
TEST_F(PdcSdkTest, AFolderRawSpoiltBeforeItsDevelopmentIsABadFile) {
    // spoil runs between opening and developing. It damages the file in place, under the same path
    // that the open image came from.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const Case kCases[] = {
        {"cut",
         [](const std::filesystem::path& p) {
             // The cut leaves half the file, so data that the open image counted on is no longer
             // there.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         }},
        {"written over",
         [](const std::filesystem::path& p) {
             // Opening for both input and output does not truncate, so the file keeps its length
             // and only its bytes change. A check of the size alone would not notice.
             std::ofstream(p, std::ios::in | std::ios::out | std::ios::binary)
                 << std::string(std::filesystem::file_size(p), 'x');
         }},
    };
    PdcSource folder{};
    std::strcpy(folder.folderPath, dir_.str().c_str());
    ASSERT_EQ(DCOpenSource(&folder), PDC_OK);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / "spoilt.tif";
        // Written anew in each round, because the previous case left a spoilt file under this
        // name.
        WriteRaw(path, {.width = 96, .height = 64});
        PdcImage image{};
        ASSERT_EQ(DCOpenImage(&folder, -1, "spoilt.tif", &image), PDC_OK);
        c.spoil(path);

        uint32_t status = 0;
        Thumbnail(image, status);
        EXPECT_EQ(status, uint32_t(PDC_ERR_BAD_FILE));
        // imageBytes was filled in at opening, so the buffer has the right size even now. The
        // error must then come from the file and not from a buffer refused as too small.
        std::vector<uint8_t> pixels(image.imageBytes);
        PdcBuffer buffer{pixels.data(), uint32_t(pixels.size()), 0, 0};
        EXPECT_EQ(DCGetImage(&image, &buffer, nullptr), uint32_t(PDC_ERR_BAD_FILE));
        PdcRegion region{0, 0, 16, 16};
        PdcWhiteBalance balance{};
        // The white balance is worked out from the picture as well, so it meets the same spoilt
        // data. The three calls are made in turn on one image, so a failed development must not
        // make the next one look successful.
        EXPECT_EQ(DCCalculateWhiteBalance(&image, &region, &balance), uint32_t(PDC_ERR_BAD_FILE));
        EXPECT_EQ(DCCloseImage(&image), PDC_OK);
    }
    DCCloseSource(&folder);
}

}  // namespace
}  // namespace lumora::test
