// The end of the QApplication the library made for a host that has none (window_system.h).
// Free of Qt, for the library's unload.
#pragma once

namespace lumora::ui {

// Deletes the application the library made, if any, when the library is unloaded with
// dlclose. At a process exit without dlclose the C++ runtime has already destroyed Qt's own
// static objects when the library's unload runs, and the application is left alone then.
void ReleaseOwnApplication();

}  // namespace lumora::ui
