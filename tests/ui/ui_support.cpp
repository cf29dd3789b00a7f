/*
 * Plays queued answers into modal dialogs, works the controls of template-made dialogs, and makes
 * the picture files and in-memory thumbnails that window tests draw. OnModal records each dialog
 * and hands it to the next queued step; the steps made by Answer and Type end by clicking a
 * button. Controls are found by the number that ends their object name, a lookup that EditOf,
 * Click and Type share. WritePictures and GetThumbnail both start from TwoToneSpec, so a file on
 * disk and a model row show the same picture.
 */
#include "ui/ui_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include "platform/qt/window_system.h"

namespace lumora::test {

void UserScript::OnModal(QDialog& dialog) {
    std::string entry = dialog.windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        entry += "|" + box->text().toStdString();
    // Recorded before the step runs, so a dialog opened by that step is listed after the one that
    // caused it.
    seen.push_back(entry);
    if (steps.empty()) {
        dialog.reject();
        return;
    }
    // The step leaves the queue before it runs: if its click opens another modal dialog, OnModal
    // is entered again and must find the following step at the front.
    Step step = std::move(steps.front());
    steps.pop_front();
    step(dialog);
}

std::string UserScript::Transcript() const {
    std::string out;
    for (const auto& s : seen) out += s + "\n";
    return out;
}

QApplication& App() {
    QApplication* app = ui::EnsureApplication();
    if (!app)
        std::abort();
    return *app;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    // The predicate is tested before the clock, so a condition that already holds succeeds without
    // any event being processed.
    while (!pred()) {
        if (timer.elapsed() > deadline.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning while other threads work.
        QThread::msleep(5);
    }
    return true;
}

QWidget* ControlOf(QWidget& dialog, int id) {
    // The underscore is part of the match: id 1 finds a name ending in "_1" but not one ending in
    // "_11".
    const QString suffix = QString("_%1").arg(id);
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (w->objectName().endsWith(suffix) && w->parentWidget() == &dialog)
            return w;
    return nullptr;
}

QLineEdit* EditOf(QWidget& dialog, int id) {
    return qobject_cast<QLineEdit*>(ControlOf(dialog, id));
}

void Click(QWidget& dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(dialog, id));
    // A failed ASSERT returns from Click only; the calling step or test carries on.
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->click();
}

UserScript::Step Answer(QMessageBox::StandardButton button, std::string expectText,
                        std::string expectCaption) {
    return [=](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        EXPECT_NE(box, nullptr) << d.windowTitle().toStdString();
        // EXPECT_NE does not stop the step, so a dialog of another kind is rejected here and its
        // modal loop can end.
        if (!box) {
            d.reject();
            return;
        }
        if (!expectText.empty()) {
            EXPECT_EQ(box->text().toStdString(), expectText);
        }
        if (!expectCaption.empty()) {
            EXPECT_EQ(box->windowTitle().toStdString(), expectCaption);
        }
        box->button(button)->click();
    };
}

UserScript::Step Type(std::string text) {
    return [=](QDialog& d) {
        QLineEdit* edit = EditOf(d, 1065);
        EXPECT_NE(edit, nullptr);
        if (edit)
            edit->setText(QString::fromStdString(text));
        Click(d, 1);
    };
}

}  // namespace lumora::test

#include "ui/ui_fixtures.h"

namespace lumora::test {

std::vector<std::filesystem::path> WritePictures(const std::filesystem::path& dir, int n) {
    std::vector<std::filesystem::path> paths;
    const std::string jpeg = MakeJpeg(TwoToneSpec());
    for (int i = 0; i < n; ++i) {
        auto path = dir / ("pic" + std::to_string(i) + ".jpg");
        WriteFile(path, jpeg);
        paths.push_back(path);
    }
    return paths;
}

// Each channel is judged alone and the limit is included: for 220, 30, 30 and a tolerance of 40,
// the colour 180, 70, 70 passes and 180, 71, 70 does not.
bool Near(QRgb got, Rgb want, int tolerance) {
    return std::abs(qRed(got) - want.r) <= tolerance &&
           std::abs(qGreen(got) - want.g) <= tolerance &&
           std::abs(qBlue(got) - want.b) <= tolerance;
}

std::unique_ptr<brx::Snap> ControlledModel::GetThumbnail(int32_t i) {
    if (!Valid(i) || !rows[i].loaded)
        return nullptr;
    // The row counts as loaded until this fetch, so a caller that has just seen the loaded state
    // still gets null and must cope with it.
    if (rows[i].goesWhenFetched) {
        rows[i].loaded = false;
        return nullptr;
    }
    const ImageSpec spec = TwoToneSpec();
    auto snap = std::make_unique<brx::Snap>(spec.width, spec.height,
                                            brx::Snap::AlignedStride(spec.width, 3, 4), 3);
    for (int y = 0; y < spec.height; ++y) {
        // With a height of 80, picture row 0 lands in snap row 79 and picture row 79 in snap row
        // 0.
        uint8_t* row = snap->row(spec.height - 1 - y);  // bottom row first
        for (int x = 0; x < spec.width; ++x) {
            const Rgb c = PatternAt(spec, x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return snap;
}

}  // namespace lumora::test

// LeakSanitizer: fontconfig keeps a cache it allocates when Qt first lays out text and never
// frees; that is outside our code, and the only leak the window suites may show.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer: Qt's raster painting hands image conversions to its thread pool, and Qt,
// not built with the sanitizer, synchronises them with locks the sanitizer cannot see; the
// races it then reports lie in Qt's core and GUI libraries and are suppressed. Races in our
// code still report.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so\nrace:libQt6Core.so\n";
}
