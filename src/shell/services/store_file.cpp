#include "shell/services/store_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/bounded_parse.hpp"
#include "core/config.hpp"
#include "core/handles.hpp"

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
  const core::GErrorPtr owned(error);
  return error && error->message ? error->message : "unknown error";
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

// A damaged file: put aside, and what can still be read of `text` kept, with a note that says so.
FileRead damaged(const std::string& file, const std::string& why, std::string_view text, Clock::time_point now) {
  const std::string name = name_of(file);
  auto aside = put_aside(file, now);
  if (!aside)
    throw CommandError("Velmora couldn't read its settings file " + name + " (" + why +
                       ") and couldn't put it aside (" + std::strerror(errno) +
                       "), so changes on this computer won't be kept after you quit.");
  Json kept = salvage_members(text);
  std::string note = "Velmora couldn't read its settings file " + name + " (" + why + "), so it was put aside as " +
                     name_of(*aside) + ". ";
  note += kept.empty() ? "Nothing in it could be read, so Velmora starts with fresh settings."
                       : "What could still be read from it was kept.";
  return {std::move(kept), std::move(note)};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& i) {
  while (i < text.size() && is_space(text[i])) ++i;
}

// Where the JSON value that starts at `i` ends: the index of the ',' or '}' that follows it at
// the object's own level, of a NUL byte there (a file filled with zeros from some point on), or
// npos when the text ends first. The value itself is not checked.
std::size_t value_end(std::string_view text, std::size_t i) {
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    } else if ((c == ',' || c == '\0') && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

void sync_folder(const std::string& folder) {
  const core::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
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

FileRead read_file(const std::string& file, Clock::time_point now) {
  gchar* raw = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &raw, &size, &error)) {
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      take_message(error);
      return {};
    }
    // Not allowed to open it: the file is sound as far as anyone knows, so it stays.
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_ACCES) ||
        g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_PERM))
      throw CommandError("Velmora isn't allowed to open its settings file " + name_of(file) + " (" +
                         take_message(error) +
                         "), so it was left as it is and changes on this computer won't be kept after you quit. "
                         "Restart the app once the file can be read.");
    return damaged(file, take_message(error), {}, now);
  }
  const std::string text(core::GFreePtr<>(raw).get(), size);
  std::string why;
  auto values = parse_bounded_json<Json>(text, &why);
  if (!values) return damaged(file, why, text, now);
  if (!values->is_object()) return damaged(file, "it doesn't hold a JSON object", {}, now);
  return {std::move(*values), std::nullopt};
}

Json salvage_members(std::string_view text) {
  Json kept = Json::object();
  std::size_t i = 0;
  skip_space(text, i);
  if (i >= text.size() || text[i] != '{') return kept;
  ++i;
  for (;;) {
    skip_space(text, i);
    if (i >= text.size() || text[i] != '"') return kept;
    // The key runs to the ':' after its closing quote.
    std::size_t key_end = i + 1;
    while (key_end < text.size() && text[key_end] != '"') key_end += text[key_end] == '\\' ? 2 : 1;
    if (key_end >= text.size()) return kept;
    Json key = Json::parse(text.substr(i, key_end + 1 - i), nullptr, false);
    if (!key.is_string()) return kept;
    i = key_end + 1;
    skip_space(text, i);
    if (i >= text.size() || text[i] != ':') return kept;
    ++i;
    std::size_t end = value_end(text, i);
    bool closed = end != std::string_view::npos && text[end] != '\0';
    Json value = parse_bounded_json<Json>(text.substr(i, end == std::string_view::npos ? end : end - i))
                     .value_or(Json(Json::value_t::discarded));
    // A value the text stops right after may itself be cut short: only one whose own end shows
    // (an object, a list or a text) is whole for certain.
    bool whole = closed || value.is_object() || value.is_array() || value.is_string();
    if (!value.is_discarded() && whole) kept[key.get<std::string>()] = std::move(value);
    if (!closed || text[end] != ',') return kept;
    i = end + 1;
  }
}

Json first_members_first(const Json& values, const std::vector<std::string>& first) {
  if (first.empty() || !values.is_object()) return values;
  auto leads = [&](const std::string& key) {
    for (const auto& prefix : first)
      if (key.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  };
  Json ordered = Json::object();
  for (const auto& [key, value] : values.items())
    if (leads(key)) ordered[key] = value;
  for (const auto& [key, value] : values.items())
    if (!leads(key)) ordered[key] = value;
  return ordered;
}

void save_file(const std::string& file, const Json& values, const std::vector<std::string>& first) {
  const std::string folder = folder_of(file);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    throw CommandError("Velmora couldn't make its data folder " + folder + ": " + std::strerror(errno) + ".");
  g_chmod(folder.c_str(), 0700);
  const std::string text = (first.empty() ? values : first_members_first(values, first)).dump(2) + "\n";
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
  const core::Owned<GDir, g_dir_close> dir(g_dir_open(folder.c_str(), 0, nullptr));
  if (!dir) return;
  while (const gchar* name = g_dir_read_name(dir.get())) {
    if (!is_temp_name(name, file_name)) continue;
    std::string path = folder + "/" + name;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
      g_unlink(path.c_str());
  }
}

}  // namespace velmora::shell::store
