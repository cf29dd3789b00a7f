/*
 * Builds the form for a capture series and carries one out from the click to the contact sheet.
 * The constructor lays out the fields and fills the camera box from the library's registry; Start
 * turns the fields into a plan, gathers turntable, camera, picture opener and calibration, and
 * stays inside the run until it ends. Progress comes back through a callback that updates the
 * labels and lets Qt handle waiting events, which is how a click on Stop gets through while Start
 * is still on the stack. The box's index doubles as the registry's index, so the two must keep the
 * same order.
 */
#include "tools/lumora-studio/series_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/hardware/registry_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include "brx/error.h"
#include "tools/lumora/cli/picture_facts.h"
#include "tools/series/capture_series.h"
#include "tools/series/contact_sheet.h"

namespace lumora::studio {

SeriesPanel::SeriesPanel(host::Library& library, ICalibrationManager* calibration, Hooks hooks,
                         const std::string& folder, QWidget* parent)
    : QGroupBox("Capture series", parent),
      lib_(library),
      calibration_(calibration),
      hooks_(std::move(hooks)) {
    setObjectName("seriesPanel");
    // Null means the library has no registry: RefreshCameras then leaves the box empty and Start
    // refuses to run.
    cameras_ = static_cast<ICameraRegistry*>(lib_.Static(ICameraRegistry::IID));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    camera_ = new QComboBox(this);
    camera_->setObjectName("seriesCamera");
    stops_ = new QSpinBox(this);
    stops_->setRange(1, 360);
    stops_->setValue(8);
    start_ = new QDoubleSpinBox(this);
    start_->setRange(-360, 360);
    start_->setSuffix(QString(" ") + QChar(0x00B0));
    folder_ = new QLineEdit(QString::fromStdString(folder), this);
    folder_->setObjectName("seriesFolder");
    form->addRow("Camera:", camera_);
    form->addRow("Stops:", stops_);
    form->addRow("First angle:", start_);
    form->addRow("Folder:", folder_);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    run_ = new QPushButton("Start series", this);
    run_->setObjectName("seriesStart");
    stop_ = new QPushButton("Stop", this);
    stop_->setEnabled(false);
    row->addWidget(run_);
    row->addWidget(stop_);
    layout->addLayout(row);
    count_ = new QLabel("No series yet", this);
    count_->setObjectName("seriesCount");
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(count_);
    layout->addWidget(status_);
    connect(run_, &QPushButton::clicked, this, [this] { Start(); });
    // Only a flag is set here; the running series reads it through the callback Start hands to
    // Run.
    connect(stop_, &QPushButton::clicked, this, [this] { stopAsked_ = true; });
    // Comes last because it fills camera_ and may write an error to status_, so both must exist.
    RefreshCameras();
}

void SeriesPanel::RefreshCameras() {
    camera_->clear();
    if (!cameras_)
        return;
    try {
        const int32_t count = cameras_->GetCameraCount();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = "?";
            const char* serial = "?";
            ICamera* camera = cameras_->GetCamera(i);
            camera->GetName(&name);
            camera->GetSerialNumber(&serial);
            // The label counts from 1 while the registry counts from 0: the camera at index 0
            // reads "#1".
            camera_->addItem(QString("#%1 %2, serial %3").arg(i + 1).arg(name, serial));
        }
    } catch (const std::exception& e) {
        status_->setText(e.what());
    }
}

void SeriesPanel::Start() {
    // Start can be entered again from the events handled during a run; the flag turns such a call
    // away.
    if (running_)
        return;
    ITurntable* table = hooks_.table ? hooks_.table() : nullptr;
    if (!table || !cameras_ || camera_->currentIndex() < 0) {
        status_->setText(!table ? "No turntable" : "No camera");
        return;
    }
    series::SeriesPlan plan;
    plan.folder = folder_->text().toStdString();
    plan.stops = stops_->value();
    plan.start = start_->value();
    // A record already in the folder makes this run a continuation of that series; a folder
    // without one starts afresh.
    plan.resume = std::filesystem::exists(plan.folder / series::CaptureSeries::kRecordName);

    // Declared outside the try block, as is the outcome, because the contact sheet below needs
    // both once the block is left.
    ComPtr<IPictureOpener> opener;
    series::SeriesOutcome outcome;
    try {
        opener.Attach(lib_.Create<IPictureOpener>());
        series::SeriesDevices devices{table, cameras_->GetCamera(camera_->currentIndex()),
                                      opener.get(), calibration_};
        // The folder must exist before the browse panel is sent to it and before the run writes
        // there.
        std::filesystem::create_directories(plan.folder);
        if (hooks_.showFolder)
            hooks_.showFolder(plan.folder.string());
        running_ = true;
        stopAsked_ = false;
        run_->setEnabled(false);
        stop_->setEnabled(true);
        count_->setText(QString("0 of %1 pictures").arg(plan.stops));
        series::CaptureSeries run(devices, plan);
        outcome = run.Run([this] { return stopAsked_; },
                          [this](const series::StopRecord& r, const series::StopTimes&,
                                 const series::SeriesRecord& record) {
                              // Recounted from the whole record at each call, so the label follows
                              // what the record holds and not the number of calls.
                              int taken = 0;
                              for (const auto& p : record.pictures) taken += p.taken();
                              count_->setText(QString("%1 of %2 pictures (last at %3%4)")
                                                  .arg(taken)
                                                  .arg(record.stops)
                                                  .arg(r.angleAsked, 0, 'f', 1)
                                                  .arg(QChar(0x00B0)));
                              // An empty error clears what an earlier stop left here.
                              status_->setText(QString::fromStdString(r.error));
                              // The window stays live between stops: the panel repaints and
                              // the Stop button is seen.
                              QApplication::processEvents();
                          });
    } catch (const std::exception& e) {
        status_->setText(e.what());
    }
    // Reached after an exception as well, so the buttons come back whichever way the run ended.
    running_ = false;
    run_->setEnabled(true);
    stop_->setEnabled(false);
    if (!outcome.record.pictures.empty()) {
        try {
            series::WriteContactSheet(opener.get(), outcome.record, plan.folder,
                                      plan.folder / series::CaptureSeries::kContactSheetName);
        } catch (const std::exception&) {
        }
    }
    if (outcome.end == series::SeriesEnd::kComplete)
        status_->setText("Done; contact sheet in " +
                         QString::fromStdString(
                             (plan.folder / series::CaptureSeries::kContactSheetName).string()));
    else if (!outcome.message.empty())
        status_->setText(QString::fromStdString(outcome.message) +
                         "; Start again goes on from the first missing stop");
}

}  // namespace lumora::studio
