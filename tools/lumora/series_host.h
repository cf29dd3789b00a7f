// A capture series from the command-line host: the camera of the hardware registry, the
// turntable of the access object (on a port or a simulator inside the host), the library's
// picture opener and calibration manager, and the contact sheet at the end. Shared by
// "lumora series" and the demo.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/lumora/host.h"
#include "tools/series/capture_series.h"

namespace lumora::host {

struct SeriesJob {
    series::SeriesPlan plan;
    // A simulated camera that can be shown a scene photographs the studio's object at each
    // stop, turned by the angle the table reports, through the focal length in pixels the
    // catalogue gives for it, from the plan's distance and height. A plan without them gets
    // the studio's own (the object framed by the focal length, the camera level with its
    // middle), so that the record says where the camera stood.
    bool studio = false;
    int camera = 1;    // 1-based, as "lumora cameras" numbers them
    std::string port;  // empty: a simulated turntable inside the host
    int32_t baud = 9600;
    int32_t steps = 3600;
};

struct SeriesJobOutcome : series::SeriesOutcome {
    bool sheetWritten = false;
    double sheetMs = 0;   // making the contact sheet: a thumbnail of every picture
    double seriesMs = 0;  // the stops themselves, from the first move to the last record
};

// The registry's number (1-based) of the first camera that delivers DCS Pro raw files, or 0.
int DcsProCamera(Library& lib);

// Runs the job; stopRequested (may be empty) is asked from another thread as well, and once
// it answers true the camera is asked to stop (ICamera::RequestStop). Raises std::runtime_error
// when a device cannot be had or the plan cannot start (see CaptureSeries::Run). The contact sheet
// is written whenever a picture was taken; a sheet that cannot be written is reported on stderr and
// leaves sheetWritten false.
SeriesJobOutcome RunSeriesJob(Library& lib, const SeriesJob& job,
                              const std::function<bool()>& stopRequested,
                              const series::CaptureSeries::Progress& progress);

}  // namespace lumora::host
