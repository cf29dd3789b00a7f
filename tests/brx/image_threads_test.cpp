// The browser decodes thumbnails on its scan thread while other threads read pictures: the
// readers keep no shared state (codec error handlers are per decode), so concurrent reads of
// every format, good and bad, give the same results as one thread does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "brx/image.h"
#include "brx/jpeg.h"
#include "brx/resample.h"
#include "support/image_files.h"

namespace {

namespace t = lumora::test;

// What one read produced, reduced to values that compare cheaply. The defaulted == covers all four
// fields, so the error text has to match as well as the pixels.
struct Outcome {
    bool decoded = false;
    int width = 0;
    std::string error;
    uint32_t sum = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// A null result marks a failed read: the picture fields then keep their defaults and only the
// error text tells outcomes apart.
Outcome Decode(const std::string& bytes) {
    Outcome out;
    brx::cstring error;
    auto snap = brx::ReadImageMemory(bytes.data(), bytes.size(), &error);
    out.error = error.str();
    if (snap) {
        out.decoded = true;
        out.width = snap->width();
        // Resampling to 5x3 runs the resampler on several threads too, and keeps the byte sum far
        // below the range of uint32_t.
        auto small = brx::ResampleSnap(*snap, 5, 3);
        for (size_t i = 0; i < small->size(); ++i) out.sum += small->data()[i];
    }
    return out;
}

TEST(ImageThreadsTest, ConcurrentReadsMatchSingleThreadedOnes) {
    const t::ImageSpec spec{40, 30, t::Pattern::Gradient};
    const std::vector<std::string> files = {
        t::MakeJpeg(spec),
        t::MakeJpeg(spec, t::JpegKind::Progressive),
        t::MakePng(spec, t::PngKind::Interlaced),
        t::MakeTiff(spec, t::TiffKind::Lzw),
        t::MakeBmp(spec),
        t::MakeTga(spec, t::TgaKind::Rle24),
        t::Truncated(t::MakePng(spec), 60),
        t::Truncated(t::MakeTiff(spec), 30),
        t::HostileImage(t::HostileFormat::Png, 50000, 50000),
        t::HostileImage(t::HostileFormat::Tiff, 40000, 40000),
        t::HostileImage(t::HostileFormat::Bmp, 40000, 40000),
        t::Garbage(500),
    };
    std::vector<Outcome> expected;
    // Read on this thread before any other starts, as the reference for every later result.
    for (const std::string& f : files) expected.push_back(Decode(f));

    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    // Sized before the threads start, so the outer vector never reallocates. Each thread appends
    // only to its own inner vector, which needs no lock.
    std::vector<std::vector<Outcome>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread starts at a different file, so different formats are decoded side by
            // side rather than all threads moving through the list in step.
            for (int r = 0; r < kRounds; ++r)
                for (size_t k = 0; k < files.size(); ++k)
                    got[i].push_back(Decode(files[(k + i) % files.size()]));
        });
    // The results may be read only after the joins.
    for (auto& th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(got[i].size(), files.size() * kRounds);
        for (size_t n = 0; n < got[i].size(); ++n) {
            // Repeats the rotation used when reading: for thread 2 and n = 13 of 12 files, 13 % 12
            // = 1 and (1 + 2) % 12 = 3, so the result belongs to file 3.
            const size_t k = (n % files.size() + i) % files.size();
            EXPECT_EQ(got[i][n], expected[k])
                << "thread " << i << " file " << k << ": " << got[i][n].error;
        }
    }
}

}  // namespace
