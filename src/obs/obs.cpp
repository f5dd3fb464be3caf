#include "obs/obs.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/bounded_parse.hpp"
#include "core/handles.hpp"

namespace velmora::obs {

namespace {

// OBS's settings files are small; anything bigger is not one of them.
constexpr off_t max_settings_size = off_t{1024} * 1024;

// The file's text. Only a regular file is read (a pipe or device at that path must not stall
// the main thread), and only when it is small and valid UTF-8.
std::optional<std::string> read_utf8(const std::string& path) {
  const core::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  std::string text;
  bool ok = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_settings_size;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  if (!ok || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  return text;
}

// A file that is not there, one that is there but cannot be read as UTF-8 text, or its text.
struct FileText {
  bool present = false;
  std::optional<std::string> text;
};

FileText read_utf8_file(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return {};
  return {true, read_utf8(path)};
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return std::nullopt;
  return s;
}

std::uint16_t port_from_integer_text(const std::string& t, bool& ok) {
  ok = false;
  if (t.empty() || t.size() > 20) return 4455;
  for (char c : t)
    if (c < '0' || c > '9') return 4455;
  errno = 0;
  unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return 4455;
  ok = true;
  return static_cast<std::uint16_t>(v & 0xFFFF);
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

ObsSettings from_config_json(const nlohmann::ordered_json& doc) {
  ObsSettings s;
  if (!doc.is_object()) return s;
  auto port = doc.find("server_port");
  if (port != doc.end()) {
    if (port->is_number_unsigned())
      s.port = static_cast<std::uint16_t>(port->get<std::uint64_t>() & 0xFFFF);
    else if (port->is_number_integer() && port->get<std::int64_t>() >= 0)
      s.port = static_cast<std::uint16_t>(port->get<std::int64_t>() & 0xFFFF);
  }
  auto auth = doc.find("auth_required");
  auto password = doc.find("server_password");
  if (auth != doc.end() && auth->is_boolean() && auth->get<bool>() && password != doc.end() && password->is_string())
    s.password = password->get<std::string>();
  return s;
}

namespace {

// Reads a config.json in one pass, keeping only the top-level members the reader needs: a file
// of any number of other keys costs time in proportion to its size, and nothing else is built.
// When a key repeats, its last value counts, as with a parsed document.
class WantedKeys final : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  nlohmann::ordered_json document = nullptr;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
  bool string(string_t& v) override { return scalar(v); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override {
    if (depth_ >= max_json_depth) return false;  // deeper than any settings file: not one
    if (depth_ == 0)
      document = nlohmann::ordered_json::object();
    else
      keep(nlohmann::ordered_json::object());  // a nested value: only its type matters
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ >= max_json_depth) return false;
    if (depth_ == 0)
      document = nlohmann::ordered_json::array();
    else
      keep(nlohmann::ordered_json::array());
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) wanted_ = k == "server_port" || k == "auth_required" || k == "server_password" ? k : "";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  template <class V>
  bool scalar(V&& v) {
    if (depth_ == 0)
      document = std::forward<V>(v);
    else
      keep(nlohmann::ordered_json(std::forward<V>(v)));
    return true;
  }
  // A value directly in the top-level object, under one of the wanted keys.
  void keep(nlohmann::ordered_json v) {
    if (depth_ == 1 && document.is_object() && !wanted_.empty()) {
      document[wanted_] = std::move(v);
      wanted_.clear();
    }
  }

  int depth_ = 0;
  std::string wanted_;
};

}  // namespace

std::optional<ObsSettings> config_json_settings(const std::string& text) {
  WantedKeys keys;
  if (!nlohmann::ordered_json::sax_parse(text, &keys)) return std::nullopt;
  return from_config_json(keys.document);
}

ObsSettings from_global_ini(const std::string& text) {
  ObsSettings s;
  std::optional<std::string> port, auth, password;
  bool in_section = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      in_section = t == "[OBSWebSocket]";
      continue;
    }
    if (!in_section) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    // The value is taken as written after "=", so a password keeps its spaces.
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (key == "ServerPort")
      port = trim(value);
    else if (key == "AuthRequired")
      auth = trim(value);
    else if (key == "ServerPassword")
      password = value;
  }
  if (port) {
    bool ok = false;
    std::uint16_t p = port_from_integer_text(*port, ok);
    if (ok) s.port = p;
  }
  if (auth && *auth == "true" && password) s.password = *password;
  return s;
}

std::optional<ObsSettings> read_settings(const Places& places) {
  if (!places.home) return std::nullopt;
  std::string config_home =
      places.xdg_config_home && !places.xdg_config_home->empty() && places.xdg_config_home->front() == '/'
          ? *places.xdg_config_home
          : *places.home + "/.config";
  const std::string roots[] = {config_home + "/obs-studio",
                               *places.home + "/.var/app/com.obsproject.Studio/config/obs-studio"};
  // The first file that is there decides; one that cannot be read or parsed answers nothing.
  for (const auto& root : roots) {
    auto file = read_utf8_file(root + "/plugin_config/obs-websocket/config.json");
    if (!file.present) continue;
    if (!file.text) return std::nullopt;
    return config_json_settings(*file.text);
  }
  for (const auto& root : roots) {
    auto file = read_utf8_file(root + "/global.ini");
    if (!file.present) continue;
    if (!file.text) return std::nullopt;
    return from_global_ini(*file.text);
  }
  return std::nullopt;
}

nlohmann::ordered_json obs_settings() {
  auto s = read_settings({env("HOME"), env("XDG_CONFIG_HOME")});
  if (!s) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["port"] = s->port;
  out["password"] = s->password ? nlohmann::ordered_json(*s->password) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace velmora::obs
