// Capture, download and saving on a simulated D1X.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "brx/image.h"
#include "brx/path.h"
#include "drivers/nikon/nikon_private_temp.h"
#include "platform/temp_file.h"
#include "support/temp_dir.h"
#include "tests/drivers/nikon/nikon_fixture.h"

namespace lumora::nikon::test {
namespace {

using lumora::test::ReadFile;
using lumora::test::TempDir;

// The quantisation tables of a JPEG file: quality 100 makes every entry 1.
std::vector<int> QuantisationEntries(const std::string& jpeg) {
    // Walks the segments from just after the two-byte start marker and collects the entries of
    // each DB segment in file order. The result is empty when no table precedes the scan, which is
    // why the caller checks for that before taking a maximum.
    std::vector<int> entries;
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (uint8_t(jpeg[at]) != 0xFF)
            break;
        uint8_t marker = uint8_t(jpeg[at + 1]);
        // The big-endian length counts its own two bytes but not the two marker bytes. The payload
        // therefore runs from at + 4 to at + 2 + length. A segment with one 8-bit table has length
        // 67 = 2 + 1 + 64, and the loop below runs once, as i moves on by 65.
        size_t length = uint8_t(jpeg[at + 2]) * 256 + uint8_t(jpeg[at + 3]);
        if (marker == 0xDB)
            for (size_t i = at + 4; i < at + 2 + length;) {
                // The high half of a table's first byte is its precision: nonzero means 64
                // two-byte entries, zero means 64 single bytes. One segment may hold several
                // tables, so this is read again for each.
                bool wide = uint8_t(jpeg[i]) >> 4;
                for (int k = 0; k < 64; ++k)
                    entries.push_back(wide ? uint8_t(jpeg[i + 1 + 2 * k]) * 256 +
                                                 uint8_t(jpeg[i + 2 + 2 * k])
                                           : uint8_t(jpeg[i + 1 + k]));
                i += 1 + (wide ? 128 : 64);
            }
        // Compressed image data follows the scan header and is not divided into segments with
        // lengths, so the walk has to end here.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return entries;
}

TEST_F(NikonTest, TheCameraAnswersItsNameAndFixedFacts) {
    NikonD1XCamera& camera = Start();
    const char* text = nullptr;
    ASSERT_EQ(camera.GetName(&text), S_OK);
    EXPECT_STREQ(text, "NIKON D1X");
    ASSERT_EQ(camera.GetSerialNumber(&text), S_OK);
    EXPECT_STREQ(text, "???");
    uint32_t n = 0;
    camera.GetImageSize(&n);
    EXPECT_EQ(n, 10000000u);
    EXPECT_STREQ(camera.GetFileExtension(), ".jpg");
    EXPECT_EQ(camera.CheckConnection(), S_OK);
    EXPECT_TRUE(camera.IsUnlocked());
    void* p = nullptr;
    EXPECT_EQ(camera.QueryInterface(ICamera::IID, &p), S_OK);
    // The successful query above added a reference. Giving it back here leaves the fixture's
    // camera_ as the holder whose Reset lets the camera go.
    camera.Release();
    EXPECT_EQ(camera.QueryInterface(ICameraProperties::IID, &p), E_NOINTERFACE);
}

TEST_F(NikonTest, GetCameraPastTheLastSourceGivesNull) {
    // Together with the source the fixture starts with, this makes two cameras, at indexes 0 and
    // 1. Index 2 is then the first one past the end.
    sim_maid_add_camera("NIKON D1X", 0);
    Start();
    ComPtr<ICamera> second, third;
    EXPECT_EQ(driver_->GetCamera(second.Out(), 1), S_OK);
    EXPECT_TRUE(second);
    // Running past the last source is not an error: the result is still S_OK, and only the null
    // pointer tells a caller who is counting up that the list has ended.
    EXPECT_EQ(driver_->GetCamera(third.Out(), 2), S_OK);
    EXPECT_FALSE(third);
}

TEST_F(NikonTest, AModuleWithoutCamerasGivesNoCamera) {
    sim_maid_clear_cameras();
    // Start() can't be used here because it expects camera 0 to exist. The driver is set up by
    // hand, and Init must succeed even with no source.
    driver_ = ComPtr<NikonD1XDriver>::Adopt(MakeObject<NikonD1XDriver>());
    ASSERT_TRUE(driver_->Init());
    ComPtr<ICamera> camera;
    EXPECT_EQ(driver_->GetCamera(camera.Out(), 0), S_OK);
    EXPECT_FALSE(camera);
    EXPECT_EQ(driver_->ErrorText(), "There is no Source object");
}

TEST_F(NikonTest, APictureAlreadyOnTheCameraArrivesAtTheFirstPoll) {
    sim_maid_add_picture(kSource, kMaidFileJpeg, 64, 48, 0);
    // With new captures kept from landing, the picture added above is the only one MakeShut can
    // find, so S_OK proves that it was the one accepted.
    sim_maid_set_fault(kMaidFaultCaptureNeverLands, 0);
    NikonD1XCamera& camera = Start();
    uint32_t polls = sim_maid_command_count(kMaidCapGet);
    EXPECT_EQ(camera.MakeShut(0), S_OK) << camera.ErrorText().c_str();
    // The command counter runs on from start-up, so only its difference across MakeShut counts the
    // polls of the wait.
    EXPECT_EQ(sim_maid_command_count(kMaidCapGet) - polls, 1u);
    EXPECT_TRUE(camera.IsUnlocked());
}

TEST_F(NikonTest, NoPictureWithinTenSecondsIsATimeOutAndAnUnreadableListTheOtherMessage) {
    struct Case {
        uint32_t fault;
        // 25 polls are ten seconds at the normal 400 ms step; the fixture shortens the step, not
        // the number. A zero means that the count is not checked for that case.
        uint32_t polls;  // CapGet calls of the wait
        const char* message;
    };
    constexpr Case kCases[] = {
        {kMaidFaultCaptureNeverLands, 25,
         "Timeout has elapsed and no picture arrived after capture."},
        {kMaidFaultChildrenUnreadable, 0,
         "Error has occured while waiting for picture arriving after capture."},
    };
    // One camera goes through both cases, so the second also shows that a time-out leaves it able
    // to take another MakeShut call.
    NikonD1XCamera& camera = Start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        sim_maid_set_fault(c.fault, 0);
        uint32_t polls = sim_maid_command_count(kMaidCapGet);
        EXPECT_EQ(camera.MakeShut(0), E_FAIL);
        if (c.polls) {
            EXPECT_EQ(sim_maid_command_count(kMaidCapGet) - polls, c.polls);
        }
        EXPECT_NE(camera.ErrorText().view().find(c.message), std::string_view::npos);
        // A failed wait must give up the camera's lock as a successful one does, or the next
        // operation would find it still locked.
        EXPECT_TRUE(camera.IsUnlocked());
    }
}

TEST_F(NikonTest, SavingBeforeAnyCaptureAnswersNothingToDo) {
    NikonD1XCamera& camera = Start();
    TempDir dir;
    // S_FALSE separates "nothing to save" from a failure, yet the error text is filled in as well.
    // The output file must not be created in this case.
    EXPECT_EQ(camera.SaveRawImageToDisk(0, (dir / "a.jpg").c_str()), S_FALSE);
    EXPECT_EQ(camera.ErrorText(), "No picture in the camera");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

TEST_F(NikonTest, EveryDeliveredFileIsSavedAsAJpegOfQuality100) {
    struct Case {
        uint32_t fileType;
        const char* extension;
    };
    constexpr Case kCases[] = {
        {kMaidFileNef, ".nef"}, {kMaidFileJpeg, ".jpg"}, {kMaidFileTiff, ".tif"}};
    NikonD1XCamera& camera = Start();
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.extension);
        // The same camera and folder serve the three file types, so each round also checks that
        // nothing is carried over from the download before it.
        sim_maid_set_capture(kSource, c.fileType, 120, 80, 0);
        // A small piece size makes a larger file arrive in several parts, which the driver has to
        // join in the right order for the image checks below to hold.
        sim_maid_set_piece_size(1000);
        ASSERT_EQ(camera.MakeShut(0), S_OK) << camera.ErrorText().c_str();
        std::string out = (dir / (std::string("saved") + c.extension + ".jpg")).string();
        ASSERT_EQ(camera.SaveRawImageToDisk(0, out.c_str()), S_OK) << camera.ErrorText().c_str();
        // The download went through tmpimg00 with the delivered extension, in a folder of
        // this process's own under the temporary directory.
        std::filesystem::path tmp = camera.LastFile().c_str();
        EXPECT_EQ(tmp.filename(), std::string("tmpimg00") + c.extension);
        struct stat st {};
        // lstat does not follow links, so a symbolic link standing where the folder should be
        // would fail the S_ISDIR check instead of passing as its target.
        ASSERT_EQ(lstat(tmp.parent_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_NE(tmp.parent_path().string(), std::string(GetTempDirectory().view()));
        // The downloaded file is still there and readable after the save, so LastFile() can be
        // opened until the driver replaces or removes it.
        auto delivered = brx::ReadImage(tmp.c_str());
        ASSERT_TRUE(delivered);
        EXPECT_EQ(delivered->width(), 120);

        std::string jpeg = ReadFile(out);
        ASSERT_GE(jpeg.size(), 4u);
        EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
        EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
        std::vector<int> q = QuantisationEntries(jpeg);
        ASSERT_FALSE(q.empty());
        // A quantisation entry can't be 0, so a maximum of 1 means that the whole table is ones.
        EXPECT_EQ(*std::max_element(q.begin(), q.end()), 1);
        auto saved = brx::ReadImage(out.c_str());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->width(), 120);
        EXPECT_EQ(saved->height(), 80);
        // Top-left is the white corner mark, the bottom row the blue bar.
        const uint8_t* tl = saved->row(0);
        // The pixels have been through JPEG compression, so the checks leave some room: a sum
        // above 720 means an average above 240 per channel rather than exactly 255.
        EXPECT_GT(tl[0] + tl[1] + tl[2], 3 * 240);
        const uint8_t* bl = saved->row(79);
        // Red is at index 0 and blue at index 2. A low first and a high third value therefore also
        // show that the channels were not swapped on the way.
        EXPECT_LT(bl[0], 30);
        EXPECT_GT(bl[2], 220);
        uint32_t count = 0;
        camera.GetImageCount(&count, nullptr);
        // The count remains 1 in the second and third rounds, although the card by then holds two
        // and three pictures. It does not follow the number of pictures on the card.
        EXPECT_EQ(count, 1u);
    }
    // The items were closed after each download; the pictures stay on the card.
    EXPECT_EQ(SourceNode()->childCount(), 0u);
    EXPECT_EQ(sim_maid_picture_count(kSource), 3u);
}

TEST_F(NikonTest, ARemovedTemporaryFolderIsMadeAgain) {
    sim_maid_set_capture(kSource, kMaidFileJpeg, 32, 24, 0);
    NikonD1XCamera& camera = Start();
    TempDir dir;
    std::string out = (dir / "a.jpg").string();
    ASSERT_EQ(camera.MakeShut(0), S_OK);
    ASSERT_EQ(camera.SaveRawImageToDisk(0, out.c_str()), S_OK);
    std::filesystem::path first = std::filesystem::path(camera.LastFile().c_str()).parent_path();
    // Takes the folder away while the camera that uses it is still alive, as a cleaner of the
    // temporary directory might. The next download must notice this and not rely on the folder it
    // made earlier.
    std::filesystem::remove_all(first);
    ASSERT_EQ(camera.MakeShut(0), S_OK);
    ASSERT_EQ(camera.SaveRawImageToDisk(0, out.c_str()), S_OK) << camera.ErrorText().c_str();
    std::filesystem::path second = std::filesystem::path(camera.LastFile().c_str()).parent_path();
    EXPECT_TRUE(std::filesystem::is_regular_file(camera.LastFile().c_str()));
    // perms::all includes the set-id and sticky bits, so the folder must have exactly mode 0700.
    // Whether it has the same name as the first one is left open.
    EXPECT_EQ(std::filesystem::status(second).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(NikonTest, AFileNoReaderTakesIsRefused) {
    // The capture itself works for this file type, and so does the download, which gets the
    // extension .dat. The failure comes only when the save step tries to read the file as an
    // image.
    sim_maid_set_capture(kSource, 8, 40, 30, 0);
    NikonD1XCamera& camera = Start();
    ASSERT_EQ(camera.MakeShut(0), S_OK);
    TempDir dir;
    EXPECT_EQ(camera.SaveRawImageToDisk(0, (dir / "x.jpg").c_str()), E_FAIL);
    EXPECT_EQ(std::filesystem::path(camera.LastFile().c_str()).filename(), "tmpimg00.dat");
    EXPECT_NE(camera.ErrorText().view().find("Error reading image file from disk"),
              std::string_view::npos);
}

TEST_F(NikonTest, MakeShutImageHandsOutTheDownloadedPicture) {
    sim_maid_set_capture(kSource, kMaidFileNef, 90, 60, 0);
    NikonD1XCamera& camera = Start();
    brx::Snap* image = nullptr;
    // With 1 as its third argument the call answers S_FALSE and leaves the pointer null, so a
    // caller has to test for S_OK and not merely for the absence of an error.
    EXPECT_EQ(camera.MakeShutImage(0, &image, 1, 0), S_FALSE);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(camera.MakeShutImage(0, &image, 0, 0), S_OK) << camera.ErrorText().c_str();
    // The picture comes back as a raw pointer that the caller must delete, so it is put under an
    // owner before any further check can leave the test.
    std::unique_ptr<brx::Snap> owned(image);
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->width(), 90);
    EXPECT_EQ(owned->height(), 60);
    EXPECT_EQ(owned->channels(), 3);
}

TEST_F(NikonTest, PurgeClearsTheCardAndClosesOpenItems) {
    sim_maid_add_picture(kSource, kMaidFileJpeg, 16, 16, 0);
    sim_maid_add_picture(kSource, kMaidFileJpeg, 16, 16, 0);
    NikonD1XCamera& camera = Start();
    // Opens an item under the source by hand. Without it the childCount check after Purge would
    // hold even if Purge closed nothing.
    ASSERT_TRUE(driver_->binding().AddChild(*SourceNode(), 0x100));
    EXPECT_EQ(camera.Purge(), S_OK);
    EXPECT_EQ(sim_maid_picture_count(kSource), 0u);
    EXPECT_EQ(SourceNode()->childCount(), 0u);
    EXPECT_TRUE(camera.IsUnlocked());
}

// Every injected fault ends in its message, within its time-out, and leaves nothing open
// (the fixture checks that once the driver has shut down).
TEST_F(NikonTest, InjectedTransferFaultsEndInTheirMessages) {
    struct Case {
        const char* name;
        uint32_t fault;
        uint32_t param;
        const char* message;
    };
    constexpr Case kCases[] = {
        {"no completion of the acquire", kMaidFaultNoCompletion, kMaidCapStart,
         "Error while issueing aquire."},
        {"a piece never delivered", kMaidFaultPieceNeverDelivered, 2,
         "Error while issueing aquire."},
        {"camera removed mid-transfer", kMaidFaultRemovedMidTransfer, 1,
         "Error while issueing aquire."},
        {"a piece longer than announced", kMaidFaultOversizedPiece, 100,
         "The camera delivered more data than it announced."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp runs once for the whole test, not once per case, so the simulator is
        // reset here to drop the previous case's fault and pictures before a new driver starts.
        sim_maid_reset();
        sim_maid_set_piece_size(500);
        sim_maid_add_picture(kSource, kMaidFileJpeg, 64, 64, 0);
        NikonD1XCamera& camera = Start();
        ASSERT_EQ(camera.MakeShut(0), S_OK);
        // Set only after MakeShut has succeeded, so that the fault strikes the download and not
        // the capture wait.
        sim_maid_set_fault(c.fault, c.param);
        TempDir dir;
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(camera.SaveRawImageToDisk(0, (dir / "x.jpg").c_str()), E_FAIL);
        // The fixture cuts the completion time-out to 3000 ms. The 60 seconds are a wide limit
        // that catches an endless wait without failing on a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
        EXPECT_NE(camera.ErrorText().view().find(c.message), std::string_view::npos)
            << camera.ErrorText().c_str();
        EXPECT_TRUE(camera.IsUnlocked());
        EXPECT_FALSE(std::filesystem::exists(dir / "x.jpg"));
        // The same order as the fixture's TearDown: camera, then Shutdown, then driver. The
        // counters below can reach zero only after that. As driver_ is then null, TearDown skips
        // its own Shutdown after the last case.
        camera_.Reset();
        driver_->Shutdown();
        driver_.Reset();
        EXPECT_EQ(sim_maid_open_objects(), 0u);
        EXPECT_EQ(sim_maid_pending_completions(), 0u);
    }
}

}  // namespace
}  // namespace lumora::nikon::test

namespace lumora::nikon::test {
namespace {
using lumora::test::WriteFile;

// Lists the names that start with the driver's folder prefix; rfind with position 0 can match only
// at the start. Directory order is unspecified, so the names are sorted to let two listings be
// compared directly.
std::vector<std::string> NikonFolders(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("lumora-nikon-", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(NikonTest, TheDownloadFolderLivesOnlyWhileADownloadNeedsItAndStaleOnesAreCleared) {
    TempDir tmp;
    // Set before the driver starts, so that its folder is created in this test's own directory and
    // the listings see no folders of other programs.
    setenv("TMPDIR", tmp.str().c_str(), 1);
    namespace fs = std::filesystem;
    // Left behind by a killed process, with its download still in it: removed.
    ASSERT_EQ(mkdir((tmp / "lumora-nikon-stale1").c_str(), 0700), 0);
    WriteFile(tmp / "lumora-nikon-stale1" / "tmpimg00.jpg", "old");
    // Another process's, held by its lock: kept; open to others (so not one of ours): kept.
    ASSERT_EQ(mkdir((tmp / "lumora-nikon-held").c_str(), 0700), 0);
    int held = open((tmp / "lumora-nikon-held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, not to the process. A second open of the
    // same folder therefore conflicts with it even within this process, which lets the test play
    // the other process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(mkdir((tmp / "lumora-nikon-open").c_str(), 0755), 0);
    // Holds the three names held, open and stale1. As the comparison after MakeShut still expects
    // stale1, it shows that neither starting nor capturing clears old folders; the first download
    // does.
    const std::vector<std::string> before = NikonFolders(tmp.path());

    sim_maid_set_capture(kSource, kMaidFileJpeg, 32, 24, 0);
    NikonD1XCamera& camera = Start();
    ASSERT_EQ(camera.MakeShut(0), S_OK);
    EXPECT_EQ(NikonFolders(tmp.path()), before) << "no download yet, no folder";
    const std::string out = (tmp / "a.jpg").string();
    ASSERT_EQ(camera.SaveRawImageToDisk(0, out.c_str()), S_OK) << camera.ErrorText().c_str();
    const fs::path ours = fs::path(camera.LastFile().c_str()).parent_path();
    EXPECT_EQ(ours.parent_path(), tmp.path());
    EXPECT_FALSE(fs::exists(tmp / "lumora-nikon-stale1"));
    EXPECT_TRUE(fs::exists(tmp / "lumora-nikon-held"));
    EXPECT_TRUE(fs::exists(tmp / "lumora-nikon-open"));
    // Ours is held too: another process clearing stale folders leaves it alone.
    EXPECT_EQ(RemoveStalePrivateTempFolders(tmp.str()), 0);
    EXPECT_TRUE(fs::is_directory(ours));

    camera_.Reset();  // the last camera goes: nothing needs the folder any more
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_EQ(NikonFolders(tmp.path()),
              (std::vector<std::string>{"lumora-nikon-held", "lumora-nikon-open"}));
    // Closing the only descriptor drops the lock, which is what the system does when a process
    // dies. The folder itself remains and now counts as stale.
    close(held);
    EXPECT_EQ(RemoveStalePrivateTempFolders(tmp.str()), 1);  // its process is gone now
    unsetenv("TMPDIR");
}

TEST_F(NikonTest, ACameraTheModuleReportsGoneFailsItsConnectionCheck) {
    NikonD1XCamera& camera = Start();
    EXPECT_EQ(camera.CheckConnection(), S_OK);
    sim_maid_remove_camera(kSource);
    // The exact failure code is left open here. What matters is that the connection check, which
    // succeeded before the removal, answers E_FAIL afterwards.
    EXPECT_NE(camera.MakeShut(0), S_OK);
    EXPECT_EQ(camera.CheckConnection(), E_FAIL);
}

}  // namespace
}  // namespace lumora::nikon::test
