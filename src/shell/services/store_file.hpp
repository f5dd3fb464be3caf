// The files of the settings store: where they live, reading one, and saving one so that a crash
// at any moment leaves either the old or the new content, never a mix. No display needed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/reply.hpp"

namespace velmora::shell::store {

using Clock = std::chrono::system_clock;

// The store's folder: $XDG_DATA_HOME/<app id> (~/.local/share/<app id> by default).
std::string data_folder();

// The file that the page's `path` names inside `folder`. Only a plain file name is accepted:
// nothing absolute, no folder separators, not "." or "..". Throws CommandError otherwise.
std::string resolve_path(const std::string& folder, const std::string& path);

// The name an unreadable file is put aside under: "<file>.bad-<UTC time>", e.g.
// "velmora.json.bad-20261216T131500Z".
std::string bad_name(const std::string& file, Clock::time_point now);

// The object a file holds, or nothing when there is no file. A file that cannot be read, or that
// holds anything but one JSON object, is renamed to bad_name() (a free variant of it) and the
// call throws CommandError saying so; the next read then finds no file.
std::optional<Json> read_file(const std::string& file, Clock::time_point now);

// Writes the object whole: a temporary file next to it (mode 0600), flushed to disk, renamed over
// the file, then the folder flushed. The folder is made (mode 0700) when missing. Throws
// CommandError when it fails; the old file then stays as it was.
void save_file(const std::string& file, const Json& values);

// Removes the temporary files that saves killed half-way left next to `file`.
void remove_stale_temps(const std::string& file);

}  // namespace velmora::shell::store
