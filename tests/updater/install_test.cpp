// Installs from a local HTTP server, with archives signed by the minisign tool.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

using namespace velmora;
using test::Entry;
namespace fs = std::filesystem;

namespace {

// Both programs are the same length and exit with 0, so only their contents tell them apart.
const std::string old_program = "#!/bin/sh\necho 0.3.1\n";
const std::string new_program = "#!/bin/sh\necho 0.3.2\n";

// Gives each test a fresh installed program, a folder for archives and a running server. A test
// publishes an archive, gets a manifest back, and either serves it for check or parses it directly
// for install. The program has a folder to itself, so any file an update leaves behind shows up.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(exe, old_program, fs::perms(0755)); }

  updater::Settings settings() const {
    updater::Settings s = updater::settings_for({server.url("/latest.json"), server.url("/desktop/latest.json")},
                                                test::base64(test::read_file(test::test_public_key())));
    s.current_version = "0.3.1";
    s.allow_loopback_http = true;
    s.platform = "linux-x86_64";
    return s;
  }

  // The defaults describe a good update, so a test changes only the part it wants refused.
  struct Archive {
    std::vector<Entry> entries = {{Entry::file, "velmora", new_program}};
    fs::path key = test::test_secret_key();
    bool tamper = false;  // one byte changed after signing
  };

  // Serves the archive at /updates/<name> and answers its manifest.
  std::string publish(const std::string& version, const Archive& a, const std::string& name = "v.tar.gz") {
    fs::path file = files / name;
    test::write_tar_gz(file, a.entries);
    std::string signature = test::sign(file, a.key);
    std::string bytes = test::read_file(file);
    // Flips one bit after signing, so the length stays the same and only the signature check can
    // notice. The file on disk is not changed.
    if (a.tamper) bytes[bytes.size() / 2] ^= 0x20;
    server.set("/updates/" + name, {200, bytes});
    // The manifest is only returned; a test that uses check must serve it itself.
    return test::manifest(version, server.url("/updates/" + name), signature);
  }

  std::string install_error(const updater::Release& release, const updater::Settings& s) {
    try {
      updater::install(s, release, exe);
    } catch (const updater::Error& e) {
      return e.what();
    }
    // Empty means that the install succeeded, which fails a search for an expected message.
    // Exceptions of other types pass through and fail the test.
    return "";
  }

  // Only the executable, as it was, is in its folder.
  void expect_untouched(const std::string& why) {
    EXPECT_EQ(test::read_file(exe), old_program) << why;
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755)) << why;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(app.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"velmora"}) << why;
  }

  // Members are built in this order, and exe needs app to exist already.
  test::Scratch app, files;
  test::Server server;
  fs::path exe = app / "velmora";
};

// Skips check, which offers nothing for an old or equal version, so that install's own version
// test can be reached.
updater::Release release_of(const std::string& manifest) {
  return updater::parse_manifest(manifest, "linux-x86_64", true);
}

}  // namespace

TEST_F(Updater, CheckTakesTheFirstValidManifest) {
  std::string newer = publish("0.3.2", {});
  struct Case {
    const char* what;
    // No value means that the address answers 404.
    std::optional<test::Server::Answer> first, second;
    std::optional<std::string> offered;  // the version, or nothing offered
  } cases[] = {
      {"the first is down", std::nullopt, test::Server::Answer{200, newer}, "0.3.2"},
      {"the first is no JSON", test::Server::Answer{200, "<html>"}, test::Server::Answer{200, newer}, "0.3.2"},
      {"the first fails", test::Server::Answer{500, newer}, test::Server::Answer{200, newer}, "0.3.2"},
      {"the first offers the running version", test::Server::Answer{200, publish("0.3.1", {}, "same.tar.gz")},
       test::Server::Answer{200, newer}, std::nullopt},
      {"the first offers an older version", test::Server::Answer{200, publish("0.3.0", {}, "old.tar.gz")}, std::nullopt,
       std::nullopt},
      {"the first offers a newer version", test::Server::Answer{200, newer}, std::nullopt, "0.3.2"},
  };
  // The first readable manifest decides, even when it offers nothing new: with 0.3.1 first and
  // 0.3.2 second, no update is found. A status of 500 counts as unreadable although its body is a
  // good manifest.
  for (const auto& c : cases) {
    server.set("/latest.json", c.first.value_or(test::Server::Answer{404, ""}));
    server.set("/desktop/latest.json", c.second.value_or(test::Server::Answer{404, ""}));
    auto found = updater::check(settings());
    ASSERT_EQ(found.has_value(), c.offered.has_value()) << c.what;
    if (found) {
      EXPECT_EQ(found->version, *c.offered) << c.what;
    }
  }
}

TEST_F(Updater, CheckFailsWhenNoManifestCanBeRead) {
  server.set("/latest.json", {404, ""});
  // Valid JSON without platforms, so the two addresses fail for different reasons and the error
  // must name both.
  server.set("/desktop/latest.json", {200, R"({"version":"0.3.2"})"});
  try {
    updater::check(settings());
    FAIL() << "no error";
  } catch (const updater::Error& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 404"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no platforms"), std::string::npos) << e.what();
  }
}

TEST_F(Updater, InstallsASignedArchiveOverTheExecutable) {
  // The program lies in a subfolder beside another file, yet only the program may end up in the
  // app folder.
  server.set("/latest.json",
             {200, publish("0.3.2", {{{Entry::folder, "velmora-0.3.2/"},
                                      {Entry::file, "velmora-0.3.2/velmora", new_program},
                                      {Entry::file, "velmora-0.3.2/velmora.desktop", "[Desktop Entry]"}}})});
  auto release = updater::check(settings());
  ASSERT_TRUE(release);
  updater::install(settings(), *release, exe);
  EXPECT_EQ(test::read_file(exe), new_program);
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(app.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"velmora"});  // the work folder is gone
  // Running it shows that the installed file is complete and executable.
  EXPECT_EQ(test::run({exe.string()}), 0);
}

TEST_F(Updater, RefusesABadUpdateAndLeavesTheExecutableUntouched) {
  test::Scratch keys;
  test::make_key_pair(keys / "other.pub", keys / "other.key");
  auto s = settings();
  struct Case {
    const char* what;
    updater::Release release;
    const char* error;
    updater::Settings settings;
  };
  Archive tampered;
  tampered.tamper = true;
  Archive other_key;
  other_key.key = keys / "other.key";
  Archive dotdot;
  // The first entry is a good program, so the refusal can come only from the second one's path.
  dotdot.entries = {{Entry::file, "velmora", new_program}, {Entry::file, "../velmora", "#!/bin/sh\necho evil\n"}};
  Archive link;
  link.entries = {{Entry::symlink, "velmora", "/bin/sh"}};
  Archive not_tar;
  // Still a correctly signed archive, just with no entries.
  not_tar.entries = {};
  auto small = s;
  // The program itself is only 21 bytes, so the limit of 64 is passed by the archive around it,
  // not by the file's contents.
  small.archive_limits.max_bytes = 64;
  auto redirected = release_of(publish("0.3.2", {}, "r.tar.gz"));
  // The target holds the very archive that was signed, so the redirect alone is what gets refused.
  server.set("/updates/redirect.tar.gz", {302, "", server.url("/updates/r.tar.gz")});
  redirected.url = server.url("/updates/redirect.tar.gz");
  auto missing = release_of(publish("0.3.2", {}, "gone.tar.gz"));
  // Replaces the archive that publish has just put at this path.
  server.set("/updates/gone.tar.gz", {404, ""});
  auto plain_http = release_of(publish("0.3.2", {}));
  // Set after parsing, so install has to check the address itself. The host is not a loopback one,
  // so the loopback setting doesn't cover it.
  plain_http.url = "http://updates.example/v.tar.gz";

  // All archives are published before the loop runs, so each needs its own name; a shared one
  // would replace the bytes that an earlier case was signed for.
  Case cases[] = {
      {"a tampered archive", release_of(publish("0.3.2", tampered, "t.tar.gz")), "does not match its contents", s},
      {"another key", release_of(publish("0.3.2", other_key, "k.tar.gz")), "signed with another key", s},
      {"an older version", release_of(publish("0.3.0", {}, "o.tar.gz")), "not newer", s},
      {"the running version", release_of(publish("0.3.1", {}, "same.tar.gz")), "not newer", s},
      {"a .. path", release_of(publish("0.3.2", dotdot, "d.tar.gz")), "outside its folder", s},
      {"a link", release_of(publish("0.3.2", link, "l.tar.gz")), "not a file or folder", s},
      {"an archive without the executable", release_of(publish("0.3.2", not_tar, "e.tar.gz")), "holds no velmora", s},
      {"an archive over the size cap", release_of(publish("0.3.2", {}, "big.tar.gz")), "larger than", small},
      {"a redirect to plain http", redirected, "Could not download", s},
      {"a missing archive", missing, "HTTP 404", s},
      {"an address that is not https", plain_http, "only downloaded over https", s},
  };
  for (const auto& c : cases) {
    std::string error = install_error(c.release, c.settings);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    expect_untouched(c.what);
    // This is where the "../velmora" entry would land if it were unpacked relative to the app
    // folder.
    EXPECT_FALSE(fs::exists(app.path().parent_path() / "velmora")) << c.what;
  }
}

TEST_F(Updater, RefusesWhenTheExecutablesFolderCannotBeWritten) {
  // Permission bits don't stop root, so the install would go through.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  server.set("/latest.json", {200, publish("0.3.2", {})});
  auto release = updater::check(settings());
  fs::permissions(app.path(), fs::perms(0555));
  std::string error = install_error(*release, settings());
  // Restored before the checks, and needed for the scratch folder to be emptied at the end.
  fs::permissions(app.path(), fs::perms(0755));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  expect_untouched("a read-only folder");
}
