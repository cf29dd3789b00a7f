// A capture series: the object on the turntable is shot from evenly spaced angles with one
// tethered camera, each picture is written into the series folder under a name that carries
// its stop and angle, read back and calibrated, and the series record is replaced after each
// picture. Everything goes through the library's published interfaces, as any host would.
//
// Faults end the series cleanly: the turntable is stopped and unlocked, what was taken stays,
// and the record says where it stopped, so that a resumed run starts at the first missing stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <lumora/catalogue/calibration_interfaces.h>
#include <lumora/hardware/camera_interfaces.h>
#include <lumora/pictures/picture_interfaces.h>
#include <lumora/turntable/turntable_interface.h>
#include "tools/series/series_record.h"

namespace lumora::series {

struct SeriesPlan {
    std::filesystem::path folder;
    int stops = 8;
    double start = 0;  // degrees
    double step = 0;   // degrees between stops; 0: one revolution shared out among the stops
    bool resume = false;
    // Where the camera stands (see SeriesRecord); kept in the record for the export's poses.
    std::optional<double> distanceMm, heightMm;
    // How long one move may take before it counts as not finished (then it is tried once more).
    int32_t moveTimeoutMs = 60000;
    // Called after each move, before the shot, with the stop and the angle the table reports;
    // a simulated studio puts the object's view at that angle before its simulated camera.
    std::function<void(int stop, double angle)> beforeShot;
};

// Borrowed for the run. The calibration manager may be null (no calibration); the opener is
// needed to read each picture back.
struct SeriesDevices {
    ITurntable* table = nullptr;
    ICamera* camera = nullptr;
    IPictureOpener* opener = nullptr;
    ICalibrationManager* calibration = nullptr;
};

enum class SeriesEnd { kComplete, kInterrupted, kFailed };

struct SeriesOutcome {
    SeriesEnd end = SeriesEnd::kFailed;
    std::string message;  // why it ended early; empty when complete
    SeriesRecord record;
};

class CaptureSeries {
  public:
    // Called after every stop, taken or failed, with the stop's entry and its times.
    using Progress = std::function<void(const StopRecord&, const StopTimes&, const SeriesRecord&)>;

    CaptureSeries(const SeriesDevices& devices, SeriesPlan plan);

    // Runs the series to its end, to a fault, or until stopRequested answers true (asked
    // before each stop, so the current picture is finished, and after a failed shot, which
    // then ends the series as interrupted; may be empty). The camera is purged before the
    // run's first shot and after every saved picture, so that each shot finds it empty, and a
    // picture that repeats the previous stop's fails the stop.
    // Raises std::runtime_error only for a plan that cannot start (a folder that holds another
    // series, a record that does not match); faults during the run end in the outcome.
    SeriesOutcome Run(const std::function<bool()>& stopRequested, const Progress& progress);

    // The record's file and the contact sheet's, inside the folder.
    static constexpr const char* kRecordName = "series.json";
    static constexpr const char* kContactSheetName = "contact.png";

    // How often the series looks whether the table has stopped: while it does not know the
    // table's speed, and near the end of a move whose length it knows.
    static constexpr std::chrono::milliseconds kMovePoll{10};
    static constexpr std::chrono::milliseconds kMoveEndPoll{2};

  private:
    SeriesRecord Prepare(const std::string& camera);
    HRESULT WaitForTable(ITurntable* table, int32_t limitMs, double degrees);
    bool Move(double angle, StopRecord& entry);
    bool Shoot(const std::filesystem::path& target, StopRecord& entry, StopTimes& times,
               const std::function<bool()>& stopRequested);
    void Calibrate(const std::filesystem::path& picture, StopRecord& entry);

    SeriesDevices devices_;
    SeriesPlan plan_;
    uintmax_t largestPicture_ = 0;
    std::filesystem::path previousPicture_;  // the last picture this run saved
    bool cameraCleared_ = false;             // this run purged the camera before its first shot
    double msPerDegree_ = 0;                 // the last move's time a degree; 0: none yet
    std::optional<double> lastAngle_;        // where the last move left the table, as read
    // What the calibration manager reads from a picture: whether it names its camera, the
    // model and serial number, the focal length recorded (-1 when none).
    struct CalibrationKey {
        bool named = false;
        std::string model, serial;
        float focal = -1;
        auto operator<=>(const CalibrationKey&) const = default;
    };
    // This run's answers: pixel size (um) and focal length (pixels) by what was asked.
    std::map<CalibrationKey, std::pair<double, double>> calibrations_;
};

// The angle of stop k, within one revolution.
double StopAngle(const SeriesPlan& plan, int stop);

}  // namespace lumora::series
