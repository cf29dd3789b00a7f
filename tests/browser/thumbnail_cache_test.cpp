// The desktop's thumbnail cache: names and URIs as the desktop makes them, the entry reader
// against crafted entries, and a real model scanning real folders twice (real threads), with
// the cache in a folder of the test's own (XDG_CACHE_HOME).
#include "browser/thumbnail_cache.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <lumora/browser/picture_list_interface.h>
#include "browser/browser_model.h"
#include "browser/browser_settings.h"
#include "browser/thumbnail_entry.h"
#include "brx/png_text.h"
#include "support/cache_home.h"
#include "support/image_files.h"
#include "support/png_chunks.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lumora::BrowserModel;
using lumora::EntryExpectation;
using lumora::EntryFacts;
using lumora::EntryVerdict;
using lumora::ThumbnailCache;
using lumora::test::CacheHome;
using lumora::test::ImageSpec;
using lumora::test::Pattern;
using lumora::test::Rgb;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

// The first column is a plain path, the second the exact URI text expected. Punctuation such as
// !$&'()*+ stays as it is, while a space, #, ?, % and even a semicolon become a percent sign and
// two upper-case hex digits.
TEST(ThumbnailCacheNames, UrisAndHashesAsTheDesktopMakesThem) {
    struct Case {
        const char* path;
        const char* uri;
    };
    // Escaping goes byte by byte, not by character: the two bytes c3 a9 of the last path turn into
    // %C3%A9. A literal % must be escaped too (e%f becomes e%25f), or it would read as the start
    // of an escape.
    constexpr Case kCases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/a b/c#d?e%f.jpg", "file:///a%20b/c%23d%3Fe%25f.jpg"},
        {"/keep/!$&'()*+,-.:=@_~/x.jpg", "file:///keep/!$&'()*+,-.:=@_~/x.jpg"},
        {"/esc/\"<>[]^`{|};\\.jpg", "file:///esc/%22%3C%3E%5B%5D%5E%60%7B%7C%7D%3B%5C.jpg"},
        {"/caf\xc3\xa9.jpg", "file:///caf%C3%A9.jpg"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lumora::FileUri(c.path), c.uri);
    }
    // The standard's own example.
    EXPECT_EQ(lumora::Md5Hex("file:///home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697");
}

// Makes a three-channel picture of one colour, with bytes in red-green-blue order, row 0 at the
// top. The model's thumbnails are stored the other way in both respects, so pixels from the two
// cannot be compared byte for byte.
brx::Snap Solid(int w, int h, Rgb c) {
    brx::Snap s(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = s.row(y) + 3 * x;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return s;
}

// The default green is far from the fixture's red, so a thumbnail's colour tells whether it came
// from a planted entry or from decoding the picture.
std::string Entry(int w, int h, const EntryFacts& facts, Rgb colour = {0, 200, 0}) {
    return lumora::EncodeThumbnailEntry(Solid(w, h, colour), facts);
}

// Takes the texts as given instead of deriving them from EntryFacts, so that a key can be missing
// or hold a value that does not parse.
std::string EntryWithTexts(int w, int h, std::vector<brx::PngText> texts) {
    return brx::EncodePngWithText(Solid(w, h, {1, 2, 3}), texts);
}

// A PNG of another program's with an entry's texts put after its header.
std::string WithTexts(const std::string& png, const std::vector<brx::PngText>& texts) {
    std::vector<lumora::test::PngChunk> chunks = lumora::test::SplitPng(png);
    // Each insertion goes to position 1, directly behind the header, and pushes the earlier ones
    // back. Walking the texts in reverse therefore leaves them in the order given, and ahead of
    // the image data. A tEXt chunk holds the key, a zero byte, then the value.
    for (auto t = texts.rbegin(); t != texts.rend(); ++t)
        chunks.insert(chunks.begin() + 1, {"tEXt", t->key + '\0' + t->value});
    return lumora::test::JoinPng(chunks);
}

// An entry whose image data are replaced by change(rows), rows being its inflated data.
std::string WithImageData(const std::string& entry,
                          std::string (*change)(const std::string& rows)) {
    // The change function receives inflated rows but must return the finished contents of an IDAT
    // chunk, that is, compressed data. This lets a case append bytes either before compressing or
    // after it.
    std::vector<lumora::test::PngChunk> chunks = lumora::test::SplitPng(entry);
    std::vector<lumora::test::PngChunk> out;
    std::string rows;
    for (const auto& c : chunks)
        if (c.type == "IDAT")
            rows += c.data;
    // The compressed stream may be spread over several IDAT chunks, so the pieces are joined
    // before inflating; a single piece need not inflate by itself.
    rows = lumora::test::Inflate(rows);
    // The new data go where the first IDAT stood and later IDAT chunks are dropped, so the other
    // chunks keep their order around it.
    bool placed = false;
    for (const auto& c : chunks) {
        if (c.type != "IDAT")
            out.push_back(c);
        else if (!placed)
            out.push_back({"IDAT", change(rows)}), placed = true;
    }
    return lumora::test::JoinPng(out);
}

// Each case is read against the same expectation: this URI, modification time 1000, file size 5000
// and at least 96 rows. The verdicts separate entries that are out of date, of another file, too
// low, or not believable at all.
TEST(ThumbnailEntry, OnlyAnEntryOfTheFileAsItIsNowIsValid) {
    const std::string uri = "file:///shoot/a.jpg";
    // The facts are URI, modification time, file size, then the picture's width and height. A 300
    // x 200 picture fitted into 256 columns has 200 * 256 / 300 = 170.7 rows, hence the 256 x 171
    // entries below.
    const EntryFacts good{uri, 1000, 5000, 300, 200};
    const std::string valid = Entry(256, 171, good);
    struct Case {
        const char* name;
        std::string bytes;
        EntryVerdict verdict;
    };
    // Too few rows alone does not condemn an entry: 128 x 85 fails the 96 rows asked for, yet 30 x
    // 20 passes because its texts say that is the whole picture. The width 1025 is one past the
    // largest accepted, 1024. The last three cases pair a 256 x 171 entry with picture sizes it
    // cannot have been scaled down from.
    const Case cases[] = {
        {"valid", valid, EntryVerdict::Valid},
        {"modified since", Entry(256, 171, {uri, 999, 5000, 300, 200}), EntryVerdict::Stale},
        {"other size", Entry(256, 171, {uri, 1000, 5001, 300, 200}), EntryVerdict::Stale},
        {"another file's", Entry(256, 171, {"file:///shoot/b.jpg", 1000, 5000}),
         EntryVerdict::Foreign},
        {"no URI", EntryWithTexts(256, 171, {{"Thumb::MTime", "1000"}}), EntryVerdict::Foreign},
        {"no modification time", EntryWithTexts(256, 171, {{"Thumb::URI", uri}}),
         EntryVerdict::Damaged},
        {"time that does not parse",
         EntryWithTexts(256, 171, {{"Thumb::URI", uri}, {"Thumb::MTime", "1000x"}}),
         EntryVerdict::Damaged},
        {"time with a sign",
         EntryWithTexts(256, 171, {{"Thumb::URI", uri}, {"Thumb::MTime", "+1000"}}),
         EntryVerdict::Damaged},
        {"size that does not parse",
         EntryWithTexts(256, 171,
                        {{"Thumb::URI", uri}, {"Thumb::MTime", "1000"}, {"Thumb::Size", "-5000"}}),
         EntryVerdict::Damaged},
        {"no optional keys",
         EntryWithTexts(256, 171, {{"Thumb::URI", uri}, {"Thumb::MTime", "1000"}}),
         EntryVerdict::Valid},
        {"too few rows", Entry(128, 85, good), EntryVerdict::TooSmall},
        {"the whole small picture", Entry(30, 20, {uri, 1000, 5000, 30, 20}), EntryVerdict::Valid},
        {"truncated pixels", lumora::test::Truncated(valid, valid.size() - 40),
         EntryVerdict::Damaged},
        {"truncated header", lumora::test::Truncated(valid, 30), EntryVerdict::Damaged},
        {"not a PNG", lumora::test::Garbage(2000), EntryVerdict::Damaged},
        {"a JPEG", lumora::test::MakeJpeg({}), EntryVerdict::Damaged},
        {"wider than any size", Entry(1025, 100, good), EntryVerdict::Damaged},
        // The rows, then 64 MiB more that inflate from a few KiB: refused at the last row.
        {"image data inflating far past the rows",
         WithImageData(valid,
                       [](const std::string& rows) {
                           return lumora::test::Deflate(rows + std::string(64u << 20, '\0'));
                       }),
         EntryVerdict::Damaged},
        {"rows compressed by another program", WithImageData(valid, lumora::test::Deflate),
         EntryVerdict::Valid},
        {"interlaced by another program",
         WithTexts(lumora::test::MakePng({.width = 256, .height = 171},
                                         lumora::test::PngKind::Interlaced),
                   {{"Thumb::URI", uri}, {"Thumb::MTime", "1000"}}),
         EntryVerdict::Valid},
        {"interlaced, odd sides",
         WithTexts(
             lumora::test::MakePng({.width = 131, .height = 97}, lumora::test::PngKind::Interlaced),
             {{"Thumb::URI", uri}, {"Thumb::MTime", "1000"}}),
         EntryVerdict::Valid},
        {"image data larger than its pixels stored",
         WithImageData(valid,
                       [](const std::string& rows) {
                           // The rows here are whole and correct; what is wrong is the tail. The
                           // pixels take 256 * 171 * 3 = 131,328 bytes uncompressed, so the
                           // 200,000 added bytes already exceed them.
                           return lumora::test::Deflate(rows) + lumora::test::Garbage(200000);
                       }),
         EntryVerdict::Damaged},
        {"a picture's size of another shape", Entry(256, 171, {uri, 1000, 5000, 200, 300}),
         EntryVerdict::Damaged},
        {"a picture's size smaller than the entry", Entry(256, 171, {uri, 1000, 5000, 128, 85}),
         EntryVerdict::Damaged},
        {"a picture's size of absurd proportions",
         Entry(256, 171, {uri, 1000, 5000, 1u << 30, 171}), EntryVerdict::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = lumora::ReadThumbnailEntry(c.bytes.data(), c.bytes.size(),
                                               EntryExpectation{uri, 1000, 5000, 96});
        EXPECT_EQ(read.verdict, c.verdict);
        // An image comes back exactly when the verdict is Valid; a caller never gets pixels along
        // with a refusal.
        EXPECT_EQ(read.image != nullptr, c.verdict == EntryVerdict::Valid);
    }
    auto read = lumora::ReadThumbnailEntry(valid.data(), valid.size(), {uri, 1000, 5000, 96});
    ASSERT_TRUE(read.image);
    EXPECT_EQ(read.image->width(), 256);
    EXPECT_EQ(read.image->height(), 171);
    // The full size comes from the entry's texts, not from its pixels, which are 256 x 171.
    EXPECT_EQ(read.fullWidth, 300u);
    EXPECT_EQ(read.fullHeight, 200u);
    // Green is the middle byte in both red-green-blue and blue-green-red order, so this check does
    // not depend on which one the reader returns.
    EXPECT_EQ(read.image->row(100)[1], 200);  // green
}

// The two facts that tie an entry to a state of its file. The time is in whole seconds, so a
// rewrite within the same second that keeps the size looks like no change; tests that change a
// file therefore also move its date.
struct Stat {
    int64_t mtime;
    uint64_t size;
};
Stat StatOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return {int64_t(st.st_mtime), uint64_t(st.st_size)};
}

// The centre pixel of row r's thumbnail, as red-green-blue.
std::optional<Rgb> ThumbnailColour(BrowserModel& m, int row) {
    // The centre pixel is used because it is the same spot whether the rows run upwards or
    // downwards, give or take one row. For a 144 x 96 thumbnail that is row 48, column 72. No
    // thumbnail gives an empty result rather than a colour.
    auto snap = m.GetThumbnail(row);
    if (!snap)
        return std::nullopt;
    const uint8_t* p = snap->row(snap->height() / 2) + 3 * (snap->width() / 2);
    return Rgb{p[2], p[1], p[0]};  // stored blue-green-red
}

// JPEG coding and scaling shift the values a little, so each channel may be off by 12. The colours
// these tests tell apart differ by far more: red and green by 220 in the red channel and 180 in
// the green.
bool Near(Rgb a, Rgb b) {
    auto d = [](int x, int y) { return std::abs(x - y) <= 12; };
    return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
}

// The scan runs on other threads, so the wait must come last: callers look at thumbnails and cache
// files straight after this returns.
void Scan(BrowserModel& m, const fs::path& dir) {
    m.SetDirectory(dir.string());
    m.Refresh(true);
    m.WaitForScan();
}

// The mask drops the file type bits and keeps the permissions together with the set-id and sticky
// bits, so a comparison with 0600 or 0700 also rules those out.
int ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return int(st.st_mode & 07777);
}

// One red picture in a folder of its own and an empty cache. Tests plant an entry, browse, then
// look at the thumbnail's colour and at the entry left on disk. Every Browse makes a new model, so
// what passes from one visit to the next does so through files.
class CachedScan : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(picture(), lumora::test::MakeJpeg(spec));
        uri = lumora::FileUri(picture().string());
        // This object only works out paths for the tests. The models under test reach the same
        // folder by themselves, through the environment that home has set up.
        cache.emplace(home.root().string());
    }
    fs::path picture() const { return dir / "red.jpg"; }
    // A 300 x 200 picture's entry lands in large/ (normal gives only 85 rows).
    fs::path entry(const char* size = "large") const { return cache->EntryPath(size, uri); }
    // Creates the size's folder first, since a test may plant before any visit has made it.
    // Planting again replaces the entry there.
    void Plant(const std::string& bytes, const char* size = "large") {
        fs::create_directories(fs::path(entry(size)).parent_path());
        WriteFile(entry(size), bytes);
    }
    // Exactly one item is expected, which makes row 0 the red picture. A test that adds a second
    // file to the folder has to scan with its own model instead.
    std::optional<Rgb> Browse() {
        BrowserModel m;
        m.SetLoaderThreads(2);
        EXPECT_TRUE(m.ThumbnailCacheQ());
        Scan(m, dir.path());
        EXPECT_EQ(m.ItemCount(), 1);
        return ThumbnailColour(m, 0);
    }
    // The entry there now says what the file is now.
    EntryVerdict VerdictOfEntry(const char* size = "large") {
        // The file's time and size are taken at the moment of the call, so after a picture is
        // rewritten an old entry shows up as Stale here.
        const std::string bytes = lumora::test::ReadFile(entry(size));
        const Stat st = StatOf(picture());
        return lumora::ReadThumbnailEntry(bytes.data(), bytes.size(), {uri, st.mtime, st.size, 96})
            .verdict;
    }

    // Declared first, so the cache folder is set up before the other members and torn down after
    // them.
    CacheHome home;
    TempDir dir;
    const ImageSpec spec{
        .width = 300, .height = 200, .pattern = Pattern::Solid, .solid = {220, 20, 20}};
    // The red repeats the colour in spec and must be changed together with it; green is what
    // planted entries show.
    const Rgb red{220, 20, 20}, green{0, 200, 0};
    std::string uri;
    std::optional<ThumbnailCache> cache;
};

TEST_F(CachedScan, FirstVisitWritesAnEntryTheSecondVisitUses) {
    auto first = Browse();
    ASSERT_TRUE(first);
    EXPECT_TRUE(Near(*first, red));
    ASSERT_TRUE(fs::exists(entry()));
    // Fitted into 128 columns the picture would have only 85 rows, fewer than the 96 a thumbnail
    // needs, so no entry belongs in normal/.
    EXPECT_FALSE(fs::exists(entry("normal")));
    EXPECT_EQ(VerdictOfEntry(), EntryVerdict::Valid);
    EXPECT_EQ(ModeOf(entry()), 0600);
    EXPECT_EQ(ModeOf(home.root()), 0700);
    EXPECT_EQ(ModeOf(home.root() / "large"), 0700);
    // Nothing but the entry in its folder: the temporary file went into it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home.root() / "large"), fs::directory_iterator()), 1);
    const std::string bytes = lumora::test::ReadFile(entry());
    brx::PngTextReader png(bytes.data(), bytes.size(), 1024, 4096);
    ASSERT_TRUE(png.ReadHeader());
    EXPECT_EQ(png.width(), 256u);
    EXPECT_EQ(png.height(), 171u);
    EXPECT_EQ(*png.Text("Thumb::URI"), uri);
    EXPECT_EQ(*png.Text("Thumb::MTime"), std::to_string(StatOf(picture()).mtime));
    EXPECT_EQ(*png.Text("Thumb::Image::Width"), "300");

    // An entry of the file as it is, in another colour, shows: the second visit read it.
    const Stat st = StatOf(picture());
    Plant(Entry(256, 171, {uri, st.mtime, st.size, 300, 200}, green));
    auto second = Browse();
    ASSERT_TRUE(second);
    EXPECT_TRUE(Near(*second, green));

    // Upright: an entry green above and blue below gives a thumbnail stored bottom row first.
    brx::Snap halves = Solid(256, 171, green);
    // Rows 0 to 99 stay green and rows 100 to 170 turn blue. Scaled to 96 rows the border falls
    // about 56 rows from the top.
    for (int y = 100; y < 171; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = halves.row(y) + 3 * x;
            p[0] = 0, p[1] = 0, p[2] = 200;
        }
    Plant(lumora::EncodeThumbnailEntry(halves, {uri, st.mtime, st.size, 300, 200}));
    BrowserModel m;
    Scan(m, dir.path());
    auto thumb = m.GetThumbnail(0);
    ASSERT_TRUE(thumb);
    // Rows 2 and height - 3 lie near the two edges, well clear of the border between the colours,
    // where scaling mixes them.
    const uint8_t* bottom = thumb->row(2) + 3 * 10;  // blue-green-red
    const uint8_t* top = thumb->row(thumb->height() - 3) + 3 * 10;
    EXPECT_TRUE(Near({bottom[2], bottom[1], bottom[0]}, Rgb{0, 0, 200}));
    EXPECT_TRUE(Near({top[2], top[1], top[0]}, green));
}

// Entries that do not show the file as it is now are ignored, and replaced by a true one.
TEST_F(CachedScan, StaleDamagedAndForeignEntriesAreIgnoredAndReplaced) {
    // The entries are made by functions, not stored ready-made, because they need the picture's
    // URI and its time and size, known only while the test runs.
    struct Case {
        const char* name;
        std::string (*make)(const std::string& uri, Stat st);
    };
    const Case cases[] = {
        {"the file changed since",
         [](const std::string& u, Stat st) {
             return Entry(256, 171, {u, st.mtime - 60, st.size, 300, 200});
         }},
        {"damaged",
         [](const std::string& u, Stat st) {
             std::string b = Entry(256, 171, {u, st.mtime, st.size, 300, 200});
             return b.substr(0, b.size() / 2);
         }},
        {"another file's",
         [](const std::string&, Stat st) {
             return Entry(256, 171, {"file:///elsewhere/red.jpg", st.mtime, st.size, 300, 200});
         }},
        {"not a picture", [](const std::string&, Stat) { return lumora::test::Garbage(3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round plants over the true entry that the round before left. Those planted entries
        // that have pixels are green, so a red result means the picture was decoded.
        Plant(c.make(uri, StatOf(picture())));
        auto colour = Browse();
        ASSERT_TRUE(colour);
        EXPECT_TRUE(Near(*colour, red));
        EXPECT_EQ(VerdictOfEntry(), EntryVerdict::Valid);
    }
    // A stale entry in another size's folder is replaced there too when the picture is
    // decoded (a valid entry elsewhere spares the decode, and leaves it).
    const Stat st = StatOf(picture());
    // With 128 rows this entry would be large enough; the time five seconds off is the one thing
    // against it.
    Plant(Entry(85, 128, {uri, st.mtime - 5, st.size, 300, 200}, green), "normal");
    // The loop left a valid entry in large/. Left in place it would serve the visit, and the stale
    // one in normal/ would stay.
    fs::remove(entry());
    ASSERT_TRUE(Browse());
    EXPECT_EQ(VerdictOfEntry(), EntryVerdict::Valid);
    // TooSmall rather than Stale is the proof of replacement: the URI, time and size now match,
    // and just the 85 rows fall short of 96.
    EXPECT_EQ(VerdictOfEntry("normal"), EntryVerdict::TooSmall);  // now true, 128 x 85
}

TEST_F(CachedScan, ChangingTheFileMakesItsEntryStale) {
    ASSERT_TRUE(Browse());
    const Stat before = StatOf(picture());
    // Rewritten in blue, dated later: the old entry no longer counts.
    WriteFile(
        picture(),
        lumora::test::MakeJpeg(
            {.width = 300, .height = 200, .pattern = Pattern::Solid, .solid = {20, 20, 220}}));
    // Entries record whole seconds, so a rewrite right after the first visit could carry the same
    // time. Five seconds ahead guarantees a different one, which the assertion below confirms
    // before the result is relied on.
    const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(5);
    fs::last_write_time(picture(), later);
    ASSERT_NE(StatOf(picture()).mtime, before.mtime);
    auto colour = Browse();
    ASSERT_TRUE(colour);
    EXPECT_TRUE(Near(*colour, Rgb{20, 20, 220}));
    EXPECT_EQ(VerdictOfEntry(), EntryVerdict::Valid);
}

TEST_F(CachedScan, AFileThatDoesNotDecodeIsRecordedAsFailedUntilItChanges) {
    WriteFile(dir / "broken.jpg", "not a picture at all");
    const std::string brokenUri = lumora::FileUri((dir / "broken.jpg").string());
    // Failures are kept under the file's URI like thumbnails, but in a folder of their own, so
    // they are not mistaken for pictures.
    const fs::path failure = cache->EntryPath(ThumbnailCache::FailFolder(), brokenUri);
    BrowserModel m;
    Scan(m, dir.path());
    // The fixture's red.jpg is in the folder too.
    ASSERT_EQ(m.ItemCount(), 2);
    EXPECT_TRUE(fs::exists(failure));
    EXPECT_EQ(ModeOf(failure), 0600);
    // The order of the list is not assumed; with two items, the broken one is in row 0 or else in
    // row 1. The second model is asked afresh for the same reason.
    int broken = m.ItemName(0) == "broken.jpg" ? 0 : 1;
    EXPECT_EQ(m.ItemState(broken, kStateThumbnailLoaded), 0);
    // Mended, and dated later: decoded again.
    WriteFile(dir / "broken.jpg", lumora::test::MakeJpeg(spec));
    // The new date sets the mended file apart from the state its failure was recorded for.
    fs::last_write_time(dir / "broken.jpg",
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    BrowserModel again;
    Scan(again, dir.path());
    broken = again.ItemName(0) == "broken.jpg" ? 0 : 1;
    EXPECT_EQ(again.ItemState(broken, kStateThumbnailLoaded), 1);
}

// A second visit served from the cache gives what the first, decoding, gave: the thumbnail's
// size and the picture's own size.
TEST(ThumbnailCacheHit, GivesTheThumbnailAndTheSizeTheDecodeGives) {
    // The expected widths follow the picture's own proportions: 96 * 1536 / 1024 = 144. Scaling
    // from the stored 256 x 171 would give 96 * 256 / 171 = 143.7, cut to 143, so a hit must use
    // the picture's size written in the entry. The 90 x 60 picture is enlarged to 144 x 96.
    struct Case {
        int width, height;
        uint32_t thumbWidth;  // at 96 rows
        const char* folder;   // where the entry lands
    };
    constexpr Case kCases[] = {
        {1536, 1024, 144, "large"},  // 256 x 171 stored: 143 from it
        {1000, 1500, 64, "normal"},  // 85 x 128 stored: 63 from it
        {90, 60, 144, "normal"},     // the whole picture stored
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CacheHome home;
        TempDir dir;
        const fs::path picture = dir / "p.jpg";
        WriteFile(picture, lumora::test::MakeJpeg({.width = c.width, .height = c.height}));
        // Everything starts at zero, so a missing thumbnail or item shows as a failed comparison
        // with the expected size instead of a crash.
        struct Seen {
            int thumbWidth = 0, thumbHeight = 0;
            uint32_t geometry[3] = {};
        };
        // Each visit has its own model, which is gone when the visit returns; the second cannot
        // answer from the first one's memory.
        auto visit = [&] {
            BrowserModel m;
            Scan(m, dir.path());
            Seen seen;
            auto thumb = m.GetThumbnail(0);
            if (thumb)
                seen.thumbWidth = thumb->width(), seen.thumbHeight = thumb->height();
            // The list and the item are reference counted and each is released here, before the
            // model they came from goes out of scope.
            IPictureList* list = m.GetList();
            IPicture* p = nullptr;
            if (SUCCEEDED(list->GetItem(0, &p)) && p) {
                p->GetGeometry(seen.geometry);
                p->Release();
            }
            list->Release();
            return seen;
        };
        const Seen first = visit();
        EXPECT_EQ(first.thumbWidth, int(c.thumbWidth));
        EXPECT_EQ(first.thumbHeight, 96);
        EXPECT_EQ(first.geometry[0], uint32_t(c.width));
        EXPECT_EQ(first.geometry[1], uint32_t(c.height));
        // Fatal if absent: without an entry in the expected folder the second visit would have
        // nothing to read.
        ASSERT_TRUE(fs::exists(ThumbnailCache(home.root().string())
                                   .EntryPath(c.folder, lumora::FileUri(picture.string()))));
        // The file no longer decodes but keeps its time and size: only the entry can answer.
        const auto time = fs::last_write_time(picture);
        const auto size = fs::file_size(picture);
        WriteFile(picture, std::string(size, 'x'));
        // Writing the file has just set a new modification time, so the old one must be put back
        // after the write, not before.
        fs::last_write_time(picture, time);
        const Seen second = visit();
        EXPECT_EQ(second.thumbWidth, first.thumbWidth);
        EXPECT_EQ(second.thumbHeight, first.thumbHeight);
        EXPECT_EQ(second.geometry[0], first.geometry[0]);
        EXPECT_EQ(second.geometry[1], first.geometry[1]);
    }
}

// An entry that does not say the picture's size is not used: the picture is decoded and the
// entry written again with it.
TEST_F(CachedScan, AnEntryWithoutThePicturesSizeIsMadeAgain) {
    // The URI, time and size are all true, and the reader accepts entries without the picture's
    // size, as the optional keys case above shows. It is the model that asks for more, since it
    // needs that size for the item's geometry.
    const Stat st = StatOf(picture());
    Plant(EntryWithTexts(256, 171,
                         {{"Thumb::URI", uri},
                          {"Thumb::MTime", std::to_string(st.mtime)},
                          {"Thumb::Size", std::to_string(st.size)}}));
    auto colour = Browse();
    ASSERT_TRUE(colour);
    EXPECT_TRUE(Near(*colour, red));  // decoded, not the entry's colour
    const std::string bytes = lumora::test::ReadFile(entry());
    brx::PngTextReader png(bytes.data(), bytes.size(), 1024, 4096);
    ASSERT_TRUE(png.ReadHeader());
    ASSERT_TRUE(png.Text("Thumb::Image::Width"));
    EXPECT_EQ(*png.Text("Thumb::Image::Width"), "300");
}

TEST(ThumbnailCacheSwitch, OffLeavesTheCacheAlone) {
    CacheHome home;
    TempDir dir;
    WriteFile(dir / "a.jpg", lumora::test::MakeJpeg({.width = 300, .height = 200}));
    ::setenv("LUMORA_THUMBNAIL_CACHE", "off", 1);
    {
        // The model is made while the variable is set and is gone before it is cleared. The
        // variable belongs to the whole process, so leaving it set would switch the cache off for
        // later tests.
        BrowserModel m;
        EXPECT_FALSE(m.ThumbnailCacheQ());
        Scan(m, dir.path());
        // Thumbnails are still made with the cache off; they are just not stored, so the cache
        // folder never comes into being.
        EXPECT_EQ(m.ItemState(0, kStateThumbnailLoaded), 1);
    }
    ::unsetenv("LUMORA_THUMBNAIL_CACHE");
    EXPECT_FALSE(fs::exists(home.root()));
    // And on again for a model told so.
    BrowserModel m;
    // With the variable cleared a new model starts with the cache on, and SetThumbnailCache then
    // overrides that for this model.
    EXPECT_TRUE(m.ThumbnailCacheQ());
    m.SetThumbnailCache(false);
    EXPECT_FALSE(m.ThumbnailCacheQ());
}

TEST(ThumbnailCacheSwitch, SettingTexts) {
    struct Case {
        const char* text;
        std::optional<bool> on;
    };
    // Letter case does not matter. Text that is neither yes nor no gives no value, which is
    // different from false: the caller can then keep its default.
    constexpr Case kCases[] = {{"off", false}, {"OFF", false},     {"0", false},
                               {"no", false},  {"on", true},       {"1", true},
                               {"True", true}, {"", std::nullopt}, {"maybe", std::nullopt}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lumora::ParseSwitch(c.text), c.on);
    }
    struct Threads {
        const char* text;
        std::optional<int> n;
    };
    // The range is 1 to 64, both ends included, and the whole text must be the number: a trailing
    // blank is enough to refuse it.
    constexpr Threads kThreads[] = {{"1", 1},
                                    {"8", 8},
                                    {"64", 64},
                                    {"0", std::nullopt},
                                    {"65", std::nullopt},
                                    {"-2", std::nullopt},
                                    {"4 ", std::nullopt},
                                    {"x", std::nullopt}};
    for (const Threads& t : kThreads) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(lumora::ParseLoaderThreads(t.text), t.n);
    }
    ::setenv("LUMORA_SCAN_THREADS", "3", 1);
    EXPECT_EQ(lumora::ReadBrowserSettings().loaderThreads, 3);
    ::setenv("LUMORA_SCAN_THREADS", "lots", 1);  // ignored: the default
    // The default is capped at 64 as well, so a machine with more cores gets no more loaders than
    // the setting itself could ask for.
    EXPECT_EQ(lumora::ReadBrowserSettings().loaderThreads, std::min(lumora::AvailableCores(), 64));
    ::unsetenv("LUMORA_SCAN_THREADS");
}

// Many loaders writing entries of many files at once leave every entry whole.
TEST(ThumbnailCacheThreads, ParallelWritesLeaveValidEntries) {
    CacheHome home;
    TempDir dir;
    const std::string jpeg = lumora::test::MakeJpeg({.width = 200, .height = 300});
    for (int i = 0; i < 24; ++i) WriteFile(dir / ("p" + std::to_string(i) + ".jpg"), jpeg);
    BrowserModel m;
    m.SetLoaderThreads(4);
    Scan(m, dir.path());
    ASSERT_EQ(m.ItemCount(), 24);
    ThumbnailCache cache(home.root().string());
    // Each entry is checked against its own file's URI, so one that was cut short would read as
    // Damaged and one mixed up with a neighbour's as Foreign.
    for (int i = 0; i < 24; ++i) {
        const fs::path p = dir / ("p" + std::to_string(i) + ".jpg");
        SCOPED_TRACE(p.string());
        const std::string uri = lumora::FileUri(p.string());
        // A portrait 200 x 300 picture has 128 rows in normal/.
        const std::string bytes = lumora::test::ReadFile(cache.EntryPath("normal", uri));
        const Stat st = StatOf(p);
        EXPECT_EQ(
            lumora::ReadThumbnailEntry(bytes.data(), bytes.size(), {uri, st.mtime, st.size, 96})
                .verdict,
            EntryVerdict::Valid);
    }
}

}  // namespace
