// The driver's waits. The product keeps these values; tests shorten them.
#pragma once

namespace lumora::gphoto2 {

struct Gphoto2Timings {
    // One wait for a camera event; a capture's wait is made of these, so that a stop asked
    // for is seen between them.
    int eventStepMs = 500;
    // The longest a capture may take from the trigger to its first picture.
    int captureTimeoutMs = 30000;
    // After a picture arrived, how long further pictures of the same capture (raw+JPEG) are
    // waited for when the camera does not say the capture is complete.
    int companionWaitMs = 1500;
    // First keep-alive after a camera is opened, and then the period.
    double keepAliveSeconds = 10.0;
};

// The timings in force (process-wide; set before any camera is opened).
Gphoto2Timings& Timings();

}  // namespace lumora::gphoto2
