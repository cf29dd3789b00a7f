// The studio's "Capture series" panel: a camera of the registry, the stops and the first
// angle, the series folder; Start runs the series on the window's thread one stop after
// another (the devices are the host thread's), the window stays live between stops, and the
// browse panel shows the series folder so that the pictures appear as they are taken.
#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "tools/lumora/host.h"

struct ICalibrationManager;
struct ICameraRegistry;
struct ITurntable;

namespace lumora::studio {

class SeriesPanel final : public QGroupBox {
  public:
    struct Hooks {
        std::function<ITurntable*()> table;                         // null when there is none
        std::function<void(const std::string& folder)> showFolder;  // in the browse panel
    };
    SeriesPanel(host::Library& library, ICalibrationManager* calibration, Hooks hooks,
                const std::string& folder, QWidget* parent);

    // The registry's cameras, again.
    void RefreshCameras();
    void Start();

  private:
    host::Library& lib_;
    ICalibrationManager* calibration_;
    ICameraRegistry* cameras_ = nullptr;
    Hooks hooks_;
    bool running_ = false;
    bool stopAsked_ = false;

    QComboBox* camera_ = nullptr;
    QSpinBox* stops_ = nullptr;
    QDoubleSpinBox* start_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace lumora::studio
