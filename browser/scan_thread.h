// ScanThread: the background scan of the browser model's folder. One run lists the folder
// (and the folders its redirect table names, first) into the model's picture list, then loads
// each picture's thumbnail, date and serial number, the rows the thumbnail list shows first.
//
// The model holds the only reference. A scan that is replaced or released stops at its next
// check; from then on it adds no rows. The list it shares with the window thread, the dirty
// set and the visible rows it touches under the model's critical section; a picture's
// thumbnail, date and serial number it loads outside it, having marked the picture as being
// loaded so that the window thread leaves that one picture alone meanwhile.
#pragma once

#include "browser/work_thread.h"

namespace lumora {

class BrowserModel;

class ScanThread final : public WorkThread {
  public:
    explicit ScanThread(BrowserModel* model) : model_(model) {}

    // One whole scan; always false (the thread ends).
    bool RunOnce() override;

  private:
    BrowserModel* model_;
};

}  // namespace lumora
