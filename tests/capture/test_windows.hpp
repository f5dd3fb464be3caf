// Test windows of known pixels, each in a child process (velmora_test_window), and a private
// X server without a window manager.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::capture {

// One Frame of the target as the page gets it, in a vector of its own (capture_frame_pixels).
std::vector<std::uint8_t> capture_frame(const std::string& id, const std::optional<std::string>& label,
                                        std::uint64_t width, const std::optional<std::string>& watch = std::nullopt);

}  // namespace velmora::capture

namespace velmora::test {

using Rgb = std::array<int, 3>;
// The colours of the "quadrants" pattern: top left, top right, bottom left, bottom right.
inline constexpr Rgb kTopLeft{220, 40, 40}, kTopRight{40, 200, 60}, kBottomLeft{30, 60, 210},
    kBottomRight{240, 230, 80};

// The text of the capture error `call` throws, or "(no error)".
std::string error_of(const std::function<void()>& call);

class TestWindow {
 public:
  // Starts velmora_test_window with `args` (see its usage) on `display` (default: $DISPLAY) and
  // waits until it is painted. Throws std::runtime_error when it does not come up.
  explicit TestWindow(const std::vector<std::string>& args, const std::optional<std::string>& display = std::nullopt);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::uint32_t id() const { return id_; }
  std::string target() const { return "window:" + std::to_string(id_); }
  // Ends the window's process (SIGKILL) and waits until the X server has removed the window.
  void kill();

 private:
  std::optional<std::string> display_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::uint32_t id_ = 0;
};

// An X server of its own (Xvfb, no window manager), ended with the object.
class PrivateXServer {
 public:
  PrivateXServer(unsigned width, unsigned height);
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  const std::string& name() const { return name_; }  // ":<n>"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A frame's header and pixels.
struct DecodedFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // the whole frame, header included
  Rgb rgb(std::uint32_t x, std::uint32_t y) const;
  int alpha(std::uint32_t x, std::uint32_t y) const;
};
DecodedFrame decode_frame(std::vector<std::uint8_t> frame);

// Whether two colours differ by at most `tolerance` in every channel.
bool near(const Rgb& a, const Rgb& b, int tolerance);

}  // namespace velmora::test
