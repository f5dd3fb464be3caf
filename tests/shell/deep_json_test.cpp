// JSON from outside nested deeper than any real document, through every reader of the app: a call
// from the page (its body, the arguments beside its bytes, the page extension's route), the
// settings file, OBS's settings file and an update manifest. Each refuses it while parsing, with
// a reason that says so, and takes nesting up to the bound as it is.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/args.hpp"
#include "core/bounded_parse.hpp"
#include "obs/obs.hpp"
#include "shell/bridge.hpp"
#include "shell/services/store_file.hpp"
#include "updater/error.hpp"
#include "updater/manifest.hpp"

namespace {

using velmora::core::ArgumentError;
using velmora::core::Json;

// `levels` arrays one in another, closed: valid JSON.
std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// `levels` objects one in another, each the member "a" of the one around it.
std::string objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(levels, '}');
}

// What a reader makes of a text: "" when it took it, else its error.
using Reader = std::function<std::string(const std::string& text)>;

std::string settings_file_reader(const std::string& text) {
  char* tmp = g_dir_make_tmp("velmora-deep-XXXXXX", nullptr);
  const std::string folder = tmp;
  g_free(tmp);
  const std::string file = folder + "/velmora.json";
  g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
  std::string outcome;
  try {
    // A damaged file is put aside with a note that says why.
    auto read = velmora::shell::store::read_file(file, velmora::shell::store::Clock::now());
    if (read.note) outcome = *read.note;
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  const gchar* rm[] = {"rm", "-rf", folder.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(rm), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr);
  return outcome;
}

template <class Fn>
std::string error_of(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

struct Case {
  const char* reader;
  Reader read;
  // The text of a document that the reader takes, with `inner` as its deepest part.
  std::function<std::string(const std::string& inner)> document;
};

const Case cases[] = {
    {"a call's body",
     [](const std::string& t) { return error_of([&] { velmora::shell::scheme_call_arguments("", t); }); },
     [](const std::string& inner) { return "{\"title\":" + inner + "}"; }},
    {"the arguments beside a call's bytes",
     [](const std::string& t) {
       gchar* query = g_uri_escape_string(t.c_str(), nullptr, false);
       std::string q = std::string("bytes=picture&args=") + query;
       g_free(query);
       return error_of([&] { velmora::shell::scheme_call_arguments(q, "raw bytes"); });
     },
     [](const std::string& inner) { return "{\"other\":" + inner + "}"; }},
    {"a call through the page extension",
     [](const std::string& t) { return error_of([&] { velmora::core::call_arguments(t); }); },
     [](const std::string& inner) { return "{\"id\":" + inner + "}"; }},
    {"the settings file", settings_file_reader,
     [](const std::string& inner) { return "{\"settings\":" + inner + "}"; }},
    {"OBS's settings file",
     [](const std::string& t) {
       return velmora::obs::config_json_settings(t) ? std::string() : std::string("no settings");
     },
     [](const std::string& inner) { return R"({"server_port":4455,"extra":)" + inner + "}"; }},
    {"an update manifest",
     [](const std::string& t) {
       std::string error =
           error_of([&] { velmora::updater::parse_manifest(t, velmora::updater::platform_key(), false); });
       // Read whole, a manifest without its release fails for that, after the parse.
       return error.find("no version") != std::string::npos ? std::string() : error;
     },
     [](const std::string& inner) { return "{\"extra\":" + inner + "}"; }},
};

TEST(DeepJson, EveryReaderRefusesNestingPastTheBoundWhileParsing) {
  const int bound = velmora::max_json_depth;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    // The document itself is one level, so its member may nest one level less.
    for (const std::string& inner : {arrays(bound - 1), objects(bound - 1)})
      EXPECT_EQ(c.read(c.document(inner)), "") << "nesting up to the bound is taken";
    for (const std::string& inner : {arrays(bound), objects(bound), arrays(100'000), std::string(65'536, '[')}) {
      const std::string outcome = c.read(c.document(inner));
      EXPECT_NE(outcome, "");
      // OBS's settings are only ever there or not; every other reader says why.
      if (std::string(c.reader) != "OBS's settings file") {
        EXPECT_NE(outcome.find("more than 128 levels deep"), std::string::npos) << outcome.substr(0, 200);
      }
    }
  }
}

TEST(DeepJson, OnlyNestingCountsNotBracketsInTextsOrTheSize) {
  std::string why;
  auto text = velmora::parse_bounded_json<Json>(R"({"t":")" + std::string(10'000, '[') + R"(\"["})", &why);
  ASSERT_TRUE(text) << why;
  EXPECT_EQ((*text)["t"].get<std::string>().size(), 10'002u);

  std::string list = "[";
  for (int i = 0; i < 100'000; ++i) list += (i ? ",[1]" : "[1]");
  list += "]";
  EXPECT_TRUE(velmora::parse_bounded_json<Json>(list, &why)) << "many values side by side are no nesting";

  EXPECT_FALSE(velmora::parse_bounded_json<Json>("[1,", &why));
  EXPECT_EQ(why, velmora::json_not_json);
}

}  // namespace
