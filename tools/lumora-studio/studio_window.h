// The studio's main window: browsing (the modal dialog and an embedded panel), the camera
// catalogue and calibration of the pictures picked, the registry's cameras, the turntable.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include <lumora/frame/com_ptr.h>
#include "tools/lumora-studio/panel_host.h"
#include "tools/lumora-studio/series_panel.h"
#include "tools/lumora/host.h"

struct ICalibrationManager;
struct IDirectoryPicker;
struct IPictureList;
struct ITurntable;
struct ICameraRegistry;

namespace lumora::sim {
class TurntableSim;
}

namespace lumora::studio {

struct Options {
    std::string folder;  // the folder to browse first
    std::string port;    // a real turntable's serial port; empty: the simulator
    int baud = 9600;
    int steps = 3600;
    std::string seriesFolder;  // empty: a dated folder under the user's pictures folder
};

class StudioWindow final : public QMainWindow {
  public:
    StudioWindow(host::Library& library, const Options& options);
    ~StudioWindow() override;

    void Browse();
    void EditCameras();
    void Calibrate();
    void Shoot();
    void OpenPanel();
    // Holds the list (its reference) as the picked pictures and lists their names: what
    // Browse... does with the pictures chosen.
    void TakePicked(ComPtr<IPictureList> list);
    // For the screenshot script: the library's dialog windows are found by their names.
    QTableWidget* results() const { return results_; }
    QListWidget* picked() const { return pickedList_; }
    SeriesPanel* series() const { return series_; }

  private:
    QWidget* BrowserBox();
    QWidget* CatalogueBox();
    QWidget* CamerasBox();
    QWidget* TurntableBox();
    void ShowFolder(const std::string& folder);
    void RefreshCameras();
    void ShowAngle();
    void Turn(const char* what, HRESULT hr);

    host::Library& lib_;
    Options options_;
    ComPtr<IDirectoryPicker> picker_;       // the browse dialog
    ComPtr<IDirectoryPicker> panelPicker_;  // the embedded panel
    ComPtr<ICalibrationManager> calibration_;
    ComPtr<IPictureList> picked_;
    ICameraRegistry* cameras_ = nullptr;
    ITurntable* table_ = nullptr;
    std::unique_ptr<sim::TurntableSim> sim_;

    QLineEdit* folder_ = nullptr;
    QListWidget* pickedList_ = nullptr;
    QTableWidget* results_ = nullptr;
    QLineEdit* serial_ = nullptr;  // the serial number for pictures that carry none
    QListWidget* cameraList_ = nullptr;
    QLabel* cameraStatus_ = nullptr;
    QLabel* angle_ = nullptr;
    QLabel* tableStatus_ = nullptr;
    QWidget* panelArea_ = nullptr;
    std::unique_ptr<PanelHost> panelHost_;
    SeriesPanel* series_ = nullptr;
    QTimer angleTimer_;
};

}  // namespace lumora::studio
