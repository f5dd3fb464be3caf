#include "shell/services/store_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "json/bounded_parse.hpp"
#include "lib/config.hpp"

namespace velmora::shell::store {

namespace {

std::string folder_of(const std::string& file) {
  auto slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string name_of(const std::string& file) {
  auto slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Moves an unreadable file out of the way, under a name not yet taken; answers that name, or
// nothing (with errno set) when the rename fails.
std::optional<std::string> put_aside(const std::string& file, Clock::time_point now) {
  const std::string base = bad_name(file, now);
  std::string target = base;
  GStatBuf st;
  for (int n = 2; g_lstat(target.c_str(), &st) == 0; ++n) target = base + "-" + std::to_string(n);
  if (g_rename(file.c_str(), target.c_str()) != 0) return std::nullopt;
  return target;
}

[[noreturn]] void unreadable(const std::string& file, const std::string& why, Clock::time_point now) {
  const std::string name = name_of(file);
  auto aside = put_aside(file, now);
  if (!aside)
    throw CommandError("Velmora couldn't read its settings file " + name + " (" + why +
                       ") and couldn't put it aside (" + std::strerror(errno) + ").");
  throw CommandError("Velmora couldn't read its settings file " + name + " (" + why + "), so it was put aside as " +
                     name_of(*aside) + ".");
}

void sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool is_temp_name(std::string_view name, std::string_view file_name) {
  // GLib's atomic writes use "<file>.XXXXXX" for their temporary file.
  if (name.size() != file_name.size() + 7 || name.substr(0, file_name.size()) != file_name ||
      name[file_name.size()] != '.')
    return false;
  for (char c : name.substr(file_name.size() + 1))
    if (!g_ascii_isalnum(c)) return false;
  return true;
}

}  // namespace

std::string data_folder() { return std::string(g_get_user_data_dir()) + "/" + std::string(config::app_id()); }

std::string resolve_path(const std::string& folder, const std::string& path) {
  bool plain = !path.empty() && path != "." && path != ".." && path.size() <= 255 &&
               path.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
  if (!plain) throw CommandError("The settings file must be a plain file name, such as velmora.json.");
  return folder + "/" + path;
}

std::string bad_name(const std::string& file, Clock::time_point now) {
  std::time_t t = Clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return file + ".bad-" + stamp;
}

std::optional<Json> read_file(const std::string& file, Clock::time_point now) {
  gchar* text = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, &size, &error)) {
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_error_free(error);
      return std::nullopt;
    }
    unreadable(file, take_message(error), now);
  }
  std::string why;
  auto values = parse_bounded_json<Json>(std::string_view(text, size), &why);
  g_free(text);
  if (!values) unreadable(file, why, now);
  if (!values->is_object()) unreadable(file, "it doesn't hold a JSON object", now);
  return values;
}

void save_file(const std::string& file, const Json& values) {
  const std::string folder = folder_of(file);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    throw CommandError("Velmora couldn't make its data folder " + folder + ": " + std::strerror(errno) + ".");
  g_chmod(folder.c_str(), 0700);
  const std::string text = values.dump(2) + "\n";
  GError* error = nullptr;
  if (!g_file_set_contents_full(
          file.c_str(), text.data(), static_cast<gssize>(text.size()),
          static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0600,
          &error))
    throw CommandError("Velmora couldn't save its settings file " + name_of(file) + ": " + take_message(error));
  // The rename itself reaches the disk only with the folder.
  sync_folder(folder);
}

void remove_stale_temps(const std::string& file) {
  const std::string folder = folder_of(file);
  const std::string file_name = name_of(file);
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (!is_temp_name(name, file_name)) continue;
    std::string path = folder + "/" + name;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
      g_unlink(path.c_str());
  }
  g_dir_close(dir);
}

}  // namespace velmora::shell::store
