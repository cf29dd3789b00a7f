/*
 * Assembles the main window from four boxes and a series panel, and joins their controls to the
 * library's pickers, calibration manager, camera registry and turntable. Pictures come in two
 * ways, from the embedded panel's selection or from the Browse dialog, and both end in picked_,
 * which Calibrate walks to fill the results table. The folder field is what OpenPanel reads, so a
 * new folder goes through that field. The lists of cameras and of picked pictures use their row as
 * the index into the library's own list, so no item may be left out. A timer keeps the angle label
 * current.
 */
#include "tools/lumora-studio/studio_window.h"

#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>

#include <lumora/browser/ui/directory_picker_interface.h>
#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/frame/string_sink.h>
#include <lumora/hardware/camera_interfaces.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include <lumora/pictures/picture_with_serial.h>
#include <lumora/turntable/turntable_interface.h>
#include "brx/error.h"
#include "tools/lumora/turntable_host.h"

namespace lumora::studio {

namespace {

WindowHandle HandleOf(QWidget* w) {
    return reinterpret_cast<WindowHandle>(w);
}

// A new series goes to a folder of its own under the user's pictures folder, named by the
// day ("Series 2027-01-03"), never inside the photo folder the panel shows.
std::string DefaultSeriesFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt answers an empty path when it can't determine the location; the home folder then stands
    // in.
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    // A second window opened on the same day gets the same folder, and SeriesPanel::Start resumes
    // there if it finds a record.
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    return QDir(pictures).filePath("Series " + day).toStdString();
}

// Zero, negative and NaN values all fail the test and read "unknown". Calibrate passes the pixel
// size times 1e4, so 0.00045 cm arrives as 4.5 and shows as "4.50" with two decimals.
QString Number(float v, int decimals) {
    return v > 0 ? QString::number(v, 'f', decimals) : QString("unknown");
}

}  // namespace

// The order matters: the library objects come first because CamerasBox already reads the registry,
// and OpenPanel comes last because it needs the folder field and the panel host that BrowserBox
// makes.
StudioWindow::StudioWindow(host::Library& library, const Options& options)
    : lib_(library), options_(options) {
    setObjectName("StudioWindow");
    setWindowTitle("Lumora Studio");
    picker_.Attach(lib_.Create<IDirectoryPicker>());
    panelPicker_.Attach(lib_.Create<IDirectoryPicker>());
    calibration_.Attach(lib_.Create<ICalibrationManager>());
    cameras_ = static_cast<ICameraRegistry*>(lib_.Static(ICameraRegistry::IID));

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    auto* left = new QVBoxLayout;
    left->addWidget(BrowserBox(), 1);
    left->addWidget(CatalogueBox());
    auto* right = new QVBoxLayout;
    right->addWidget(CamerasBox());
    right->addWidget(TurntableBox());
    // A folder given in the options wins over the day's folder; the screenshot mode uses this to
    // keep its series in a temporary folder.
    const std::string seriesFolder =
        options_.seriesFolder.empty() ? DefaultSeriesFolder() : options_.seriesFolder;
    // The first hook reads table_ when a series starts, not now. The calibration manager is lent
    // as a plain pointer; this window owns it.
    series_ = new SeriesPanel(
        lib_, calibration_.get(),
        {[this] { return table_; }, [this](const std::string& folder) { ShowFolder(folder); }},
        seriesFolder, this);
    right->addWidget(series_);
    right->addStretch(1);
    columns->addLayout(left, 3);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    resize(1100, 720);

    connect(&angleTimer_, &QTimer::timeout, this, [this] { ShowAngle(); });
    angleTimer_.start(200);
    OpenPanel();
}

// The body runs before members and child widgets are destroyed. The panel is taken down first,
// then the picker that made it is let go, while panelHost_ and panelArea_ still exist for a call
// back into them.
StudioWindow::~StudioWindow() {
    angleTimer_.stop();
    if (panelPicker_)
        panelPicker_->DestroyPanel();
    // Released here, while the panel host and the other members still stand.
    panelPicker_ = nullptr;
    picker_ = nullptr;
    picked_ = nullptr;
    calibration_ = nullptr;
}

QWidget* StudioWindow::BrowserBox() {
    auto* box = new QGroupBox("Pictures", this);
    auto* layout = new QVBoxLayout(box);
    // The folder the panel below shows; Browse... picks pictures in a dialog of its own.
    auto* row = new QHBoxLayout;
    // The option only gives the starting text. From then on OpenPanel and Browse both take the
    // folder from this field, and it may be empty.
    folder_ = new QLineEdit(QString::fromStdString(options_.folder), box);
    folder_->setObjectName("folder");
    folder_->setPlaceholderText("the folder the panel shows");
    auto* choose = new QPushButton("Folder...", box);
    choose->setToolTip("Choose the folder the panel shows");
    auto* show = new QPushButton("Show in panel", box);
    show->setToolTip("Show the typed folder in the panel below");
    auto* browse = new QPushButton("Browse...", box);
    browse->setObjectName("browse");
    browse->setToolTip("Pick pictures in the \"Browse for images\" dialog");
    auto* folderLabel = new QLabel("&Folder:", box);
    folderLabel->setBuddy(folder_);
    row->addWidget(folderLabel);
    row->addWidget(folder_, 1);
    row->addWidget(choose);
    row->addWidget(show);
    row->addSpacing(16);
    row->addWidget(new QLabel("or", box));
    row->addWidget(browse);
    layout->addLayout(row);
    auto* hint = new QLabel(
        "Select pictures in the panel (Ctrl or Shift for more), then Calibrate picked.", box);
    hint->setObjectName("panelHint");
    layout->addWidget(hint);
    panelArea_ = new QWidget(box);
    panelArea_->setObjectName("panelArea");
    panelArea_->setMinimumHeight(260);
    layout->addWidget(panelArea_, 1);
    // The window owns the host outright: PanelHost's reference count deletes nothing at zero, so
    // panelPicker_ must let go before this pointer dies.
    panelHost_ = std::make_unique<PanelHost>(panelArea_);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, "Folder", folder_->text());
        if (!dir.isEmpty()) {
            folder_->setText(dir);
            OpenPanel();
        }
    });
    connect(show, &QPushButton::clicked, this, [this] { OpenPanel(); });
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    return box;
}

QWidget* StudioWindow::CatalogueBox() {
    auto* box = new QGroupBox("Catalogue and calibration", this);
    auto* layout = new QHBoxLayout(box);
    auto* buttons = new QVBoxLayout;
    auto* cameras = new QPushButton("All Cameras...", box);
    cameras->setObjectName("allCameras");
    auto* calibrate = new QPushButton("Calibrate picked", box);
    calibrate->setObjectName("calibrate");
    // For photos whose camera wrote its serial number nowhere a reader finds it.
    serial_ = new QLineEdit(box);
    serial_->setObjectName("serial");
    serial_->setPlaceholderText("Serial number if none");
    serial_->setToolTip("The camera's serial number, for the pictures that carry none");
    buttons->addWidget(cameras);
    buttons->addWidget(calibrate);
    buttons->addWidget(serial_);
    buttons->addStretch(1);
    pickedList_ = new QListWidget(box);
    pickedList_->setObjectName("picked");
    pickedList_->setToolTip(
        "The pictures to calibrate; one selected here opens All Cameras on "
        "its camera");
    auto* pickedColumn = new QVBoxLayout;
    auto* pickedLabel = new QLabel("&Picked pictures:", box);
    pickedLabel->setBuddy(pickedList_);
    pickedColumn->addWidget(pickedLabel);
    pickedColumn->addWidget(pickedList_, 1);
    results_ = new QTableWidget(0, 4, box);
    results_->setObjectName("results");
    results_->setHorizontalHeaderLabels(
        {"Picture", "Camera", QString("Pixel size (") + QChar(0x00B5) + "m)", "Focal length (px)"});
    results_->horizontalHeader()->setStretchLastSection(true);
    results_->verticalHeader()->hide();
    results_->setColumnWidth(0, 120);
    results_->setColumnWidth(1, 130);
    results_->setColumnWidth(2, 110);
    layout->addLayout(buttons);
    layout->addLayout(pickedColumn, 1);
    layout->addWidget(results_, 4);
    box->setMaximumHeight(220);
    connect(cameras, &QPushButton::clicked, this, [this] { EditCameras(); });
    connect(calibrate, &QPushButton::clicked, this, [this] { Calibrate(); });
    return box;
}

QWidget* StudioWindow::CamerasBox() {
    auto* box = new QGroupBox("Cameras", this);
    auto* layout = new QVBoxLayout(box);
    cameraList_ = new QListWidget(box);
    cameraList_->setObjectName("cameras");
    auto* camerasLabel = new QLabel("Cameras &connected:", box);
    camerasLabel->setBuddy(cameraList_);
    layout->addWidget(camerasLabel);
    cameraStatus_ = new QLabel(box);
    cameraStatus_->setWordWrap(true);
    auto* row = new QHBoxLayout;
    auto* refresh = new QPushButton("Refresh", box);
    auto* shoot = new QPushButton("Shoot", box);
    shoot->setObjectName("shoot");
    row->addWidget(refresh);
    row->addWidget(shoot);
    layout->addWidget(cameraList_);
    layout->addLayout(row);
    layout->addWidget(cameraStatus_);
    // Both lists address the registry by position, so they are refilled together; one left stale
    // could point at a different camera after the registry changed.
    connect(refresh, &QPushButton::clicked, this, [this] {
        RefreshCameras();
        if (series_)
            series_->RefreshCameras();
    });
    connect(shoot, &QPushButton::clicked, this, [this] { Shoot(); });
    RefreshCameras();
    return box;
}

QWidget* StudioWindow::TurntableBox() {
    auto* box = new QGroupBox("Turntable", this);
    auto* layout = new QVBoxLayout(box);
    angle_ = new QLabel("-", box);
    angle_->setObjectName("angle");
    QFont big = angle_->font();
    big.setPointSize(big.pointSize() * 2);
    angle_->setFont(big);
    tableStatus_ = new QLabel(box);
    tableStatus_->setWordWrap(true);
    auto* target = new QDoubleSpinBox(box);
    target->setRange(-3600, 3600);
    target->setSuffix(" deg");
    target->setValue(90);
    auto* step = new QDoubleSpinBox(box);
    step->setRange(-360, 360);
    step->setSuffix(" deg");
    step->setValue(15);
    auto* goTo = new QPushButton("Go to", box);
    auto* stepBy = new QPushButton("Step", box);
    auto* zero = new QPushButton("Zero", box);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(target);
    row1->addWidget(goTo);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(step);
    row2->addWidget(stepBy);
    layout->addWidget(angle_);
    layout->addLayout(row1);
    layout->addLayout(row2);
    layout->addWidget(zero);
    layout->addWidget(tableStatus_);

    // An exception here doesn't stop the window from opening: its text goes to the label, and the
    // buttons test table_ before each call.
    try {
        std::string port = options_.port;
        if (port.empty()) {
            // Without a port the simulator supplies one. It is a member because it has to go on
            // serving that port after this method returns.
            sim_ = std::make_unique<sim::TurntableSim>(host::DemoTableOptions(options_.steps));
            sim_->Start();
            port = sim_->path();
            tableStatus_->setText("Simulated turntable on " + QString::fromStdString(port));
        } else {
            tableStatus_->setText("Turntable on " + QString::fromStdString(port));
        }
        auto* access = static_cast<ITurntableAccess*>(lib_.Static(ITurntableAccess::IID));
        if (!access)
            throw std::runtime_error("the library has no turntable access object");
        table_ = access->GetTurntable(false, port.c_str(), options_.baud, options_.steps);
    } catch (const std::exception& e) {
        tableStatus_->setText(QString("No turntable: ") + e.what());
    }
    if (!table_ && tableStatus_->text().isEmpty())
        tableStatus_->setText("The turntable could not be opened");
    connect(goTo, &QPushButton::clicked, this, [this, target] {
        if (table_)
            Turn("go to", table_->MoveTo(float(target->value())));
    });
    connect(stepBy, &QPushButton::clicked, this, [this, step] {
        if (table_)
            Turn("step", table_->MoveBy(float(step->value())));
    });
    connect(zero, &QPushButton::clicked, this, [this] {
        if (table_)
            Turn("zero", table_->SetZero());
    });
    return box;
}

// Reports a result other than S_OK, which includes other success codes, as a failure. The angle is
// refreshed at once instead of waiting up to 200 ms for the timer.
void StudioWindow::Turn(const char* what, HRESULT hr) {
    if (hr != S_OK)
        tableStatus_->setText(
            QString("%1 failed: %2").arg(what, QString::fromStdString(host::ResultText(hr))));
    ShowAngle();
}

// A failed reading leaves the last angle in place. A reading of 12.34 shows as 12.3 with the
// degree sign.
void StudioWindow::ShowAngle() {
    float degrees = 0;
    if (table_ && table_->GetAngle(&degrees) == S_OK)
        angle_->setText(QString::number(degrees, 'f', 1) + QChar(0x00B0));
}

void StudioWindow::ShowFolder(const std::string& folder) {
    folder_->setText(QString::fromStdString(folder));
    OpenPanel();
}

// Used for the first panel and for each change of folder alike: the same picker and host are
// handed over again, with no DestroyPanel between.
void StudioWindow::OpenPanel() {
    const std::string folder = folder_->text().toStdString();
    if (panelPicker_->CreatePanel(folder.c_str(), panelHost_.get()) != S_OK)
        statusBar()->showMessage("The browse panel could not be made");
}

void StudioWindow::Browse() {
    ComPtr<IPictureList> list;
    const std::string folder = folder_->text().toStdString();
    // An empty field is passed as null, not as an empty path. A dialog that ends without S_OK or
    // without a list leaves the earlier pick untouched.
    if (picker_->Browse(list.Out(), folder.empty() ? nullptr : folder.c_str(), nullptr) != S_OK ||
        !list)
        return;
    TakePicked(std::move(list));
}

void StudioWindow::EditCameras() {
    ComPtr<IPicture> picture;
    // currentRow is -1 when nothing is selected; picture then stays null and the dialog is opened
    // without one.
    const int row = pickedList_->currentRow();
    if (picked_ && row >= 0)
        picked_->GetItem(row, picture.Out());
    calibration_->EditCameras(picture.get(), HandleOf(this));
}

// Replaces the former pick for good, names included; a null list gives an empty widget.
void StudioWindow::TakePicked(ComPtr<IPictureList> list) {
    picked_ = std::move(list);
    pickedList_->clear();
    int32_t count = 0;
    if (picked_)
        picked_->GetCount(&count);
    // One item for each index, even when a name comes back empty, so that a row can serve as the
    // index in EditCameras.
    for (int32_t i = 0; i < count; ++i) {
        brx::cstring name;
        picked_->GetName(i, StringSink(name));
        pickedList_->addItem(QString::fromUtf8(name.c_str()));
    }
}

void StudioWindow::Calibrate() {
    // The pictures selected in the panel now, else those picked with Browse...
    ComPtr<IPictureList> selected;
    int32_t inPanel = 0;
    // A panel selection replaces the picked list only when it holds at least one picture, so an
    // empty selection falls back to what Browse, or an earlier Calibrate, left there.
    if (panelPicker_ && panelPicker_->GetPanelSelection(selected.Out()) == S_OK && selected &&
        SUCCEEDED(selected->GetCount(&inPanel)) && inPanel > 0)
        TakePicked(std::move(selected));
    results_->setRowCount(0);
    int32_t count = 0;
    if (picked_)
        picked_->GetCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IPicture> picture;
        // A skipped picture leaves no gap, since rows are numbered from rowCount: if the second of
        // three fails, the others land in rows 0 and 1.
        if (picked_->GetItem(i, picture.Out()) != S_OK)
            continue;
        brx::cstring name, model;
        picked_->GetName(i, StringSink(name));
        picked_->GetModel(i, StringSink(model));
        // Stays at -1, which Number shows as "unknown", if a call succeeds without writing its
        // value.
        float pixel = -1, focal = -1;
        HRESULT a, b;
        brx::cstring serial, why;
        {
            // The serial field answers for pictures that carry none.
            PictureWithSerial calibrated(picture.get(), serial_->text().trimmed().toStdString());
            // Asked of the wrapper, so the Camera column shows the same serial number the
            // calibration gets.
            calibrated.GetSerialNumber(StringSink(serial));
            a = calibration_->GetPicturePixelSize(&calibrated, &pixel, HandleOf(this));
            // The focal length is asked for only once the pixel size call has succeeded; otherwise
            // b copies a, and both cells show the same failure.
            b = a == S_OK ? calibration_->GetPictureFocalLengthInPixels(&calibrated, &focal,
                                                                        HandleOf(this))
                          : a;
            // Read before the next picture's calls, while the error still belongs to this one.
            if (a != S_OK || b != S_OK)
                calibration_->GetLastError(StringSink(why));
        }
        // Let go only after the wrapper, which was built on this pointer, has left its scope.
        picture = nullptr;
        const int r = results_->rowCount();
        results_->insertRow(r);
        results_->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(name.c_str())));
        results_->setItem(r, 1,
                          new QTableWidgetItem(QString::fromUtf8(model.c_str()) + " " +
                                               QString::fromUtf8(serial.c_str())));
        // The library's own words come first; without them the first failing call's result is put
        // into text. Cells whose call succeeded don't use it.
        const QString failed = why.empty()
                                   ? QString::fromStdString(host::ResultText(a != S_OK ? a : b))
                                   : QString::fromUtf8(why.c_str());
        // The library answers centimetres; micrometres read as a sensor's data sheet does.
        results_->setItem(r, 2, new QTableWidgetItem(a == S_OK ? Number(pixel * 1e4f, 2) : failed));
        results_->setItem(r, 3, new QTableWidgetItem(b == S_OK ? Number(focal, 1) : failed));
    }
    if (count == 0)
        QMessageBox::information(this, "Calibrate",
                                 "Select pictures in the panel, or pick them with Browse..., "
                                 "first.");
}

// Shoot uses the selected row as the registry's index, so a camera that comes back null still gets
// a line, with "?" for its name and serial number. An exception keeps the lines added so far and
// puts its text in the label.
void StudioWindow::RefreshCameras() {
    cameraList_->clear();
    if (!cameras_) {
        cameraStatus_->setText("The library has no camera registry");
        return;
    }
    try {
        const int32_t count = cameras_->GetCameraCount();
        for (int32_t i = 0; i < count; ++i) {
            ICamera* camera = cameras_->GetCamera(i);
            const char* name = "?";
            const char* serial = "?";
            if (camera) {
                camera->GetName(&name);
                camera->GetSerialNumber(&serial);
            }
            cameraList_->addItem(QString("%1, serial %2").arg(name, serial));
        }
        cameraStatus_->setText(
            count ? QString("%1 camera(s)").arg(count)
                  : QString("No cameras: the registry has no driver that sees one"));
    } catch (const std::exception& e) {
        cameraStatus_->setText(e.what());
    }
}

void StudioWindow::Shoot() {
    const int row = cameraList_->currentRow();
    if (!cameras_ || row < 0) {
        cameraStatus_->setText("Select a camera first");
        return;
    }
    try {
        ICamera* camera = cameras_->GetCamera(row);
        // A null camera becomes E_FAIL and goes through the same message as a failed shot.
        const HRESULT hr = camera ? camera->MakeShut(0) : E_FAIL;
        uint32_t waiting = 0, flag = 0;
        if (camera)
            camera->GetImageCount(&waiting, &flag);
        cameraStatus_->setText(
            hr == S_OK
                ? QString("Shot taken; %1 picture(s) in the camera").arg(waiting)
                : QString("Shoot failed: %1").arg(QString::fromStdString(host::ResultText(hr))));
    } catch (const std::exception& e) {
        cameraStatus_->setText(e.what());
    }
}

}  // namespace lumora::studio
