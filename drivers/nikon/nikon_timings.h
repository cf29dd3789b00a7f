// The driver's waits. The product keeps these values; tests shorten the sleeps so that a
// ten-second wait passes in milliseconds while still taking the same number of polls.
#pragma once

namespace lumora::nikon {

struct NikonTimings {
    // Sleep between polls for a picture; each poll counts as 400 ms of the time-out whatever
    // the sleep is.
    int pictureStepMs = 400;
    // Sleep between the Async calls of a completion wait; each counts as 10 ms.
    int completionStepMs = 10;
    // The longest a command may take to complete, in counted milliseconds: a module that
    // never completes a command fails it instead of hanging the host.
    int completionTimeoutMs = 60000;
    // First keep-alive after a camera is made, and then the period.
    double keepAliveSeconds = 20.0;
};

// The timings in force (process-wide; set before any camera is made).
NikonTimings& Timings();

}  // namespace lumora::nikon
