// What the system tells of a process and of the clock its start is measured on: /proc and the
// boot clock. The parsing is pure and tested on its own; the rest reads files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/instance.hpp"

namespace velmora::capture {

// The process's start in clock ticks since boot: field 22 of /proc/<pid>/stat, counted after the
// ')' that ends the command name (which may itself hold spaces and parentheses).
std::optional<std::uint64_t> start_ticks(std::string_view stat);
// The arguments of /proc/<pid>/cmdline: each ended by a NUL (the last one may not be).
std::vector<std::string> command_arguments(std::string_view cmdline);

// The process `pid` of this system as it is now; nothing when it has ended or cannot be read.
std::optional<Process> read_process(std::uint32_t pid);
// Now, on this boot's clock.
Moment now_moment();

}  // namespace velmora::capture
