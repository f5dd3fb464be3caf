// Launch at login: the XDG autostart entry appears and goes, and its Exec line starts exactly
// the executable, whatever its path holds.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config.hpp"
#include "shell/services/autostart_entry.hpp"
#include "shell/services/services.hpp"

namespace {

using velmora::core::CommandError;
using velmora::core::Json;
namespace autostart = velmora::shell::autostart;

// Gives a test a folder of its own and removes it with its contents at the end of the scope, also
// when an ASSERT leaves the test early.
class TempFolder {
 public:
  TempFolder() {
    char* tmp = g_dir_make_tmp("velmora-autostart-XXXXXX", nullptr);
    path = tmp;
    g_free(tmp);
  }
  ~TempFolder() {
    // The arguments go to rm as a vector, without a shell, so the path needs no quoting.
    const gchar* rm[] = {"rm", "-rf", path.c_str(), nullptr};
    g_spawn_sync(nullptr, const_cast<gchar**>(rm), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
  }
  std::string path;
};

// The command line a launcher runs for the entry, read the way GIO reads it: the key file's
// string, split by the shell rules the Desktop Entry quoting follows, "%%" turned into "%".
std::vector<std::string> launched_argv(const std::string& entry) {
  GKeyFile* k = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(k, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(k, "Desktop Entry", "Exec", nullptr);
  g_key_file_unref(k);
  std::vector<std::string> out;
  gchar** argv = nullptr;
  // A missing Exec key or a line that cannot be split leaves the result empty, which can never
  // equal the one-element vector the tests expect.
  if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a; ++a) {
      std::string arg;
      for (const char* c = *a; *c; ++c) {
        // Skips the first of two percent signs and appends the second, so "e%%f" comes out as
        // "e%f"; a lone one is copied as it stands.
        if (c[0] == '%' && c[1] == '%') ++c;
        arg += *c;
      }
      out.push_back(arg);
    }
  }
  g_strfreev(argv);
  g_free(exec);
  return out;
}

// The paths cover spaces and non-ASCII letters, quoting characters and field codes such as %f,
// shell operators, and line breaks and tabs. Comparing with a vector of one element catches a path
// split into several arguments as well as one changed by escaping.
TEST(AutostartEntry, ExecStartsExactlyTheExecutableWithNoArguments) {
  const std::string paths[] = {
      "/usr/bin/velmora",
      "/home/zoë/My Apps/Velmora 0.3/velmora",
      "/opt/a\"b`c$d\\e%f%u/velmora",
      "/tmp/semi;colon&and|pipe>(x)'q'*?#~/velmora",
      "/tmp/line\nbreak\ttab/velmora",
  };
  for (const auto& path : paths) {
    std::string entry = autostart::entry_text(path);
    EXPECT_EQ(launched_argv(entry), std::vector<std::string>{path}) << entry;
    EXPECT_NE(entry.find("Type=Application"), std::string::npos);
  }
}

TEST(AutostartEntry, AppearsAndGoesAndBothAreIdempotent) {
  TempFolder tmp;
  // Neither config nor autostart exists yet, so enable has to create the folders on the way to the
  // file.
  const std::string path = tmp.path + "/config/autostart/app.velmora.Velmora.desktop";
  EXPECT_FALSE(autostart::is_enabled(path));
  autostart::enable(path, "/usr/bin/velmora");
  EXPECT_TRUE(autostart::is_enabled(path));
  autostart::enable(path, "/usr/bin/velmora");
  EXPECT_TRUE(autostart::is_enabled(path));
  autostart::disable(path);
  // Checks that disable removes the file, since is_enabled would also be false for an entry that
  // is merely switched off.
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(autostart::is_enabled(path));
  EXPECT_NO_THROW(autostart::disable(path));
}

// Each text replaces the entry that the previous round mended, so every round starts from a file
// that exists but does not count as enabled, and enable must overwrite it.
TEST(AutostartEntry, AnEntrySwitchedOffOrUnreadableIsNotEnabledAndEnableMendsIt) {
  TempFolder tmp;
  const std::string path = tmp.path + "/app.velmora.Velmora.desktop";
  const std::string off[] = {
      "[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\nHidden=true\n",
      "[Desktop Entry]\nType=Application\nExec=/usr/bin/velmora\nX-GNOME-Autostart-enabled=false\n",
      "not a desktop entry at all",
      "[Something Else]\nExec=/usr/bin/velmora\n",
  };
  for (const auto& text : off) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));
    EXPECT_FALSE(autostart::is_enabled(path)) << text;
    autostart::enable(path, "/usr/bin/velmora");
    EXPECT_TRUE(autostart::is_enabled(path)) << text;
  }
}

TEST(AutostartEntry, FailuresAreErrorTexts) {
  TempFolder tmp;
  // A regular file stands where a folder is needed, so creating anything beneath it fails whatever
  // the user's permissions are.
  const std::string blocker = tmp.path + "/file";
  ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "x", -1, nullptr));
  EXPECT_THROW(autostart::enable(blocker + "/autostart/app.desktop", "/usr/bin/velmora"), CommandError);
  EXPECT_THROW(autostart::enable(tmp.path + "/app.desktop", "velmora"), CommandError) << "a relative path";
  // A folder under the entry's name must be reported as a failure, unlike the missing entry that
  // disable accepts.
  const std::string folder_in_place = tmp.path + "/dir.desktop";
  g_mkdir(folder_in_place.c_str(), 0700);
  EXPECT_THROW(autostart::disable(folder_in_place), CommandError);
}

TEST(AutostartService, EnablesThisExecutableInTheUsersAutostartFolder) {
  TempFolder tmp;
  // Set before the shell and the service are created, so that the entry lands in the temporary
  // folder and not among the real login entries of whoever runs the test.
  g_setenv("XDG_CONFIG_HOME", tmp.path.c_str(), TRUE);
  velmora::shell::Options options;
  // The space makes the check of the Exec line below depend on quoting, and the made-up path shows
  // that the entry names this option and not the test program.
  options.executable = "/opt/Velmora Apps/velmora";
  velmora::shell::Shell shell(options);
  auto service = velmora::shell::services::autostart();
  // Keeps only the latest JSON answer. One instance serves all the calls, and call reads it as
  // soon as handle returns, so these commands have to reply before returning.
  struct Capture : velmora::core::Reply {
    Json answer;
    void json(Json v) override { answer = std::move(v); }
    void bytes(std::vector<std::uint8_t>) override {}
    void error(std::string) override {}
  };
  auto reply = std::make_shared<Capture>();
  auto call = [&](const char* command) {
    EXPECT_TRUE(service->handle(shell, command, Json::object(), reply));
    return reply->answer;
  };
  const std::string path = tmp.path + "/autostart/" + std::string(velmora::config::app_id()) + ".desktop";
  EXPECT_EQ(call("is_enabled"), false);
  call("enable");
  EXPECT_EQ(call("is_enabled"), true);
  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr));
  EXPECT_EQ(launched_argv(text), std::vector<std::string>{"/opt/Velmora Apps/velmora"});
  g_free(text);
  call("disable");
  EXPECT_EQ(call("is_enabled"), false);
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
