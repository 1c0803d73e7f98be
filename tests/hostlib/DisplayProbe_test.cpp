/*
 * Tests of the display probe: `XDisplaySocketPath` turns an X display name into its local socket
 * path or an empty string, and `ProbeDisplay` sorts the environment by the platform, X and Wayland
 * variables. A real listening Unix socket in a temporary runtime folder is the compositor that
 * answers.
 */
#include "DisplayProbe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "pdf/CaTestSupport.h"

namespace pagrin::host {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Only local names map to a socket: the screen part is dropped (":12.1" gives X12), and remote,
// empty, non-numeric or path-like names give "".
TEST(DisplayProbeTest, XDisplayNamesGiveTheLocalSocket) {
  const struct {
    const char* display;
    const char* socket;
  } cases[] = {
      {":0", "/tmp/.X11-unix/X0"},        {":12.1", "/tmp/.X11-unix/X12"},
      {"unix:3", "/tmp/.X11-unix/X3"},    {"otherhost:0", ""},
      {"", ""},                           {":", ""},
      {":x", ""},                         {":1x", ""},
      {":../../etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(XDisplaySocketPath(c.display), c.socket) << c.display;
}

// A null case entry becomes `nullopt`, so the variable is given as absent rather than empty.
std::optional<std::string> Value(const char* text) {
  if (text == nullptr) return std::nullopt;
  return text;
}

TEST(DisplayProbeTest, OnlyADisplayThatAnswersCounts) {
  TempDir runtime;
  const std::filesystem::path socketPath = runtime.path() / "compositor-0";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zero-initialised, so the `strncpy` bounded one byte short always leaves the path terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // Relative Wayland names such as "compositor-0" are looked up in this folder; "no-compositor"
  // has no socket there and is unreachable.
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
  const struct {
    const char* platform;
    const char* x;
    const char* wayland;
    DisplayState state;
  } cases[] = {
      {"offscreen", nullptr, nullptr, DisplayState::kNamedPlatform},
      {nullptr, nullptr, nullptr, DisplayState::kNoneSet},
      {nullptr, ":4711", nullptr, DisplayState::kUnreachable},
      {nullptr, nullptr, "no-compositor", DisplayState::kUnreachable},
      {nullptr, ":4711", "compositor-0", DisplayState::kReachable},
      {nullptr, nullptr, socketPath.c_str(), DisplayState::kReachable},
      {nullptr, "otherhost:0", nullptr, DisplayState::kReachable},
  };
  for (const auto& c : cases) {
    // All three variables are set for every case, so no case inherits another's values.
    ScopedEnv platform("QT_QPA_PLATFORM", Value(c.platform));
    ScopedEnv x("DISPLAY", Value(c.x));
    ScopedEnv wayland("WAYLAND_DISPLAY", Value(c.wayland));
    EXPECT_EQ(ProbeDisplay(), c.state)
        << (c.x ? c.x : "-") << " " << (c.wayland ? c.wayland : "-");
  }
  ::close(listener);
}

}  // namespace
}  // namespace pagrin::host
