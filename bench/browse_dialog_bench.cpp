// The "Browse for images" dialog on a folder of 10 000 camera pictures (800 x 600 JPEGs with
// an embedded thumbnail), with the library's scan running behind it:
//   - one picture's load: opening one of the files with the scan's format and making its
//     thumbnail, median of 20 (the yardstick for the next figure);
//   - open to first screen: from constructing the dialog to the first page of rows drawn
//     with their thumbnails (the list looks at the model quickly until that screen is
//     drawn, beside its one-second timer);
//   - page-down repaint: one Page Down in the list and the synchronous repaint of what it
//     shows, while the scan goes on loading the rest; median of 30;
//   - status line look: one update of the dialog's status line (its four looks a second walk
//     every row), median of 9.
//
//   QT_QPA_PLATFORM=offscreen bench_browse_dialog
//
// The folder lives in $LUMORA_BENCH_CACHE/browse (default ~/.cache/lumora-bench/browse) and is
// made only when missing or incomplete.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/bench_cache.h"
#include "browser/ui/browse_dialogs.h"
#include "browser/ui/slist_ctrl.h"
#include "frame/log_categories.h"
#include "pictures/picture_formats.h"
#include "platform/qt/window_system.h"
#include "tools/samples/camera_jpeg_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;

fs::path Folder() {
    return lumora::bench::CacheRoot() / "browse";
}

void Prepare(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".jpg";
    if (n == size_t(kFiles))
        return;
    fs::remove_all(dir);
    fs::create_directories(dir);
    lumora::samples::CameraJpeg camera;
    camera.width = 800;
    camera.height = 600;
    camera.thumbWidth = 160;
    camera.thumbHeight = 120;
    const std::string bytes = camera.Bytes();
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05d.jpg", i);
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
}

// Opening one file as the scan does and making its thumbnail, median of 20 files.
double OnePictureLoadMs(const fs::path& dir) {
    IPictureFormat* format = lumora::NewGenericFormat();
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%05d.jpg", kFiles - 1 - i);
        QElapsedTimer t;
        t.start();
        IPicture* picture = nullptr;
        if (SUCCEEDED(format->OpenFile((dir / name).c_str(), &picture)) && picture) {
            ImageDesc d{};
            struct Sink final : IImageSink {
                std::vector<uint8_t> bytes;
                HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
                uint32_t AddRef() override { return 1; }
                uint32_t Release() override { return 1; }
                HRESULT Allocate(ImageDesc* desc) override {
                    bytes.resize(size_t(desc->stride) * desc->height);
                    desc->data = bytes.data();
                    return S_OK;
                }
            } sink;
            picture->GetThumbnail(&d, &sink);
            picture->Release();
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    format->Release();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool FirstScreenDrawn(lumora::SListCtrl& list) {
    IBrowserModel* model = list.model();
    if (!model || list.ItemCount() == 0)
        return false;
    const int32_t top = list.TopIndex();
    const int32_t end = std::min(list.ItemCount(), top + list.CountPerPage());
    for (int32_t row = top; row < end; ++row)
        if (model->ItemState(row, kStateThumbnailLoaded) != 1)
            return false;
    return list.pending().empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    lumora::InitLogCategories();
    const fs::path dir = Folder();
    std::printf("folder: %s (%d pictures)\n", dir.c_str(), kFiles);
    Prepare(dir);

    const double onePicture = OnePictureLoadMs(dir);

    QElapsedTimer clock;
    clock.start();
    lumora::CBrowseModal dialog(nullptr, dir.string(), "bench");
    dialog.Initialize();
    dialog.list()->SetIconView();
    dialog.show();
    qint64 lastReport = 0;
    while (!FirstScreenDrawn(*dialog.list())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
        if (clock.elapsed() / 5000 != lastReport) {
            lastReport = clock.elapsed() / 5000;
            std::fprintf(stderr, "  %lld s: %d rows listed, scan %s\n", lastReport * 5,
                         dialog.list()->ItemCount(),
                         dialog.model().ScanningQ() ? "running" : "done");
        }
        if (clock.elapsed() > 300000) {
            std::fprintf(stderr, "first screen not drawn after 300 s\n");
            return 1;
        }
    }
    QCoreApplication::processEvents();
    const double firstScreen = double(clock.nsecsElapsed()) / 1e6;
    const int32_t page = dialog.list()->CountPerPage();

    std::vector<double> repaints;
    lumora::SListCtrl* list = dialog.list();
    for (int i = 0; i < 30; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(list, &down);
        list->viewport()->repaint();
        repaints.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(repaints.begin(), repaints.end());
    const bool scanning = dialog.model().ScanningQ();

    // The status line's look, four times a second on the window thread: a walk over every row
    // for the selection and, while the scan runs, for the thumbnails loaded.
    QElapsedTimer listing;
    listing.start();
    while (dialog.model().ItemCount() < kFiles && listing.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> looks;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        dialog.UpdateStatus();
        looks.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(looks.begin(), looks.end());
    std::printf("rows on a page: %d\n", page);
    std::printf("one picture's load: median %.1f ms\n", onePicture);
    std::printf("open to first screen of thumbnails: %.0f ms (%.1f picture loads)\n", firstScreen,
                firstScreen / std::max(0.001, onePicture));
    std::printf("page-down repaint: median %.2f ms, worst %.2f ms (scan %s)\n", repaints[15],
                repaints.back(), scanning ? "still running" : "finished");
    std::printf("status line look: median %.2f ms, worst %.2f ms (%d rows, scan %s)\n", looks[4],
                looks.back(), dialog.model().ItemCount(),
                dialog.model().ScanningQ() ? "still running" : "finished");
    dialog.reject();
    return 0;
}
