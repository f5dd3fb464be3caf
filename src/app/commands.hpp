// The command table: the shell's thirteen commands, their arguments and their dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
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
  // Runs one keychain call, which answers through `reply` itself. By default at once; the shell
  // runs them on the keychain's own thread, one after another, each answered within its bound.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): taken by value so an override can keep it.
  virtual void run_keychain(const core::ReplyPtr& reply, std::function<void()> call) {
    (void)reply;
    call();
  }
  virtual Json keychain_get(const std::string& key) = 0;
  virtual void keychain_set(const std::string& key, const std::string& value) = 0;
  virtual void keychain_delete(const std::string& key) = 0;
  virtual void set_tray(const TrayState& state) = 0;
  virtual bool capture_allowed(bool ask) = 0;
  virtual void open_capture_settings() = 0;
  virtual Json obs_settings() = 0;
  // On the blocking pool:
  virtual Json capture_targets() = 0;
  virtual std::vector<std::uint8_t> capture_frame(const FrameRequest& request) = 0;
  // Answers capture_frame; by default with the bytes capture_frame gives. The shell writes the
  // frame straight into the memory that carries it to the page.
  virtual void answer_frame(const FrameRequest& request, core::Reply& reply) { reply.bytes(capture_frame(request)); }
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

// Runs a task on the blocking pool.
using PoolSubmit = std::function<void(std::function<void()>)>;

// The command names, for the shell's not-found check and for tests.
const std::vector<std::string_view>& command_names();

// Dispatches one call. Answers false when the name is none of the thirteen (the bridge then answers
// its not-found error); otherwise the call gets exactly one answer through `reply`: at once for
// the five synchronous commands, later for the keychain's three (run_keychain) and, from the
// pool, for the other five. `read_text` runs on the pool's reading lane (`reading`; without
// one, on `pool`).
bool dispatch(std::string_view name, Json args, const core::ReplyPtr& reply, CommandBodies& bodies,
              const PoolSubmit& pool, const PoolSubmit& reading = {});

}  // namespace velmora::app
