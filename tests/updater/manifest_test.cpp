/*
 * Feeds update manifests to parse_manifest and checks what it reads from them and which ones it
 * refuses. The tests start from one good manifest, change a copy as JSON and hand it over as text
 * together with a platform name and a flag that permits http to the local machine. Refusals arrive
 * as updater::Error, which error_of turns into text, so a test can tell which rule stopped the
 * manifest and not just that something did.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helpers.hpp"
#include "updater/error.hpp"
#include "updater/minisign.hpp"

using namespace velmora;
using nlohmann::json;

namespace {

// A real signature of some file, as a manifest carries it.
std::string some_signature() {
  // Signed once, on the first call, and kept: the manifest and the later expectation must hold the
  // very same text, whether or not signing twice would give the same bytes.
  static const std::string sig = [] {
    test::Scratch dir;
    test::write_file(dir / "a.tar.gz", "archive");
    return test::sign(dir / "a.tar.gz", test::test_secret_key());
  }();
  return sig;
}

// Parses a new object on each call, so a test can change its copy without touching another's.
json good_manifest() {
  return json::parse(
      test::manifest("0.3.2", "https://updates.example/velmora-0.3.2-linux-x86_64.tar.gz", some_signature()));
}

// An empty answer means the manifest was accepted. Only updater::Error is caught, so an exception
// of another type, such as one from the JSON library, fails the test instead of passing for a
// refusal.
std::string error_of(const json& manifest, bool loopback = false) {
  try {
    updater::parse_manifest(manifest.dump(), "linux-x86_64", loopback);
  } catch (const updater::Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Manifest, ReadsOurFormat) {
  auto r = updater::parse_manifest(good_manifest().dump(), "linux-x86_64", false);
  EXPECT_EQ(r.version, "0.3.2");
  EXPECT_EQ(r.notes, "Faster counting.");
  EXPECT_EQ(r.date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(r.url, "https://updates.example/velmora-0.3.2-linux-x86_64.tar.gz");
  EXPECT_EQ(r.signature, some_signature());  // the .minisig text itself

  json bare = good_manifest();
  bare.erase("notes");
  // A null date must read like a missing one, not like a value of the wrong type.
  bare["pub_date"] = nullptr;
  r = updater::parse_manifest(bare.dump(), "linux-x86_64", false);
  EXPECT_EQ(r.notes, "");
  EXPECT_EQ(r.date, "");
}

TEST(Manifest, RefusesWhatItCannotTrustOrRead) {
  // Builds each case from a good manifest with a single change, so the refusal can only come from
  // that change.
  auto with = [](auto change) {
    json m = good_manifest();
    change(m);
    return m;
  };
  // The return type has to be a reference: plain deduction would copy the entry, and the cases
  // would edit the copy and leave the manifest good.
  auto entry = [](json& m) -> json& { return m["platforms"]["linux-x86_64"]; };
  struct Case {
    const char* what;
    json manifest;
    const char* error;
  } cases[] = {
      {"an array", json::array(), "not a JSON object"},
      {"no version", with([](json& m) { m.erase("version"); }), "no version"},
      {"a version with a v", with([](json& m) { m["version"] = "v0.3.2"; }), "not a semantic version"},
      {"a number as notes", with([](json& m) { m["notes"] = 3; }), "notes is not a text"},
      {"no platforms", with([](json& m) { m.erase("platforms"); }), "no platforms"},
      {"another platform only", with([](json& m) {
         m["platforms"] = {{"darwin-aarch64", json::object()}};
       }),
       "nothing for linux-x86_64"},
      {"no url", with([&](json& m) { entry(m).erase("url"); }), "no linux-x86_64 url"},
      {"plain http", with([&](json& m) { entry(m)["url"] = "http://updates.example/v.tar.gz"; }),
       "only downloaded over https"},
      {"a file url", with([&](json& m) { entry(m)["url"] = "file:///etc/passwd"; }), "only downloaded over https"},
      {"loopback http in a release build", with([&](json& m) { entry(m)["url"] = "http://127.0.0.1:8/v.tar.gz"; }),
       "only downloaded over https"},
      {"no signature", with([&](json& m) { entry(m).erase("signature"); }), "no linux-x86_64 signature"},
      {"a signature that is no base64", with([&](json& m) { entry(m)["signature"] = "%%%"; }), "not valid base64"},
      {"a signature that is no minisig", with([&](json& m) { entry(m)["signature"] = test::base64("hello"); }),
       "not a minisign signature"},
  };
  // An accepted manifest fails here too: error_of then gives an empty text, in which no expected
  // part can be found.
  for (const auto& c : cases)
    EXPECT_NE(error_of(c.manifest).find(c.error), std::string::npos) << c.what << ": " << error_of(c.manifest);
}

TEST(Manifest, AllowsLoopbackHttpOnlyWhenAsked) {
  for (const char* url : {"http://127.0.0.1:8123/v.tar.gz", "http://localhost/v.tar.gz"}) {
    json m = good_manifest();
    m["platforms"]["linux-x86_64"]["url"] = url;
    EXPECT_EQ(error_of(m, true), "") << url;
    EXPECT_NE(error_of(m, false), "") << url;
  }
  json m = good_manifest();
  // This host is a name that merely begins like a loopback address. A check for a leading "127."
  // would let it through, even with loopback allowed.
  m["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.2.example/v.tar.gz";
  EXPECT_NE(error_of(m, true), "");
}
