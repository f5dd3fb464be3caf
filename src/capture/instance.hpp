// Which instance of a game a window is: the process that owns it, known by its process id and the
// moment it started (process ids come back for other processes), and its command line, which often
// names the ROM or save file an emulator was started with. A watch saves this evidence of its own
// window with the moment it last saw that window, so that after the app or the emulator restarts
// it can tell its own instance from a sibling. Pure: process.hpp reads the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.hpp"

namespace velmora::capture {

// A moment on one boot's clock: milliseconds since that boot (sleep included). Moments of two
// boots cannot be compared, except that everything of a later boot comes after.
struct Moment {
  std::string boot;  // the kernel's boot id
  std::uint64_t ms = 0;
  bool operator==(const Moment&) const = default;
};

// A process, for as long as it runs.
struct Identity {
  std::string boot;
  std::uint32_t pid = 0;
  std::uint64_t started = 0;  // ms since boot, at the start of the tick it was counted in
  bool operator==(const Identity&) const = default;
};

// A window's owning process as it is now.
struct Process {
  Identity identity;
  std::vector<std::string> command;  // its command line, one argument each
  std::string digest;                // what is compared and saved of the command line (command_digest)
};

// What a watch knows of its own window: saved with it, or heard since.
struct Evidence {
  std::optional<Identity> process;    // the window's process; none when it could not be known
  std::optional<std::string> digest;  // that process's command line
  std::optional<Moment> seen;         // when the watch last saw its window
  bool operator==(const Evidence&) const = default;
};

// What is compared and saved of a command line: the SHA-256 of its arguments, each ended by a
// NUL, in hex. Command lines are only ever compared, and may hold what should not be kept.
std::string command_digest(const std::vector<std::string>& command);

// Whether `process` may have started after the moment: on a later boot, or on the same one within
// the tick its start is counted in (the system counts starts in hundredths of a second, so a start
// counted at the moment's own hundredth may be later). A process that did not is known to have run
// before the moment.
inline constexpr std::uint64_t kStartTickMs = 10;
bool started_after(const Identity& process, const Moment& moment);

// The evidence of a window of `process` (none: it could not be known) seen at `now`.
Evidence evidence_of(const std::optional<Process>& process, const Moment& now);

// The saved form ("instance" of a window watch): {"boot", "pid", "started", "command", "seen"},
// pid, started and command null when the process could not be known. Reading answers nothing for
// anything else.
core::Json instance_json(const Evidence& evidence);
std::optional<Evidence> read_instance(const core::Json& value);

// Whether the evidence of the window a watch follows should be saved again over `saved`: nothing
// was saved, it names another process or command line, it is from another boot or older than
// `kSeenRefreshMs`, or a window was opened since it was saved (`newest_window`: when the latest
// was), which a process started since may own.
inline constexpr std::uint64_t kSeenRefreshMs = 60'000;
bool save_due(const std::optional<Evidence>& saved, const Evidence& now, const std::optional<Moment>& newest_window);

}  // namespace velmora::capture
