// Whether the library may create a QApplication in the host's process.
//
// Qt ends the whole process when its platform plugin cannot connect to the
// display, so before the library makes an application of its own it looks
// for a display that answers: an X server's socket named by DISPLAY, or a
// Wayland compositor's socket named by WAYLAND_DISPLAY. A platform the host
// names itself with QT_QPA_PLATFORM is taken as given.
#pragma once

#include <string>

namespace pagrin::host {

enum class DisplayState {
  kNamedPlatform,  // QT_QPA_PLATFORM is set
  kReachable,      // a display socket accepted a connection (or a remote X display)
  kNoneSet,        // neither DISPLAY nor WAYLAND_DISPLAY is set
  kUnreachable,    // a display is named but nothing answers
};

DisplayState ProbeDisplay();

// The local socket path of an X display name such as ":0", ":1.0" or
// "unix:2"; "" for a remote display ("host:0") or a name that is no display.
std::string XDisplaySocketPath(const std::string& display);

}  // namespace pagrin::host
