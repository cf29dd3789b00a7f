// lumora-studio: the desktop host of the library.
//
//   lumora-studio [--folder DIR] [--port PATH] [--baud N] [--steps N]
//   lumora-studio --screenshot WHAT OUT.png [options]   (WHAT: studio, browse-icons,
//                                                        browse-report, all-cameras, all-lenses)
//
// The turntable is simulated unless --port names a serial device. The screenshot mode opens
// what it names, waits for it to settle, saves a PNG of its window and quits.
#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/qt/display_probe.h"
#include "tools/lumora-studio/studio_window.h"

namespace {

constexpr char kUsage[] =
    "usage: lumora-studio [--folder DIR] [--port PATH] [--baud N] [--steps N]\n"
    "       lumora-studio --screenshot "
    "studio|studio-series|browse-icons|browse-report|all-cameras|all-lenses "
    "OUT.png [options]\n";

int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "lumora-studio: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// A control of one of the library's dialogs, by its identifier.
QAbstractButton* ButtonOf(QWidget* dialog, int id) {
    return dialog ? dialog->findChild<QAbstractButton*>(QString("button_%1").arg(id)) : nullptr;
}

bool Save(QWidget* window, const std::string& out) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(window->winId());
    if (!shot.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "lumora-studio: can't write %s\n", out.c_str());
        return false;
    }
    std::printf("%s\n", out.c_str());
    return true;
}

// Runs `step` every 250 ms until it answers true; after 60 s every dialog still open is
// cancelled, so that a screenshot that cannot be taken ends instead of hanging.
void Poll(std::function<bool()> step) {
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step] {
        const bool late = clock->elapsed() > 60000;
        if (late) {
            std::fprintf(stderr, "lumora-studio: the screenshot's window did not appear\n");
            while (QWidget* modal = QApplication::activeModalWidget())
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    break;
        }
        if (late || step()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(250);
}

// The modal dialog of the library now open whose name is `name`, or null.
QDialog* OpenDialog(const char* name) {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return d && d->objectName() == name ? d : nullptr;
}

void Screenshot(lumora::studio::StudioWindow& window, const std::string& what,
                const std::string& out, int& status) {
    auto settled = std::make_shared<QElapsedTimer>();
    auto shotTaken = [&status, out](QWidget* w) { status = Save(w, out) ? 0 : 1; };
    if (what == "studio") {
        settled->start();
        Poll([&window, settled, shotTaken] {
            if (settled->elapsed() < 5000)
                return false;
            shotTaken(&window);
            QApplication::quit();
            return true;
        });
        return;
    }
    if (what == "studio-series") {
        // A capture series on the simulated studio; the browse panel follows its folder.
        QTimer::singleShot(500, [&window, settled] {
            window.series()->Start();
            settled->start();
        });
        Poll([&window, settled, shotTaken] {
            // Nobody answers the calibration's questions about a camera the catalogue lacks:
            // they are cancelled, and the series records why it has no calibration.
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                d->reject();
                return false;
            }
            // The series has ended and the panel has had time to show its pictures.
            if (!settled->isValid() || settled->elapsed() < 3000)
                return false;
            shotTaken(&window);
            QApplication::quit();
            return true;
        });
        return;
    }
    if (what == "browse-icons" || what == "browse-report") {
        const int button = what == "browse-icons" ? 1077 : 1076;
        Poll([settled, shotTaken, button] {
            QDialog* d = OpenDialog("CBrowseModal");
            if (!d)
                return false;
            if (!settled->isValid()) {
                settled->start();
                // Wide enough for the report's columns after the name.
                if (button == 1076) {
                    d->resize(std::max(d->width(), 1380), std::max(d->height(), 680));
                    // On the screen as a whole: the shot is taken from the screen.
                    const QRect room = d->screen()->availableGeometry();
                    d->move(room.left() + std::max(0, (room.width() - d->width()) / 2),
                            room.top() + std::max(0, (room.height() - d->height()) / 2));
                }
                if (QAbstractButton* b = ButtonOf(d, button))
                    b->click();
                return false;
            }
            if (settled->elapsed() < 5000)
                return false;
            shotTaken(d);
            d->reject();
            QTimer::singleShot(0, [] { QApplication::quit(); });
            return true;
        });
        QTimer::singleShot(100, [&window] { window.Browse(); });
        return;
    }
    if (what == "all-cameras" || what == "all-lenses") {
        const bool lenses = what == "all-lenses";
        Poll([settled, shotTaken, lenses] {
            if (QDialog* d = OpenDialog(lenses ? "AllLensesDialog" : "AllCamerasDialog")) {
                if (!settled->isValid()) {
                    settled->start();
                    return false;
                }
                if (settled->elapsed() < 1500)
                    return false;
                shotTaken(d);
                d->reject();
                if (lenses)  // then the All Cameras dialog it was opened from
                    QTimer::singleShot(200, [] {
                        if (QDialog* cameras = OpenDialog("AllCamerasDialog"))
                            cameras->reject();
                    });
                return true;
            }
            if (QDialog* cameras = OpenDialog("AllCamerasDialog"); cameras && lenses) {
                // All lenses opens from a camera's "Change": pick the first camera, then the
                // model's default lens.
                if (auto* list = cameras->findChild<QTreeWidget*>("list_1061");
                    list && list->topLevelItemCount() > 0 && list->selectedItems().isEmpty()) {
                    list->setCurrentItem(list->topLevelItem(0));
                    list->topLevelItem(0)->setSelected(true);
                }
                if (QAbstractButton* change = ButtonOf(cameras, 1058);
                    change && change->isEnabled())
                    QTimer::singleShot(0, change, [change] { change->click(); });
            }
            return false;
        });
        // Closing the dialogs returns here; then quit.
        QTimer::singleShot(100, [&window, lenses] {
            window.EditCameras();
            if (lenses) {
                if (QDialog* cameras = OpenDialog("AllCamerasDialog"))
                    cameras->reject();
            }
            QApplication::quit();
        });
        return;
    }
    status = Usage("unknown screenshot");
    QTimer::singleShot(0, [] { QApplication::quit(); });
}

}  // namespace

// A screenshot works on a copy of the store it would use (so that it shows the user's
// catalogue) in a private folder of its own, and shoots its series there: whatever it adds
// or takes is gone with the folder, and the user's store and photos stay as they were.
bool IsolateScreenshot(const QTemporaryDir& work, lumora::studio::Options& options) {
    namespace fs = std::filesystem;
    if (!work.isValid())
        return false;
    const fs::path dir = work.path().toStdString();
    fs::path store;
    if (const char* p = std::getenv("LUMORA_REGISTRY"); p && *p)
        store = p;
    else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        store = fs::path(x) / "lumora" / "registry.db";
    else if (const char* home = std::getenv("HOME"); home && *home)
        store = fs::path(home) / ".config" / "lumora" / "registry.db";
    const fs::path copy = dir / "registry.db";
    // The store's journal goes with it, so that the copy holds what the store holds.
    for (const char* suffix : {"", "-wal"}) {
        const fs::path from = store.string() + suffix;
        std::error_code missing, failed;
        if (store.empty() || !fs::is_regular_file(from, missing))
            continue;  // no store yet: the screenshot starts from an empty one
        fs::copy_file(from, copy.string() + suffix, failed);
        if (failed)
            return false;
    }
    setenv("LUMORA_REGISTRY", copy.c_str(), 1);
    options.seriesFolder = (dir / "series").string();
    return true;
}

int main(int argc, char** argv) {
    // Help and the version need no display: answered before Qt is started.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lumora-studio 0.1.0\n");
            return 0;
        }
    }
    // Qt aborts when its platform cannot open the display; say why instead.
    if (const auto probe = lumora::ui::ProbeDisplay();
        probe.kind == lumora::ui::DisplayProbe::Kind::Unreachable) {
        std::fprintf(stderr, "lumora-studio: can't open a display (%s)\n", probe.reason.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumora Studio");
    lumora::studio::Options options;
    std::string shotWhat, shotOut;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const std::string a = args[i].toStdString();
        const qsizetype values = a == "--screenshot" ? 2 : 1;
        if (i + values >= args.size())
            return Usage(("missing value for " + a).c_str());
        const std::string v = args[++i].toStdString();
        if (a == "--folder") {
            options.folder = v;
        } else if (a == "--port") {
            options.port = v;
        } else if (a == "--baud" || a == "--steps") {
            const int n = std::atoi(v.c_str());
            if (n <= 0)
                return Usage(("bad value for " + a).c_str());
            (a == "--baud" ? options.baud : options.steps) = n;
        } else if (a == "--screenshot") {
            shotWhat = v;
            shotOut = args[++i].toStdString();
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }
    QTemporaryDir shotWork;
    if (!shotWhat.empty() && !IsolateScreenshot(shotWork, options)) {
        std::fprintf(stderr, "lumora-studio: can't make a private folder for the screenshot\n");
        return 1;
    }
    try {
        lumora::host::Library library;
        int status = 0;
        {
            lumora::studio::StudioWindow window(library, options);
            window.show();
            if (!shotWhat.empty())
                Screenshot(window, shotWhat, shotOut, status);
            const int rc = QApplication::exec();
            if (shotWhat.empty())
                status = rc;
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora-studio: %s\n", e.what());
        return 1;
    }
}
