/*
 * Finds out whether Qt could open a display by walking the platform names from QT_QPA_PLATFORM and
 * trying each in turn. The first headless or answering entry ends the walk; the failures before it
 * are collected as text and reach the result only when no entry is left. Each try opens its own
 * connection and closes it before returning, so no socket outlives the probe.
 */
#include "platform/qt/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumora::ui {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Matches by prefix because a Qt platform name may carry options after a colon, as in
// "offscreen:...".
bool HeadlessName(std::string_view name) {
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

// xcb_connect does what Qt's xcb plugin does first: parse DISPLAY, connect, authenticate.
bool X11Answers(std::string& reason) {
    const std::string display = Env("DISPLAY");
    if (display.empty()) {
        reason = "DISPLAY is not set";
        return false;
    }
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // The error must be read before the disconnect below, which frees the connection.
    const int error = xcb_connection_has_error(c);
    xcb_disconnect(c);  // also frees a connection in error
    if (error != 0)
        reason = "DISPLAY=" + display + ": no X server answers";
    return error == 0;
}

// The Wayland socket, as libwayland-client finds it: WAYLAND_DISPLAY (default "wayland-0")
// under XDG_RUNTIME_DIR unless it is an absolute path.
bool WaylandAnswers(std::string& reason) {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            reason = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing NUL, which the copy below includes (size + 1): with the
    // 108 bytes of Linux, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        reason = "WAYLAND_DISPLAY names too long a path";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        reason = "WAYLAND_DISPLAY=" + name + ": no Wayland compositor answers";
    return ok;
}

}  // namespace

DisplayProbe ProbeDisplay() {
    DisplayProbe probe;
    std::vector<std::string> platforms;
    const std::string named = Env("QT_QPA_PLATFORM");
    // "wayland;xcb" gives 0 to 7, then 8 to 11, and stops at 12. Empty entries are skipped, so an
    // unset variable or a lone ";" leaves the list empty and takes the default below.
    for (size_t at = 0; at <= named.size();) {
        const size_t end = std::min(named.find(';', at), named.size());
        if (end > at)
            platforms.push_back(named.substr(at, end - at));
        at = end + 1;
    }
    if (platforms.empty())
        platforms.push_back("xcb");  // Qt's default here: the only display plugin we install
    std::string reasons;
    for (const std::string& p : platforms) {
        std::string reason;
        bool answers = false;
        // A headless entry needs no server, so it ends the search: "xcb;offscreen" without an X
        // server answers Headless.
        if (HeadlessName(p)) {
            probe.kind = DisplayProbe::Kind::Headless;
            probe.platform = p;
            return probe;
        }
        if (p.starts_with("xcb"))
            answers = X11Answers(reason);
        else if (p.starts_with("wayland"))
            answers = WaylandAnswers(reason);
        else
            answers = true;
        if (answers) {
            probe.kind = DisplayProbe::Kind::Reachable;
            probe.platform = p;
            return probe;
        }
        if (!reasons.empty())
            reasons += "; ";
        reasons += reason;
    }
    // The kind is still Unreachable, its initial value; the reasons stand in the order tried.
    probe.reason = reasons;
    return probe;
}

}  // namespace lumora::ui
