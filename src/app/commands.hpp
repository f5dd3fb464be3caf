// The app's thirteen commands: their arguments, their lanes and their bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/command_table.hpp"
#include "core/reply.hpp"
#include "tray/tray_state.hpp"

namespace velmora::app {

using core::Json;

using core::ArgumentError;

using tray::TrayHunt;
using tray::TrayState;

std::vector<TrayHunt> arg_tray_hunts(const Json& args, std::string_view key, std::string_view command);

// Reads set_tray's arguments in the table's order; the first bad one decides the error.
TrayState read_tray_state(const Json& args);

// One of the app's watches of a window, as capture_watches takes it: {"id", "label"}, and
// optionally "watch" (the console whose watch it is) and "instance" (what it saved of its
// instance: an object, or null).
struct WatchedWindow {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> watch;
  Json instance;  // null when none was given
};
std::vector<WatchedWindow> arg_watched_windows(const Json& args, std::string_view key, std::string_view command);

struct FrameRequest {
  std::string id;
  std::optional<std::string> label;
  std::uint64_t width = 0;
  // Optional `jpeg`: the frame as the page's picture of it (capture/jpeg.hpp) instead of its own
  // pixels.
  bool jpeg = false;
  // Optional `stamp`: the answer ends with the frame's stamp on the change board
  // (capture/change_board.hpp), 12 bytes (capture/frame.hpp).
  bool stamp = false;
  // Optional `watch`: the console whose watch of a window it is (none: a window being set up).
  std::optional<std::string> watch;
};

// What each command does; the owner modules provide it. Bodies answer a JSON value (or bytes for
// capture_frame) or throw core::CommandError with their error text.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;
  virtual Json keychain_get(const std::string& key) = 0;
  virtual void keychain_set(const std::string& key, const std::string& value) = 0;
  virtual void keychain_delete(const std::string& key) = 0;
  virtual void set_tray(const TrayState& state) = 0;
  virtual bool capture_allowed(bool ask) = 0;
  virtual void open_capture_settings() = 0;
  virtual Json obs_settings() = 0;
  // On the blocking pool:
  virtual Json capture_targets() = 0;
  // Answers capture_frame with one Frame (or the page's picture of it) as raw bytes, written
  // straight into the memory that carries it to the page.
  virtual void answer_frame(const FrameRequest& request, core::Reply& reply) = 0;
  // The target ({"id", "label"}) capture_frame takes for `id` with its saved label now (and the
  // console's `watch`), or null; for a window followed, also "instance" (the evidence of it) and
  // "save" (whether the console should save that).
  virtual Json capture_target_of(const std::string& id, const std::optional<std::string>& label,
                                 const std::optional<std::string>& watch) = 0;
  // The windows offered, with what tells instances apart and which consoles follow each.
  virtual Json capture_instances() = 0;
  // At once, on the main thread: the app's watches of windows.
  virtual void capture_watches(const std::vector<WatchedWindow>& watches) = 0;
  virtual Json read_text(const std::vector<std::uint8_t>& picture) = 0;
};

// The thirteen, each with its lane and its handler, calling `bodies` (which outlives the table):
// the keychain's three on the keychain lane, capture_targets, capture_frame, capture_target_of and
// capture_instances on the blocking pool, read_text on its reading lane, the other five at once.
std::vector<core::Command> commands(CommandBodies& bodies);

}  // namespace velmora::app
