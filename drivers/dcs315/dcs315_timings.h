// The driver's waits. The product keeps these values; tests shorten them so that a wait the
// simulated camera never ends passes in milliseconds instead of seconds.
#pragma once

namespace lumora::dcs315 {

struct Dcs315Timings {
    // How long a transient SDK condition (a bus time-out, out of memory, an unknown poll
    // failure) is waited out before the result is decided by what follows.
    int transientWaitMs = 3000;
    // The wait for the shutter-open event after a capture (and after its retry).
    int shutterWaitMs = 3000;
    // The wait for the camera to create its card folder.
    int folderWaitMs = 5000;
    // The wait for a captured picture to be stored.
    int storeWaitMs = 10000;
    // The wait for a purge, for each image to be deleted.
    int purgeWaitPerImageMs = 5000;
    // Sleep between the polls of WaitWhileBusy; each counts as 100 ms whatever the sleep.
    int busyStepMs = 100;
};

// The timings in force (process-wide; set before any camera is made).
Dcs315Timings& Timings();

}  // namespace lumora::dcs315
