// The DCS Pro stand-in's raw images through its entry points, as the binding calls them: what
// opening a file reads, where the thumbnail comes from, a file cut after opening, and one
// image developed on several threads at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dcspro/api.h"
#include "dcspro/sim.h"
#include "rawkit/rawkit.h"
#include "support/image_compare.h"
#include "support/process_io.h"
#include "support/temp_dir.h"
#include "tests/drivers/dcspro/dcspro_fixture.h"

namespace lumora::test {
namespace {

constexpr rawkit::Multipliers kDaylight{2.0, 1.0, 1.5};

// The test card as a DCS 760 raw shot in daylight, with or without the kit's preview.
std::string WriteCard(const TempDir& dir, const std::string& name, int w, int h,
                      int orientation = 1, bool preview = true) {
    const std::vector<uint8_t> card = rawkit::TestCard(w, h);
    rawkit::DngSpec spec;
    spec.model = "DCS 760";
    spec.balance = kDaylight;
    spec.orientation = orientation;
    spec.previewSide = preview ? rawkit::DngSpec::kDefaultPreviewSide : 0;
    spec.values = {{"serial", "K760-04242"}, {"wb.capture", "0"}};
    const std::string path = (dir / name).string();
    rawkit::WriteDng(path, {card.data(), w, h, 3 * w}, spec);
    return path;
}

class DcsProImage : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_dcspro_reset();
        ASSERT_EQ(KPDCInitialize(1, &session_), kKpdcOk);
    }
    void TearDown() override {
        for (KPDCRef ref : refs_) KPDCFreeRef(ref);
        EXPECT_EQ(sim_dcspro_live_refs(), 0);
    }

    // Opens a file as the binding does: a descriptor the stream owns, then the image.
    KPDCRef Open(const std::string& path, KPDCRef* stream = nullptr) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        KPDCRef s = nullptr, image = nullptr;
        EXPECT_EQ(KPDCAllocIORefFromFileHandleRef(session_, fd, &s), kKpdcOk);
        EXPECT_EQ(KPDCAllocImage(s, &image), kKpdcOk);
        if (stream)
            *stream = s;
        else
            refs_.push_back(s);
        if (image)
            refs_.push_back(image);
        return image;
    }

    static int Int(KPDCRef image, uint32_t attribute) {
        uint16_t v = 0;
        uint32_t size = sizeof v;
        EXPECT_EQ(KPDCGetAttributeValue(image, attribute, &size, &v), kKpdcOk);
        return v;
    }

    // A rectangle of the whole picture in `mode`, as top-down RGB of the samples' high bytes.
    static KPDCStatus Develop(KPDCRef image, int32_t mode, std::vector<uint8_t>* rgb, int* w,
                              int* h) {
        const uint32_t wa = mode == kKpdcFull   ? kKpdcAttrWidth
                            : mode == kKpdcHalf ? kKpdcAttrSampleWidth
                                                : kKpdcAttrThumbWidth;
        *w = Int(image, wa), *h = Int(image, wa + 1);
        std::vector<uint16_t> px(size_t(*w) * *h * 3);
        KPDCRect rect{0, 0, *w, *h};
        KPDCBufferDesc buffer{};
        buffer.data = px.data();
        buffer.channels = 3;
        buffer.bitsPerChannel = 16;
        buffer.pixelBytes = 6;
        buffer.rowBytes = 6 * *w;
        const KPDCStatus s = KPDCGetImageRectangle(image, mode, &rect, &buffer, nullptr, nullptr);
        rgb->resize(px.size());
        for (size_t i = 0; i < px.size(); ++i) (*rgb)[i] = uint8_t(px[i] >> 8);
        return s;
    }

    KPDCSession session_ = nullptr;
    std::vector<KPDCRef> refs_;
    TempDir dir_;
};

// Opening a file for its facts reads its directories and tags, not its picture; the picture
// is read by the first development, which still works once the caller's stream is gone.
TEST_F(DcsProImage, OpeningReadsTheFactsAndADevelopmentThePicture) {
    const std::string path = WriteCard(dir_, "big.dcr", 2400, 1600);
    const uint64_t size = std::filesystem::file_size(path);
    const uint64_t before = BytesReadByProcess();
    KPDCRef stream = nullptr;
    KPDCRef image = Open(path, &stream);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Int(image, kKpdcAttrWidth), 2400);
    EXPECT_EQ(Int(image, kKpdcAttrThumbWidth), 150);
    char model[32] = {};
    uint32_t length = sizeof model;
    EXPECT_EQ(KPDCGetAttributeValue(image, kKpdcAttrModel, &length, model), kKpdcOk);
    EXPECT_STREQ(model, "DCS 760");
    const uint64_t opened = BytesReadByProcess() - before;
    EXPECT_LT(opened, size / 8) << opened << " of " << size << " bytes read";

    ASSERT_EQ(KPDCFreeRef(stream), kKpdcOk);  // closes the caller's descriptor
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_EQ(Develop(image, kKpdcHalf, &rgb, &w, &h), kKpdcOk);
    EXPECT_EQ(w, 1200);
    EXPECT_GE(BytesReadByProcess() - before, size * 9 / 10);
}

// The as-shot thumbnail of a file with the kit's preview is made from the preview: the same
// size, orientation and picture as the development of a file without one, for a fraction of
// the reading. Any other thumbnail (here a linear one) is developed.
TEST_F(DcsProImage, TheAsShotThumbnailComesFromThePreview) {
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string tag = std::to_string(orientation);
        const std::string with = WriteCard(dir_, "with" + tag + ".dcr", 1800, 1200, orientation);
        const std::string without =
            WriteCard(dir_, "without" + tag + ".dcr", 1800, 1200, orientation, false);
        std::vector<uint8_t> fromPreview, developed;
        int w = 0, h = 0, dw = 0, dh = 0;
        KPDCRef a = Open(with);
        const uint64_t before = BytesReadByProcess();
        ASSERT_EQ(Develop(a, kKpdcThumbnail, &fromPreview, &w, &h), kKpdcOk);
        const uint64_t read = BytesReadByProcess() - before;
        EXPECT_LT(read, std::filesystem::file_size(with) / 4) << read << " bytes read";
        ASSERT_EQ(Develop(Open(without), kKpdcThumbnail, &developed, &dw, &dh), kKpdcOk);
        EXPECT_EQ(w, 150);  // upright, whichever way the sensor's picture is stored
        EXPECT_EQ(h, 100);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        const double psnr = Psnr(fromPreview.data(), developed.data(), developed.size());
        EXPECT_GT(psnr, 30.0);
        Keep(fromPreview, w, h, "thumb-preview-" + tag + ".png");
        Keep(developed, w, h, "thumb-developed-" + tag + ".png");

        const uint32_t on = 1;
        ASSERT_EQ(KPDCSetAttributeValue(a, kKpdcAttrLinear, kKpdcBool, sizeof on, &on), kKpdcOk);
        const uint64_t linearFrom = BytesReadByProcess();
        ASSERT_EQ(Develop(a, kKpdcThumbnail, &developed, &dw, &dh), kKpdcOk);
        EXPECT_GT(BytesReadByProcess() - linearFrom, std::filesystem::file_size(with) / 2);
        EXPECT_EQ(dw, w);
    }
}

// A file cut after it was opened answers the stand-in's bad-file error for each development
// that meets the cut, and the facts read at opening still stand.
TEST_F(DcsProImage, AFileCutAfterOpeningGivesTheBadFileError) {
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "with preview" : "without preview");
        const std::string path =
            WriteCard(dir_, preview ? "cut1.dcr" : "cut0.dcr", 600, 400, 1, preview);
        KPDCRef image = Open(path);
        ASSERT_NE(image, nullptr);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        for (int32_t mode : {kKpdcThumbnail, kKpdcFull, kKpdcHalf}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(Develop(image, mode, &rgb, &w, &h), kKpdcErrDevelop);
        }
        EXPECT_EQ(Int(image, kKpdcAttrWidth), 600);
    }
}

// One image developed on four threads at once: its picture is read under the image's lock and
// every thread gets the same picture.
TEST_F(DcsProImage, OneImageDevelopsOnSeveralThreadsAtOnce) {
    KPDCRef image = Open(WriteCard(dir_, "shared.dcr", 480, 320));
    std::vector<std::vector<uint8_t>> out(4);
    std::vector<KPDCStatus> status(4, -1);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                int w = 0, h = 0;
                status[i] = Develop(image, i % 2 ? kKpdcFull : kKpdcHalf, &out[i], &w, &h);
            });
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(status[i], kKpdcOk);
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1], out[3]);
}

}  // namespace
}  // namespace lumora::test
