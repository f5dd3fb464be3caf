/*
 * Writes OBS settings files into a temporary home folder and checks the port and password read
 * back from them. The JSON file is tried before the INI file, and one that exists but can't be
 * used ends the search instead of passing it on. Most tests hand the folders to the reader
 * directly; the last one goes through the environment variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "obs/obs.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// A throwaway home folder; its destructor deletes the whole tree, so each case starts with no
// settings files. mkdtemp fills in the X characters in place, which is why the template is a
// writable array.
struct TempHome {
  fs::path root;
  TempHome() {
    char tmpl[] = "/tmp/velmora-obs-XXXXXX";
    root = mkdtemp(tmpl);
  }
  ~TempHome() { fs::remove_all(root); }
  void write(const std::string& rel, const std::string& text) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader opens the file.
    std::ofstream(p, std::ios::binary) << text;
  }
  // No config folder is given, so the reader has to look under .config in the home folder.
  obs::Places places() const { return {root.string(), std::nullopt}; }
};

const std::string json_path = ".config/obs-studio/plugin_config/obs-websocket/config.json";
const std::string ini_path = ".config/obs-studio/global.ini";

// A settings file just under the 1 MiB the reader takes, made of about 130,000 short keys, with
// the three keys the reader needs at its end.
std::string many_keys_file() {
  const std::string tail = R"("server_port":4456,"auth_required":true,"server_password":"many"})";
  std::string text = "{";
  const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // One entry takes 9 bytes: four letters, two quotes, a colon, a zero and a comma. The loop stops
  // when another entry plus the tail would pass 1 MiB.
  for (int i = 0; text.size() + 9 + tail.size() <= std::size_t{1024} * 1024; ++i) {
    std::string key;
    // Writes i in base 52 with the lowest digit first, so 53 becomes "bbaa". Four digits give
    // 7,311,616 different keys, far more than fit in the file, so none repeats.
    for (int n = i, d = 0; d < 4; ++d, n /= 52) key += letters[n % 52];
    text += "\"" + key + "\":0,";
  }
  return text + tail;
}

}  // namespace

TEST(ObsSettings, ConfigJsonTable) {
  struct Case {
    std::string text;
    // False when the text is not valid JSON. Valid JSON of the wrong shape, such as a list or
    // null, still answers with the defaults.
    bool answered;
    // Integers keep their low 16 bits: 70000 - 65536 = 4464, and the largest 64-bit value gives
    // 65535. Strings, fractions and numbers too big for 64 bits give the default 4455.
    int port;
    // Set only when auth_required is the boolean true and the password is a string. An empty
    // password stays an empty string, which differs from having none.
    std::optional<std::string> password;
  } cases[] = {
      {R"({"server_port":4456,"auth_required":true,"server_password":"pw"})", true, 4456, "pw"},
      {R"({"server_port":4456,"auth_required":true,"server_password":""})", true, 4456, ""},
      {R"({"server_port":4455,"auth_required":false,"server_password":"pw"})", true, 4455, std::nullopt},
      {R"({"auth_required":true})", true, 4455, std::nullopt},
      {R"({"auth_required":true,"server_password":1234})", true, 4455, std::nullopt},
      {R"({"auth_required":"true","server_password":"pw"})", true, 4455, std::nullopt},
      {R"({"server_port":"4456"})", true, 4455, std::nullopt},
      {R"({"server_port":4455.0})", true, 4455, std::nullopt},
      {R"({"server_port":4457.5})", true, 4455, std::nullopt},
      {R"({"server_port":-1})", true, 4455, std::nullopt},
      {R"({"server_port":70000})", true, 4464, std::nullopt},
      {R"({"server_port":18446744073709551615})", true, 65535, std::nullopt},
      {R"({"server_port":184467440737095516150})", true, 4455, std::nullopt},
      {R"([1,2])", true, 4455, std::nullopt},
      {R"(null)", true, 4455, std::nullopt},
      {R"({})", true, 4455, std::nullopt},
      {R"({"server_port":1,"server_port":4457})", true, 4457, std::nullopt},
      {R"({"x":{"server_port":5000,"auth_required":false},"auth_required":true,"server_password":"pw"})", true, 4455,
       "pw"},
      {R"({"server_port":{"n":4456},"auth_required":[true],"server_password":"pw"})", true, 4455, std::nullopt},
      {many_keys_file(), true, 4456, "many"},
      {R"({"server_port":4456} x)", false, 0, std::nullopt},
      {R"({"server_port":)", false, 0, std::nullopt},
      {"\xff\xfe{}", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Cut short because one case is almost 1 MiB long.
    SCOPED_TRACE(c.text.substr(0, 200));
    TempHome home;
    home.write(json_path, c.text);
    // A decoy: if the reader fell back to the INI file after bad JSON, port 1111 would come back
    // where no answer is expected.
    home.write(ini_path, "[OBSWebSocket]\nServerPort=1111\nAuthRequired=true\nServerPassword=ini\n");
    auto s = obs::read_settings(home.places());
    ASSERT_EQ(s.has_value(), c.answered);
    if (!s) continue;
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->password, c.password);
  }
}

// Only keys inside the [OBSWebSocket] section count, with either line ending. The port wraps as in
// JSON, and a missing password key gives none while an empty one gives an empty string.
TEST(ObsSettings, GlobalIniWhenThereIsNoConfigJson) {
  struct Case {
    const char* text;
    int port;
    std::optional<std::string> password;
  } cases[] = {
      {"[General]\nX=1\n[OBSWebSocket]\nServerPort=4466\nAuthRequired=true\nServerPassword=probe secret\n", 4466,
       "probe secret"},
      {"[OBSWebSocket]\r\nServerPort=4466\r\nAuthRequired=false\r\nServerPassword=pw\r\n", 4466, std::nullopt},
      {"[OBSWebSocket]\nAuthRequired=true\n", 4455, std::nullopt},
      {"[OBSWebSocket]\nServerPort=70000\nAuthRequired=true\nServerPassword=\n", 4464, ""},
      {"[OBSWebSocket]\nServerPort=abc\n", 4455, std::nullopt},
      {"[Other]\nServerPort=4000\nAuthRequired=true\nServerPassword=x\n", 4455, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempHome home;
    home.write(ini_path, c.text);
    auto s = obs::read_settings(home.places());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->password, c.password);
  }
}

TEST(ObsSettings, PlacesAndMissingFiles) {
  EXPECT_FALSE(obs::read_settings({std::nullopt, std::nullopt}));
  {
    TempHome home;
    EXPECT_FALSE(obs::read_settings(home.places()));
  }
  {
    // XDG_CONFIG_HOME is where the native install keeps its folder.
    TempHome home;
    // The obs-studio folder sits directly in the given config folder, with no .config between
    // them.
    home.write("cfg/obs-studio/plugin_config/obs-websocket/config.json", R"({"server_port":5000})");
    auto s = obs::read_settings({home.root.string(), (home.root / "cfg").string()});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->port, 5000);
  }
  {
    // The Flatpak install.
    TempHome home;
    home.write(".var/app/com.obsproject.Studio/config/obs-studio/plugin_config/obs-websocket/config.json",
               R"({"server_port":5001,"auth_required":true,"server_password":"f"})");
    auto s = obs::read_settings(home.places());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->port, 5001);
    EXPECT_EQ(s->password, "f");
  }
}

TEST(ObsSettings, APipeOrAHugeFileIsNoSettingsFile) {
  {
    TempHome home;
    home.write(ini_path, "[OBSWebSocket]\nServerPort=1111\n");
    fs::path fifo = home.root / json_path;
    fs::create_directories(fifo.parent_path());
    // Opening a FIFO for reading normally blocks until a writer appears. The INI file above is
    // valid, so an empty answer also shows that the pipe doesn't make the reader fall back to it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(obs::read_settings(home.places()));  // answers at once, never waits for a writer
  }
  {
    TempHome home;
    // The JSON is well formed, so its size of just over 2 MiB is the only reason to refuse it.
    home.write(json_path, R"({"server_port":4456,"pad":")" + std::string(std::size_t{2} * 1024 * 1024, 'x') + "\"}");
    EXPECT_FALSE(obs::read_settings(home.places()));
  }
}

TEST(ObsSettings, AnswerIsPortThenPassword) {
  TempHome home;
  home.write(json_path, R"({"server_port":4456,"auth_required":true,"server_password":"pw"})");
  // obs_settings takes no folders, so the test steers it through the environment. XDG_CONFIG_HOME
  // is cleared so that a value from the user's session can't lead to other settings.
  setenv("HOME", home.root.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // The exact text is compared, so the order of the keys matters too.
  EXPECT_EQ(obs::obs_settings().dump(), R"({"port":4456,"password":"pw"})");
  home.write(json_path, R"({"server_port":4456})");
  EXPECT_EQ(obs::obs_settings().dump(), R"({"port":4456,"password":null})");
  unsetenv("HOME");
  EXPECT_TRUE(obs::obs_settings().is_null());
}
