// Whether Qt could open a display, asked before any QGuiApplication exists: with no server
// behind DISPLAY (a stale DISPLAY over ssh, a display that was closed) Qt's platform plugin
// fails to initialise and Qt aborts the process. The probe connects as Qt's plugin would and
// disconnects at once. Qt-free, so that a host can ask it before making its application.
#pragma once

#include <string>

namespace lumora::ui {

struct DisplayProbe {
    enum class Kind {
        Headless,     // Qt is told to draw nowhere (offscreen, minimal)
        Reachable,    // a display server answers on the platform Qt would use
        Unreachable,  // no platform Qt would use can open its display
    };
    Kind kind = Kind::Unreachable;
    // The platform that answered ("xcb", "wayland", ...) or the headless one named.
    std::string platform;
    // Unreachable: why, in words ("DISPLAY=:99: no X server answers").
    std::string reason;
};

// Follows QT_QPA_PLATFORM (a ';' list tried in order, as Qt does) when it is set, else X11 at
// DISPLAY. A platform the probe does not know how to reach (eglfs, vnc, ...) is trusted.
DisplayProbe ProbeDisplay();

}  // namespace lumora::ui
