// Launch at login by the XDG autostart rule: a desktop entry named after the application
// identifier in $XDG_CONFIG_HOME/autostart (~/.config/autostart by default) that starts the
// running executable with no arguments. No display needed.
#pragma once

#include <string>

namespace velmora::shell::autostart {

// $XDG_CONFIG_HOME/autostart/<app id>.desktop
std::string entry_path();

// One argument of an Exec line, quoted by the Desktop Entry rules: in double quotes, with
// `"`, `` ` ``, `$` and `\` escaped by a backslash, and `%` doubled (no field codes).
std::string quote_exec_argument(const std::string& argument);

// The whole entry: starts `executable` with no arguments.
std::string entry_text(const std::string& executable);

// Writes the entry at `path` (replacing what is there), or removes it; both succeed when there
// is nothing to do. Throw CommandError with the reason when the file system refuses.
void enable(const std::string& path, const std::string& executable);
void disable(const std::string& path);

// Whether the entry at `path` starts the application: it exists, is a readable desktop entry and
// is not switched off (Hidden=true, or X-GNOME-Autostart-enabled=false as GNOME writes it).
bool is_enabled(const std::string& path);

}  // namespace velmora::shell::autostart
