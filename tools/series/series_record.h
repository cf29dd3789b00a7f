// The record of a capture series: one entry per stop taken, kept as "series.json" beside the
// pictures and replaced atomically after every picture, so that an interrupted series keeps
// what it took and can be resumed from its first missing stop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::series {

// Where the time of one stop went, in milliseconds.
struct StopTimes {
    double moveMs = 0, shootMs = 0, saveMs = 0, calibrateMs = 0;
};

struct StopRecord {
    int stop = 0;
    double angleAsked = 0;              // degrees, within one revolution
    std::optional<double> angleRead;    // what the turntable reported after the move
    std::string file;                   // the picture's name in the series folder
    std::string model, serial;          // the camera that took it
    std::optional<double> pixelSizeUm;  // from the calibration manager, micrometres
    std::optional<double> focalPixels;  // focal length in pixels
    std::string error;                  // what went wrong with this stop, if anything
    StopTimes times;
    // True once the picture is on disk: a stop with an error but no picture is not taken.
    bool taken() const { return !file.empty(); }
};

struct SeriesRecord {
    int stops = 0;
    double start = 0, step = 0;  // degrees
    std::string camera;          // the camera's model name and serial number
    // Where the camera stood: its distance from the table's axis and the height of its lens
    // above the table top, in millimetres; unknown in series taken without them.
    std::optional<double> distanceMm, heightMm;
    std::vector<StopRecord> pictures;  // in stop order, one per stop attempted
    std::string stopped;               // why the series ended early; empty when it ran through

    // The first stop without a picture (stops when all are taken).
    int FirstMissingStop() const;
    // The entry for a stop, or null.
    const StopRecord* Find(int stop) const;
    // Replaces or appends the entry for record.stop, keeping stop order.
    void Put(StopRecord record);

    // Raises std::runtime_error naming the file for one that cannot be read or does not hold
    // a series record.
    static SeriesRecord Load(const std::filesystem::path& path);
    // The record in text (at most a few MB, nested no deeper than a record is, every number
    // in range); raises std::runtime_error with the reason.
    static SeriesRecord Parse(std::string_view text);
    // Writes beside path, syncs and renames over it; raises std::runtime_error with the
    // reason (a full disk, say) and leaves the previous record in place.
    void Save(const std::filesystem::path& path) const;
};

// "series_003_045.0deg.dcr": the stop and the angle asked, with the camera's extension.
std::string PictureName(int stop, double angle, const std::string& extension);

}  // namespace lumora::series
