// The folder watcher on real folders and threads, reporting to a model that counts refreshes.
#include "browser/file_change_notifier.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tests/browser/fake_model.h"
#include "tests/browser/log_capture.h"

namespace fs = std::filesystem;
using lumora::FileChangeNotifier;
using lumora::test::CountingModel;
using lumora::test::LogCapture;
using lumora::test::TempDir;
using lumora::test::WriteFile;

namespace {

// Takes the first reference before Start, so the object is owned when its thread begins. The
// caller ends it with Release, not delete, also when Start could not watch the folder.
FileChangeNotifier* Watch(CountingModel& model, const std::string& folder) {
    auto* n = new FileChangeNotifier(&model);
    n->AddRef();
    n->Start(folder);
    return n;
}

// Each line in order, as the log holds them.
void ExpectInOrder(const std::string& log, std::initializer_list<std::string> lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        // The line break is part of the search, so a line must end where expected, while its
        // beginning is not checked. Other lines may stand between the expected ones, since each
        // search goes on from the last hit.
        size_t hit = log.find(line + "\r\n", at);
        EXPECT_NE(hit, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        if (hit == std::string::npos)
            return;
        at = hit + line.size();
    }
}

TEST(FileChangeNotifier, FilesCopiedInAskForPartialRefreshes) {
    TempDir source, watched;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(source / name, name);
    CountingModel model;
    FileChangeNotifier* n = Watch(model, watched.str());
    ASSERT_TRUE(n->RunningQ());

    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        fs::copy_file(source / name, watched / name);
    // Three files at once may come as one signal or several.
    EXPECT_TRUE(model.WaitForRefreshes(1));
    // Release returns after the thread has ended, so the counts read below are final.
    EXPECT_EQ(n->Release(), 0u);
    EXPECT_GE(model.partial(), 1);
    // At most one refresh for each of the three files, and at least one when their changes merge.
    EXPECT_LE(model.partial(), 3);
    EXPECT_EQ(model.full(), 0);
}

TEST(FileChangeNotifier, IdleReleaseWakesTheThreadAndLogsItsWayOut) {
    LogCapture log("NotifyThreads");
    TempDir watched;
    CountingModel model;
    FileChangeNotifier* n = Watch(model, watched.str());
    ASSERT_TRUE(n->RunningQ());
    // Returns only once the thread has ended: the stop event wakes its wait.
    EXPECT_EQ(n->Release(), 0u);
    // Being woken by the stop event is not a change in the folder, so it asks for no refresh.
    EXPECT_EQ(model.partial(), 0);
    const std::string f = watched.str(), text = log.Text();
    // The thread may not have begun before Release signals it.
    ExpectInOrder(text, {"starting file notify thread: " + f, "STOP NOTIFIER " + f,
                         "exiting file notify thread: " + f, "calling delete in Release: 0",
                         "exiting FileChangeNotifier"});
    // Checked apart from the list above, because the stop event may be set before or after the
    // thread logs its start; only its place before the STOP line is fixed.
    ExpectInOrder(text, {"set stop event in Release: " + f, "STOP NOTIFIER " + f});
}

TEST(FileChangeNotifier, ChangeLogsANotice) {
    LogCapture log("NotifyThreads");
    TempDir watched;
    CountingModel model;
    FileChangeNotifier* n = Watch(model, watched.str());
    WriteFile(watched / "new.jpg", "x");
    ASSERT_TRUE(model.WaitForRefreshes(1));
    n->Release();
    ExpectInOrder(log.Text(), {" NOTICE OF CHANGE RECEIVED " + watched.str(),
                               "exiting file notify thread: " + watched.str()});
}

// Names that no writer closes reach the model from the notifier's thread as well.
TEST(FileChangeNotifier, NamesWithoutAClosingWriterAskForRefreshes) {
    TempDir watched, outside;
    CountingModel model;
    FileChangeNotifier* n = Watch(model, watched.str());
    ASSERT_TRUE(n->RunningQ());
    ASSERT_EQ(::mkfifo((watched / "pipe.jpg").c_str(), 0644), 0);
    // Waiting here keeps the two changes from merging into one signal, so the second refresh can
    // only come from the hard link.
    ASSERT_TRUE(model.WaitForRefreshes(1));
    WriteFile(outside / "a.jpg", "complete");
    fs::create_hard_link(outside / "a.jpg", watched / "a.jpg");
    fs::remove(outside / "a.jpg");
    EXPECT_TRUE(model.WaitForRefreshes(2));
    EXPECT_EQ(n->Release(), 0u);
}

TEST(FileChangeNotifier, FolderThatCannotBeWatchedGivesNoThread) {
    LogCapture log("NotifyThreads");
    TempDir dir;
    WriteFile(dir / "file", "x");
    for (const std::string& folder :
         {(dir / "missing").string(), (dir / "file").string(), std::string()}) {
        SCOPED_TRACE(folder);
        CountingModel model;
        FileChangeNotifier* n = Watch(model, folder);
        // Without a thread the notifier still exists and holds the caller's reference, so Release
        // must free it as usual.
        EXPECT_FALSE(n->RunningQ());
        EXPECT_EQ(n->Release(), 0u);
    }
    const std::string text = log.Text();
    size_t count = 0;
    // Moving one character past each hit keeps the search from finding the same line again; one
    // error line is expected for each of the three folders.
    for (size_t at = 0;
         (at = text.find("ERROR CREATING A NOTIFY THREAD\r\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(text.find("starting file notify thread"), std::string::npos);
}

// A notifier whose destruction can be awaited.
class ObservedNotifier final : public FileChangeNotifier {
  public:
    // The promise is borrowed and must outlive the notifier, which fulfils it in its destructor.
    ObservedNotifier(IBrowserModel* model, std::promise<void>* gone)
        : FileChangeNotifier(model), gone_(gone) {}

  protected:
    ~ObservedNotifier() override { gone_->set_value(); }

  private:
    std::promise<void>* gone_;
};

TEST(FileChangeNotifier, LastReleaseOnItsOwnThreadDoesNotHang) {
    TempDir watched;
    CountingModel model;
    std::promise<void> gone;
    auto* n = new ObservedNotifier(&model, &gone);
    n->AddRef();
    // The hook drops the only reference from inside Refresh, on the notifier's own thread, where
    // waiting for that thread to end would never return. The model runs the hook once, so a second
    // refresh could not release again.
    model.onRefresh = [n] { n->Release(); };  // before the thread exists
    n->Start(watched.str());
    WriteFile(watched / "new.jpg", "x");
    // The thread frees the notifier as it ends.
    gone.get_future().wait();
    // Refresh counts before it runs the hook, so this one is included, and none may follow the
    // last Release.
    EXPECT_EQ(model.partial(), 1);
}

}  // namespace
