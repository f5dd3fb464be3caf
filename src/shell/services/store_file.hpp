// The files of the settings store: where they live, reading one, and saving one so that a crash
// at any moment leaves either the old or the new content, never a mix. No display needed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"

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

// What reading a file found.
struct FileRead {
  // The object the file holds, or what could still be read of a damaged one; nothing when there
  // is no file.
  std::optional<Json> values;
  // For a damaged file: the text that tells the user it was put aside, under which name, and what
  // was kept of it. Nothing for a sound file.
  std::optional<std::string> note;
};

// Reads a file. One that cannot be read, or that holds anything but one JSON object, is damaged:
// it is renamed to bad_name() (a free variant of it), so the next read finds no file, and the
// members of its object whose values are still whole JSON are kept (see salvage_members). A file
// the process is not allowed to open is left where it is. Throws CommandError, with a text for
// the user, when the file cannot be opened for lack of permission or cannot be put aside.
FileRead read_file(const std::string& file, Clock::time_point now);

// The members of a damaged JSON object text whose values still parse on their own, read member by
// member from its opening brace; reading stops where the text stops making sense (a file cut off
// or filled with zeros), keeping what came before. An empty object when nothing can be kept.
Json salvage_members(std::string_view text);

// Writes the object whole: a temporary file next to it (mode 0600), flushed to disk, renamed over
// the file, then the folder flushed. The folder is made (mode 0700) when missing. Throws
// CommandError when it fails; the old file then stays as it was. Members whose names begin with
// one of `first` are written before the others (each group in the object's order), so that a
// file whose end is later damaged still holds them whole (see salvage_members).
void save_file(const std::string& file, const Json& values, const std::vector<std::string>& first = {});

// The object with the members whose names begin with one of `first` moved to its front.
Json first_members_first(const Json& values, const std::vector<std::string>& first);

// Removes the temporary files that saves killed half-way left next to `file`.
void remove_stale_temps(const std::string& file);

}  // namespace velmora::shell::store
