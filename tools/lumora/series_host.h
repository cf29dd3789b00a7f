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

// Runs the job; stopRequested (may be empty) is asked from another thread as well, and once
// it answers true the camera is asked to stop (ICamera::RequestStop). Raises std::runtime_error
// when a device cannot be had or the plan cannot start (see CaptureSeries::Run). The contact sheet
// is written whenever a picture was taken; a sheet that cannot be written is reported on stderr and
// leaves sheetWritten false.
SeriesJobOutcome RunSeriesJob(Library& lib, const SeriesJob& job,
                              const std::function<bool()>& stopRequested,
                              const series::CaptureSeries::Progress& progress);

}  // namespace lumora::host
