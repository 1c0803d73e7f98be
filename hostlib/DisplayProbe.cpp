/*
 * Decides whether a display answers. ProbeDisplay checks QT_QPA_PLATFORM, then DISPLAY, then
 * WAYLAND_DISPLAY, and reports the first case that applies. X names become a socket path through
 * XDisplaySocketPath and are tried in the abstract namespace first, then as a file; Wayland names
 * are tried as given when absolute, else under XDG_RUNTIME_DIR. Each probe only connects and
 * closes a Unix stream socket.
 */
#include "DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pagrin::host {
namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Connects to a Unix socket at `path`, or in the abstract namespace when
// `abstract` is set (where X servers also listen).
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  // Abstract names start with a NUL byte at sun_path[0], so the name is shifted by one. With a
  // 108-byte sun_path, a file path may have at most 107 characters and an abstract one 106.
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts exactly the bytes used, because an abstract name is every byte up to that
  // length.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

bool XDisplayAnswers(const std::string& display) {
  const std::string path = XDisplaySocketPath(display);
  if (path.empty()) {
    // A remote display ("host:0") cannot be probed without a network wait;
    // it is left to Qt.
    const std::size_t colon = display.rfind(':');
    // E.g. "host:0" has its colon at 4 and a host other than "unix", so it counts as reachable;
    // "unix:a", ":x" and "foo" give false.
    return colon != std::string::npos && colon > 0 && display.compare(0, colon, "unix") != 0;
  }
  return UnixSocketAnswers(path, true) || UnixSocketAnswers(path, false);
}

bool WaylandDisplayAnswers(const std::string& name) {
  // Precondition: name is not empty, which ProbeDisplay ensures before calling.
  if (name.front() == '/') return UnixSocketAnswers(name, false);
  const std::string runtimeDir = Env("XDG_RUNTIME_DIR");
  return !runtimeDir.empty() && UnixSocketAnswers(runtimeDir + "/" + name, false);
}

}  // namespace

std::string XDisplaySocketPath(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return "";
  const std::string rest = display.substr(colon + 1);
  const std::size_t digits = rest.find_first_not_of("0123456789");
  const std::string number = rest.substr(0, digits);
  // E.g. ":1.0": rest "1.0", digits 1, number "1", and rest[1] is '.', so the path is
  // "/tmp/.X11-unix/X1"; ":1x" is refused because 'x' follows the digits.
  if (number.empty() || (digits != std::string::npos && rest[digits] != '.')) return "";
  return "/tmp/.X11-unix/X" + number;
}

DisplayState ProbeDisplay() {
  if (!Env("QT_QPA_PLATFORM").empty()) return DisplayState::kNamedPlatform;
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (x.empty() && wayland.empty()) return DisplayState::kNoneSet;
  // X is tried before Wayland, so an X socket that does not answer falls through to the Wayland
  // check.
  if (!x.empty() && XDisplayAnswers(x)) return DisplayState::kReachable;
  if (!wayland.empty() && WaylandDisplayAnswers(wayland)) return DisplayState::kReachable;
  return DisplayState::kUnreachable;
}

}  // namespace pagrin::host
