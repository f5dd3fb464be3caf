/*
 * Keeps the login entry as a file and nothing in memory: enable writes it, disable removes it, and
 * is_enabled reads it afresh on each call. The callers pass the path, normally from entry_path, so
 * the three work on any file. Failures to write or remove are thrown as CommandError, while an
 * entry that can't be read simply counts as off.
 */
#include "shell/services/autostart_entry.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/config.hpp"
#include "core/handles.hpp"
#include "shell/core_names.hpp"

namespace velmora::shell::autostart {

namespace {

constexpr const char* group = "Desktop Entry";

using KeyFilePtr = core::Owned<GKeyFile, g_key_file_unref>;

// Takes ownership of the error and frees it on return, after the text has been copied. A null
// error gives "unknown error".
std::string take_message(GError* error) {
  const core::GErrorPtr owned(error);
  return error && error->message ? error->message : "unknown error";
}

}  // namespace

std::string entry_path() {
  return std::string(g_get_user_config_dir()) + "/autostart/" + std::string(config::app_id()) + ".desktop";
}

// Turns /opt/a$b/50% into "/opt/a\$b/50%%", with the quotes as part of the result.
std::string quote_exec_argument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string entry_text(const std::string& executable) {
  KeyFilePtr file(g_key_file_new());
  GKeyFile* k = file.get();
  g_key_file_set_string(k, group, "Type", "Application");
  g_key_file_set_string(k, group, "Name", std::string(config::product_name).c_str());
  g_key_file_set_string(k, group, "Comment", "Count encounters while you hunt shiny Pokémon");
  // The key file's own string escapes (a backslash doubled, line breaks as \n) come on top of
  // the Exec quoting.
  g_key_file_set_string(k, group, "Exec", quote_exec_argument(executable).c_str());
  g_key_file_set_string(k, group, "Terminal", "false");
  g_key_file_set_string(k, group, "X-GNOME-Autostart-enabled", "true");
  gsize size = 0;
  const core::GFreePtr<> data(g_key_file_to_data(k, &size, nullptr));
  return std::string(data.get(), size);
}

void enable(const std::string& path, const std::string& executable) {
  // The entry is started later from another working directory, so a relative path, which
  // executable_path can fall back to, is refused.
  if (executable.empty() || !g_path_is_absolute(executable.c_str()))
    throw CommandError("Velmora doesn't know where its program file is, so it can't open at login.");
  std::string folder = path.substr(0, path.rfind('/'));
  // A folder that already exists counts as success and keeps its mode; 0700 applies to the folders
  // made here.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    throw CommandError("Velmora couldn't make the folder " + folder + ": " + std::strerror(errno) + ".");
  std::string text = entry_text(executable);
  GError* error = nullptr;
  // The consistent flag replaces the file by a rename, so a reader finds either the old entry or
  // the whole new one.
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error))
    throw CommandError("Velmora couldn't set itself to open at login: " + take_message(error));
}

void disable(const std::string& path) {
  // A file that is already gone is the wanted result, so ENOENT is not an error.
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT)
    throw CommandError("Velmora couldn't stop opening at login: " + std::string(std::strerror(errno)) + ".");
}

bool is_enabled(const std::string& path) {
  KeyFilePtr file(g_key_file_new());
  GKeyFile* k = file.get();
  if (!g_key_file_load_from_file(k, path.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  if (!g_key_file_has_group(k, group)) return false;
  // A key that is missing or not a boolean gives the fallback, so an entry with neither key counts
  // as enabled: Hidden falls back to false and the GNOME key to true.
  auto flag = [k](const char* key, bool fallback) {
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(k, group, key, &error);
    if (error) {
      // Called to free the error; its text is not used.
      take_message(error);
      return fallback;
    }
    return value != FALSE;
  };
  return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

}  // namespace velmora::shell::autostart
