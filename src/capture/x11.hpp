// The X11 part of the capture commands: the target list and one frame, over one connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/error.hpp"
#include "capture/frame.hpp"
#include "capture/x11_changes.hpp"
#include "capture/x11_follow.hpp"
#include "capture/x11_session.hpp"
#include "core/reply.hpp"

namespace velmora::capture::x11 {

// The CaptureTarget list. Never fails once connected.
core::Json targets(Session& session);

// One frame's pixels, of a window as `follower` has it followed, scaled into `room` (grown when
// it must be, never cleared); a window's frame is stamped by `changes` when given. Throws Error
// with the text for the page. `watch` names the console whose watch it is; without one, a window
// being set up is meant.
FramePixels frame(Session& session, Follower& follower, const std::string& id, const std::optional<std::string>& label,
                  std::uint64_t width, std::vector<std::uint8_t>& room,
                  const std::optional<std::string>& watch = std::nullopt, Changes* changes = nullptr);
// The same as a Frame of its own.
std::vector<std::uint8_t> frame(Session& session, Follower& follower, const std::string& id,
                                const std::optional<std::string>& label, std::uint64_t width,
                                const std::optional<std::string>& watch = std::nullopt);

// What `frame` takes for `id` with its saved label now, as a target ("window:" and the window it
// follows or finds, with the label it has now; "display:" and the display, with its label);
// nothing when there is none. For a window followed, the evidence of its instance, and whether the
// console should save it. Throws Error ("bad target") for an id that cannot be read.
std::optional<TargetNow> target_of(Session& session, Follower& follower, const std::string& id,
                                   const std::optional<std::string>& label,
                                   const std::optional<std::string>& watch = std::nullopt);

// Every window offered (as in targets), with what tells its instance apart from others of its
// game: {"id", "pid", "command"} (its owning process and that process's command line, null when
// they can't be known), "following" (the consoles whose watches follow it now) and "same_game"
// (the consoles whose saved window shows the game it shows).
core::Json instances(Session& session, Follower& follower);

// The texts of the commands' failures.
namespace texts {
inline constexpr const char* bad_target = "bad target";
inline constexpr const char* no_display = "That display isn't connected.";
inline constexpr const char* no_window = "That window isn't open.";
inline constexpr const char* ambiguous =
    "More than one window or console could be this game. Choose its window under Set up.";
inline constexpr const char* unproven =
    "A window of this game is open, but nothing shows it is this console's. Choose its window under Set up.";
inline constexpr const char* window_hidden = "That window is minimised or hidden. Show it to capture it.";
inline constexpr const char* unsupported = "This screen's colour format can't be captured.";
inline constexpr const char* read_failed = "The X server couldn't give a picture of that target. Try again.";
inline constexpr const char* no_x_display =
    "Velmora can't reach the X display. Start Velmora in an X11 session to capture windows and displays.";
}  // namespace texts

}  // namespace velmora::capture::x11
