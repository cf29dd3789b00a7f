// lumora-studio's window on Qt's offscreen platform, over the built library: its calibration
// of picked pictures, with the serial number typed for a photo that carries none.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <string>

#include <gtest/gtest.h>

#include <lumora/frame/com_ptr.h>
#include <lumora/pictures/picture_interfaces.h>
#include "browser/picture_list.h"
#include "support/camera_jpeg.h"
#include "support/exiv2_jpeg.h"
#include "support/loaded_module.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/temp_registry.h"
#include "tools/lumora-studio/studio_window.h"

namespace lumora {
namespace {

std::string Cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

TEST(StudioWindow, APhotoWithoutSerialCalibratesWithTheSerialTyped) {
    // The program's one application, gone before the statics it needs, as in main.
    int argc = 1;
    char name[] = "studio_window_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    test::TempRegistry registry;
    test::TempDir dir;
    const std::string bare = (dir / "bare.jpg").string();
    test::WriteFile(bare, test::WithExiv2Tags(test::PlainJpeg(64, 48),
                                              {{"Exif.Image.Make", "NIKON CORPORATION"},
                                               {"Exif.Image.Model", "NIKON Z 6"}}));
    // The catalogue knows the camera under its serial, and its lens.
    test::ProcessResult added = test::RunProcess(
        {test::BuiltProgram("lumora").string(), "calibrate", "--yes", "--lens-name", "Normal",
         "--add", "--pixel-size", "5.9", "--focal", "50", "--serial", "6012345", bare});
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;

    host::Library library;
    studio::Options options;
    options.folder = dir.str();
    options.seriesFolder = (dir / "series").string();
    studio::StudioWindow window(library, options);
    window.show();

    // The pictures picked, as Browse... picks them.
    auto opener = ComPtr<IPictureOpener>::Adopt(library.Create<IPictureOpener>());
    ComPtr<IPicture> picture;
    ASSERT_EQ(opener->OpenPicture(bare.c_str(), picture.Out()), S_OK);
    auto list = ComPtr<IPictureList>::Adopt(NewPictureList());
    ASSERT_EQ(list->Add(picture.get()), S_OK);
    window.TakePicked(list);

    // A question the catalogue should not need is refused and remembered, not waited on.
    std::string asked;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked += d->windowTitle().toStdString() + "; ";
            d->reject();
        }
    });
    guard.start(50);

    auto* serial = window.findChild<QLineEdit*>("serial");
    auto* calibrate = window.findChild<QPushButton*>("calibrate");
    ASSERT_TRUE(serial && calibrate);
    QTest::keyClicks(serial, "6012345");
    QTest::mouseClick(calibrate, Qt::LeftButton);

    QTableWidget* results = window.results();
    ASSERT_EQ(results->rowCount(), 1);
    EXPECT_EQ(Cell(results, 0, 0), "bare.jpg");
    EXPECT_EQ(Cell(results, 0, 1), "Nikon Z 6 6012345");
    EXPECT_EQ(Cell(results, 0, 2), "5.90");
    EXPECT_EQ(Cell(results, 0, 3), "8474.6");  // 50 mm over 5.9 micrometres
    EXPECT_EQ(asked, "");

    // Without the serial the photo names no camera the catalogue has.
    serial->clear();
    QTest::mouseClick(calibrate, Qt::LeftButton);
    ASSERT_EQ(results->rowCount(), 1);
    EXPECT_EQ(Cell(results, 0, 1), "Nikon Z 6 ");
    EXPECT_NE(Cell(results, 0, 2), "5.90");
}

}  // namespace
}  // namespace lumora
