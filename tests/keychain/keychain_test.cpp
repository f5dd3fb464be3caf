// The keychain against real Secret Services: the unlocked gnome-keyring of the test session,
// and, for the faults, a private bus with no Secret Service and one whose keyring is locked.
#include "keychain/keychain.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/config.hpp"
#include "keychain/keychain_text.hpp"
#include "private_bus.hpp"

namespace {

using velmora::core::Json;
using velmora::keychain::Error;
using namespace velmora::keychain;
using velmora::testing::PrivateBus;
using velmora::testing::run_program;
using velmora::testing::TempDir;

const std::string app_id(velmora::config::app_id());

// An item written by secret-tool, as another application (or the user) would.
void tool_store(const std::string& service, const std::string& account, const std::string& secret) {
  auto r =
      run_program({"secret-tool", "store", "--label=test item", "service", service, "account", account}, {}, secret);
  ASSERT_EQ(r.status, 0) << r.err;
}
std::string tool_lookup(const std::string& service, const std::string& account) {
  return run_program({"secret-tool", "lookup", "service", service, "account", account}).out;
}

TEST(Keychain, MissingItemsAreNullAndDeletingThemSucceeds) {
  EXPECT_EQ(keychain_get("never-set"), Json(nullptr));
  EXPECT_NO_THROW(keychain_delete("never-set"));
  keychain_set("deleted-twice", "x");
  EXPECT_NO_THROW(keychain_delete("deleted-twice"));
  EXPECT_NO_THROW(keychain_delete("deleted-twice"));
  EXPECT_EQ(keychain_get("deleted-twice"), Json(nullptr));
}

TEST(Keychain, SetKeepsOnlyTheLastValueAndReadsBackByteForByte) {
  const std::string session = R"({"token":"t1","user":{"email":"zoë.müller@example.org"}})";
  const std::string values[] = {"first", session, "pässwörd✓", std::string("nul\0inside", 10), ""};
  for (const auto& v : values) {
    keychain_set("velmora.desktop-session", v);
    EXPECT_EQ(keychain_get("velmora.desktop-session"), Json(v));
  }
  // One item per key, visible to the desktop's own tools under the two attributes.
  keychain_set("obs-password", "pässwörd✓");
  EXPECT_EQ(tool_lookup(app_id, "obs-password"), "pässwörd✓");
  keychain_delete("velmora.desktop-session");
  EXPECT_EQ(keychain_get("velmora.desktop-session"), Json(nullptr));
  EXPECT_EQ(keychain_get("obs-password"), Json("pässwörd✓"));
}

TEST(Keychain, AnotherServicesItemIsNeitherReadChangedNorDeleted) {
  tool_store("other.app", "shared-account", "theirs");
  EXPECT_EQ(keychain_get("shared-account"), Json(nullptr));
  keychain_set("shared-account", "ours");
  EXPECT_EQ(keychain_get("shared-account"), Json("ours"));
  keychain_delete("shared-account");
  EXPECT_EQ(keychain_get("shared-account"), Json(nullptr));
  EXPECT_EQ(tool_lookup("other.app", "shared-account"), "theirs");
}

TEST(Keychain, ItemsOfThisServiceWrittenByOtherToolsAreRead) {
  tool_store(app_id, "obs-port", "4455");
  EXPECT_EQ(keychain_get("obs-port"), Json("4455"));
  keychain_set("obs-port", "4456");
  EXPECT_EQ(keychain_get("obs-port"), Json("4456"));
  EXPECT_EQ(tool_lookup(app_id, "obs-port"), "4456");
}

TEST(Keychain, DataThatIsNotUtf8IsAnErrorNotMissing) {
  tool_store(app_id, "binary", std::string("\xff\xfe\x00\x80", 4));
  try {
    keychain_get("binary");
    FAIL() << "a non-UTF-8 secret must not be read as text";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), not_text);
  }
  EXPECT_NO_THROW(keychain_delete("binary"));
  EXPECT_EQ(keychain_get("binary"), Json(nullptr));
}

TEST(Keychain, AnEmptyKeyIsRefused) {
  EXPECT_THROW(keychain_get(""), Error);
  EXPECT_THROW(keychain_set("", "x"), Error);
  EXPECT_THROW(keychain_delete(""), Error);
}

// The probe runs one call in a process of its own, on the given bus and home.
struct Probe {
  std::string bus;
  std::string home;
  velmora::testing::RunResult operator()(std::vector<std::string> args) const {
    args.insert(args.begin(), VELMORA_KEYCHAIN_PROBE);
    return run_program(args, env());
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus},
            {"HOME", home},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_RUNTIME_DIR", home + "/run"},
            {"DISPLAY", ""}};
  }
};

TEST(KeychainFaults, NoSecretServiceOnTheBusIsAnErrorText) {
  PrivateBus bus;
  TempDir home;
  Probe probe{bus.address(), home.path()};
  for (auto args : std::vector<std::vector<std::string>>{{"get", "k"}, {"set", "k", "v"}, {"delete", "k"}}) {
    auto r = probe(args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.out;
    EXPECT_NE(r.err.find("org.freedesktop.secrets"), std::string::npos) << r.err;
  }
}

TEST(KeychainFaults, ALockedKeyringIsAnErrorNeverMissingAndNothingIsKeptInTheClear) {
  PrivateBus bus;
  TempDir home;
  g_mkdir((home / "run").c_str(), 0700);
  Probe probe{bus.address(), home.path()};
  auto started = run_program({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, probe.env(), "throwaway");
  ASSERT_EQ(started.status, 0) << started.err;
  // The daemon forks before its login collection is on the bus; wait until it answers.
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = probe({"get", "readiness"}).status == 0;
    if (!ready) g_usleep(50 * G_TIME_SPAN_MILLISECOND);
  }
  ASSERT_TRUE(ready) << "the keyring did not come up";

  const std::string secret = "plain-secret-7f3a9c";
  ASSERT_EQ(probe({"set", "velmora.desktop-session", secret}).status, 0);
  ASSERT_EQ(probe({"get", "velmora.desktop-session"}).out, "\"" + secret + "\"\n");
  auto grep = run_program({"grep", "-r", "-F", "-l", secret, home.path()});
  EXPECT_EQ(grep.status, 1) << "the secret is in the clear in " << grep.out;

  auto locked = run_program(
      {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
       "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"},
      probe.env());
  ASSERT_EQ(locked.status, 0) << locked.err;
  // No prompter can be reached on this bus, so the keyring stays locked.
  for (auto args : std::vector<std::vector<std::string>>{{"get", "velmora.desktop-session"},
                                                         {"get", "never-set"},
                                                         {"set", "obs-port", "4455"},
                                                         {"delete", "velmora.desktop-session"},
                                                         {"delete", "never-set"}}) {
    auto r = probe(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << " answered " << r.out;
    EXPECT_EQ(r.err, std::string(locked_text) + "\n");
  }
}

// A locked keyring whose unlock prompt shows but is never answered: the call, run as the shell runs
// it, answers at its bound with a clear text instead of waiting for ever, and then ends, so the
// queue goes on (the probe checks that), also when the keyring ends as its prompt is dismissed.
TEST(KeychainFaults, AnUnlockPromptNobodyAnswersIsCutOffAtTheBound) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "the unlock prompt needs a display";
  // A fresh keyring for each command: the daemon may end once a caller has given up on its
  // prompt, and the next call would then meet no keyring at all instead of a silent prompt.
  for (auto args : std::vector<std::vector<std::string>>{
           {"get", "velmora.desktop-session"}, {"set", "obs-port", "4455"}, {"delete", "velmora.desktop-session"}}) {
    PrivateBus bus({"org.gnome.keyring.SystemPrompter"});
    TempDir home;
    g_mkdir((home / "run").c_str(), 0700);
    Probe probe{bus.address(), home.path()};
    auto env = probe.env();
    env.pop_back();  // keep DISPLAY: the prompt shows, and nobody answers it
    auto started = run_program({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, env, "throwaway");
    ASSERT_EQ(started.status, 0) << started.err;
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i) {
      ready = run_program({VELMORA_KEYCHAIN_PROBE, "get", "readiness"}, env).status == 0;
      if (!ready) g_usleep(50 * G_TIME_SPAN_MILLISECOND);
    }
    ASSERT_TRUE(ready) << "the keyring did not come up";
    ASSERT_EQ(run_program({VELMORA_KEYCHAIN_PROBE, "set", "velmora.desktop-session", "s"}, env).status, 0);
    auto locked = run_program(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
         "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"},
        env);
    ASSERT_EQ(locked.status, 0) << locked.err;

    args.insert(args.begin(), {VELMORA_KEYCHAIN_PROBE, "--queue", "1500"});
    auto r = run_program(args, env);
    EXPECT_EQ(r.status, 1) << args[3] << " answered " << r.out;
    EXPECT_EQ(r.err, std::string(no_answer_text) + "\n") << args[3];
  }
}

}  // namespace
