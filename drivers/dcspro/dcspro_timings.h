// The driver's waits. The product keeps these values; tests shorten a wait that is meant to
// run out, so that it passes in a second instead of half a minute.
#pragma once

namespace lumora::dcspro {

struct DcsProTimings {
    // The longest a capture's picture may take to arrive and be received, from the capture's
    // start (restarted when its transfer begins).
    int imageWaitMs = 30000;
    // Sleep between the looks at the pending picture while waiting for it.
    int imagePollMs = 100;
};

// The timings in force (process-wide; a wait reads them as it starts).
DcsProTimings& Timings();

}  // namespace lumora::dcspro
