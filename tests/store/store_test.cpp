// The settings store's files and commands, on real files in a temporary folder.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/args.hpp"
#include "core/config.hpp"
#include "shell/services/services.hpp"
#include "shell/services/store_resources.hpp"
#include "temp_folder.hpp"

namespace {

using velmora::core::ArgumentError;
using velmora::core::CommandError;
using velmora::core::Json;
using velmora::shell::store::Clock;
using velmora::shell::store::StoreResources;

// 2026-12-16 13:15:00 UTC
const Clock::time_point fixed_now = Clock::from_time_t(1797426900);

// Gives each test a temporary folder of its own. The data folder below it is not made here, so
// tests can check when the store creates it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    folder_ = root_ + "/share/app.velmora.Velmora";
  }
  // A second store opened on the same folder stands for a restart of the app. The fixed clock
  // makes the names of files put aside, and the exit stamp, predictable.
  StoreResources open() {
    return StoreResources(folder_, [] { return fixed_now; });
  }
  std::string file(const std::string& name = "velmora.json") const { return folder_ + "/" + name; }
  // Makes the folder first, since a test may write before any save has. The size is passed along,
  // so texts with zero bytes are written whole. A failed assertion here ends this helper, not the
  // test that called it.
  void write(const std::string& name, const std::string& text) {
    g_mkdir_with_parents(folder_.c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(file(name).c_str(), text.data(), static_cast<gssize>(text.size()), nullptr));
  }
  // A missing file reads as null, so comparing with Json() checks that nothing was written; an
  // emptied store reads as {} instead.
  Json read(const std::string& name = "velmora.json") const {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file(name).c_str(), &text, &size, nullptr)) return Json();
    Json j = Json::parse(text, text + size, nullptr, false);
    g_free(text);
    return j;
  }
  // Returns the rid that later commands need. With autoSave off, a test decides by its own save
  // when the file is written. The CommandError for a damaged file passes through to the caller.
  static Json load(StoreResources& s, const std::string& path = "velmora.json") {
    return *s.call("load", {{"path", path}, {"options", {{"autoSave", false}, {"defaults", Json::object()}}}});
  }

  velmora::testing::TempFolder temp_{"velmora-store-XXXXXX"};
  std::string root_, folder_;
};

TEST_F(StoreTest, AMissingFileLoadsEmptyAndTheFirstSaveMakesItPrivately) {
  auto s = open();
  Json rid = load(s);
  EXPECT_TRUE(rid.is_number_unsigned());
  // get answers a pair, the value and whether the key exists, so a missing key gives [null,
  // false].
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "settings"}}), Json::array({nullptr, false}));
  EXPECT_EQ(*s.call("length", {{"rid", rid}}), 0);
  EXPECT_FALSE(g_file_test(folder_.c_str(), G_FILE_TEST_EXISTS)) << "loading alone writes nothing";

  s.call("set", {{"rid", rid}, {"key", "settings"}, {"value", {{"sound", true}}}});
  s.call("save", {{"rid", rid}});
  EXPECT_EQ(read(), Json({{"settings", {{"sound", true}}}}));
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the folder and the file are open
  // to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, ValuesLiveInMemoryUntilSavedAndComeBackAfterARestart) {
  {
    auto s = open();
    Json rid = load(s);
    s.call("set", {{"rid", rid}, {"key", "queue:u1"}, {"value", {{"h1", {{"count", 3}}}}}});
    s.call("set", {{"rid", rid}, {"key", "nothing"}, {"value", nullptr}});
    s.call("save", {{"rid", rid}});
    // Set after the save and followed by no other, so it must be gone once this store is
    // destroyed.
    s.call("set", {{"rid", rid}, {"key", "unsaved"}, {"value", 1}});
  }
  auto s = open();
  Json rid = load(s);
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "queue:u1"}}), Json::array({{{"h1", {{"count", 3}}}}, true}));
  // A stored null comes back with true, which tells it apart from the missing key checked next.
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "nothing"}}), Json::array({nullptr, true}));
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "unsaved"}}), Json::array({nullptr, false}));
}

TEST_F(StoreTest, TheRestOfTheCommands) {
  write("velmora.json", R"({"a":1,"b":[true]})");
  auto s = open();
  // The default for "a" is 0 and the file holds 1, so the entries below show which of the two
  // wins.
  Json rid = *s.call("load", {{"path", "velmora.json"}, {"options", {{"defaults", {{"d", "x"}, {"a", 0}}}}}});
  EXPECT_EQ(*s.call("load", {{"path", "velmora.json"}}), rid) << "one set of values per file";
  EXPECT_EQ(*s.call("get_store", {{"path", "velmora.json"}}), rid);
  EXPECT_EQ(*s.call("get_store", {{"path", "other.json"}}), Json(nullptr));
  // Adds the rid to each command and unwraps the answer. It can't serve for close, which answers
  // nullopt.
  auto r = [&](const char* cmd, Json extra = Json::object()) {
    extra["rid"] = rid;
    return *s.call(cmd, extra);
  };
  // Order counts in these arrays: the defaults come first as d, a, then b, which just the file
  // has, and "a" carries the file's 1.
  EXPECT_EQ(r("entries"), Json::parse(R"([["d","x"],["a",1],["b",[true]]])")) << "the file over the defaults";
  EXPECT_EQ(r("keys"), Json::parse(R"(["d","a","b"])"));
  EXPECT_EQ(r("values"), Json::parse(R"(["x",1,[true]])"));
  EXPECT_EQ(r("has", {{"key", "b"}}), true);
  EXPECT_EQ(r("delete", {{"key", "b"}}), true);
  EXPECT_EQ(r("delete", {{"key", "b"}}), false);
  EXPECT_EQ(r("has", {{"key", "b"}}), false);
  // reset goes back to the defaults, not to the file: "a" turns from 1 to 0.
  r("reset");
  EXPECT_EQ(r("entries"), Json::parse(R"([["d","x"],["a",0]])"));
  // clear drops the defaults too, which is where it differs from reset.
  r("clear");
  EXPECT_EQ(r("length"), 0);
  r("reload");
  // The three are d from the defaults and a and b from the file, where b still stands because its
  // delete was not saved.
  EXPECT_EQ(r("length"), 3) << "reload reads the file again";
  EXPECT_EQ(read(), Json::parse(R"({"a":1,"b":[true]})")) << "nothing was saved";
  EXPECT_EQ(s.call("close", {{"rid", rid}}), std::nullopt);
}

TEST_F(StoreTest, AutoSaveWritesEveryChange) {
  auto s = open();
  Json rid = *s.call("load", {{"path", "auto.json"}, {"options", {{"autoSave", 100}}}});
  s.call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  // Nothing waits between the set and this read, so the file must be written before the command
  // returns, even with autoSave given as 100.
  EXPECT_EQ(read("auto.json"), Json({{"k", "v"}}));
  s.call("delete", {{"rid", rid}, {"key", "k"}});
  EXPECT_EQ(read("auto.json"), Json::object());
}

TEST_F(StoreTest, OnlyAPlainFileNameInsideTheDataFolderIsAccepted) {
  auto s = open();
  // The string with a zero byte needs its length of 3, or it would end after "a". 256 characters
  // is one more than the 255 bytes Linux allows in a file name.
  const std::string bad[] = {"",
                             ".",
                             "..",
                             "/etc/passwd",
                             "../velmora.json",
                             "sub/velmora.json",
                             "..\\x",
                             std::string("a\0b", 3),
                             std::string(256, 'n')};
  for (const auto& path : bad) {
    EXPECT_THROW(s.call("load", {{"path", path}}), CommandError) << testing::PrintToString(path);
  }
  EXPECT_FALSE(g_file_test(root_.c_str(), G_FILE_TEST_EXISTS) && g_file_test(folder_.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_NO_THROW(load(s, "velmora.json"));
  // A leading dot is accepted; the names "." and ".." are refused as a whole, not for how they
  // start.
  EXPECT_NO_THROW(load(s, ".velmora-hidden.json"));
}

TEST_F(StoreTest, ADamagedFileIsPutAsideAndWhatCanStillBeReadIsKept) {
  // The name is the file's own plus ".bad-" and the fixed clock's time in UTC.
  const std::string aside = "velmora.json.bad-20261216T131500Z";
  // Each case pairs a damaged text with the members that must survive it. In {"a": 1, "b": tru,
  // "c": ...} just b is lost, so reading has to go on past a bad member. The string "x,}" holds a
  // comma and a brace that must not be taken for the end of a member.
  struct Case {
    const char* what;
    std::string text;
    Json kept;
  } cases[] = {
      {"cut off inside a member", R"({"settings": {"sound": tr)", Json::object()},
      {"cut off after whole members",
       R"({"settings": {"currentHuntId": "h1"}, "queue:u": {"h1": {"count": 3, "seconds": 0}}, "setup:u": [{"id": )",
       {{"settings", {{"currentHuntId", "h1"}}}, {"queue:u", {{"h1", {{"count", 3}, {"seconds", 0}}}}}}},
      {"zeros after whole members",
       std::string(R"({"a": {"b": "x,}"}, "c": [1, {"d": 2}])") + std::string(40, '\0'),
       {{"a", {{"b", "x,}"}}}, {"c", {1, {{"d", 2}}}}}},
      {"a damaged member between whole ones", R"({"a": 1, "b": tru, "c": "\"q"})", {{"a", 1}, {"c", "\"q"}}},
      {"zero-filled", std::string(64, '\0'), Json::object()},
      {"empty", "", Json::object()},
      {"not an object", "[1, 2]", Json::object()},
      {"not UTF-8", "{\"a\": \"\xff\xfe\"}", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("velmora.json", c.text);
    auto s = open();
    std::string note;
    try {
      load(s);
      // The load must throw even though the store ends up loaded, so that the user learns what
      // happened to the file.
      ADD_FAILURE() << "the load says what it found";
    } catch (const CommandError& e) {
      note = e.what();
    }
    EXPECT_NE(note.find(aside), std::string::npos) << note;
    // An empty kept object means that nothing could be read, and the message then has to say so.
    EXPECT_NE(note.find(c.kept.empty() ? "starts with fresh settings" : "was kept"), std::string::npos) << note;
    // The failed load returned no rid, so it is fetched by the file's path.
    Json rid = *s.call("get_store", {{"path", "velmora.json"}});
    ASSERT_TRUE(rid.is_number()) << "loaded all the same";
    Json values = Json::object();
    const Json entries = *s.call("entries", {{"rid", rid}});
    // entries answers an array of [key, value] pairs; they are put back into an object to compare
    // with the kept members.
    for (const auto& entry : entries) values[entry[0].get<std::string>()] = entry[1];
    EXPECT_EQ(values, c.kept);
    EXPECT_EQ(read(), c.kept) << "what was kept is written in the file's place at once";
    gchar* kept = nullptr;
    gsize size = 0;
    ASSERT_TRUE(g_file_get_contents(file(aside).c_str(), &kept, &size, nullptr));
    // Built with its size, so that the zero bytes in some cases are compared too.
    EXPECT_EQ(std::string(kept, size), c.text) << "the damaged file is kept as it was";
    g_free(kept);
    // Removed so that the next case gets the plain name again and not one ending in "-2".
    g_unlink(file(aside).c_str());
    auto again = open();
    EXPECT_NO_THROW(load(again)) << "the next start finds a sound file";
  }

  // A second damaged file in the same second gets a name of its own; a folder in the file's place
  // is damaged too.
  write("velmora.json", "x");
  // Takes the plain name, so the damaged file has to move to "-2" and leave this one alone.
  write(aside, "earlier");
  auto s = open();
  EXPECT_THROW(load(s), CommandError);
  EXPECT_EQ(g_file_test(file(aside + "-2").c_str(), G_FILE_TEST_IS_REGULAR), TRUE);
  g_unlink(file("velmora.json").c_str());
  // The load above wrote a new file at this path, which had to be unlinked before a folder could
  // take its place. Two names are used up by now, so the folder goes to "-3".
  g_mkdir(file("velmora.json").c_str(), 0700);
  auto s2 = open();
  EXPECT_THROW(load(s2), CommandError);
  EXPECT_EQ(g_file_test(file(aside + "-3").c_str(), G_FILE_TEST_IS_DIR), TRUE);
}

// The members the page names are written first, whatever order they were set in, so a file whose
// end is cut off or zeroed later still gives them back whole; a file written before keeps loading.
TEST_F(StoreTest, MembersKeptFirstSurviveADamagedEnd) {
  // hunts:u comes first in this file, so the order checked below has to come from the save and not
  // from the file.
  write("velmora.json", R"({"hunts:u": {"list": [1, 2, 3]}, "settings": {"sound": true}})");
  auto s = open();
  // The entries are the beginnings of keys: "queue:" covers queue:u and "timer:" covers timer:u.
  Json rid = *s.call("load", {{"path", "velmora.json"}, {"options", {{"keptFirst", {"queue:", "timer:"}}}}});
  ASSERT_TRUE(rid.is_number()) << "a file written before loads as it is";
  s.call("set", {{"rid", rid}, {"key", "hunts:u"}, {"value", {{"list", Json::array({1, 2, 3, 4})}}}});
  s.call("set", {{"rid", rid}, {"key", "queue:u"}, {"value", {{"h1", {{"count", 7}, {"seconds", 0}}}}}});
  s.call("set", {{"rid", rid}, {"key", "timer:u"}, {"value", {{"huntId", "h1"}, {"seconds", 4}}}});
  s.call("save", {{"rid", rid}});

  gchar* text = nullptr;
  gsize size = 0;
  ASSERT_TRUE(g_file_get_contents(file().c_str(), &text, &size, nullptr));
  const std::string saved(text, size);
  g_free(text);
  // The quotes are part of the search, so it finds the key itself.
  ASSERT_LT(saved.find("\"queue:u\""), saved.find("\"hunts:u\""));
  ASSERT_LT(saved.find("\"timer:u\""), saved.find("\"hunts:u\""));
  const Json queue = {{"h1", {{"count", 7}, {"seconds", 0}}}};
  // The first text ends 14 characters after the start of the hunts:u member, 9 of which are its
  // quoted key, so its list is cut off. The second keeps its full length, but its last 30 bytes
  // are zeros.
  for (const std::string& damaged :
       {saved.substr(0, saved.find("\"hunts:u\"") + 14), saved.substr(0, saved.size() - 30) + std::string(30, '\0')}) {
    write("velmora.json", damaged);
    auto again = open();
    // This load does not pass keptFirst: what is recovered depends on the order in the file, not
    // on the option.
    EXPECT_THROW(load(again), CommandError);
    Json again_rid = *again.call("get_store", {{"path", "velmora.json"}});
    // The first element of the pair is the value; the whole object must match, not just its count.
    EXPECT_EQ((*again.call("get", {{"rid", again_rid}, {"key", "queue:u"}}))[0], queue);
    EXPECT_EQ((*again.call("get", {{"rid", again_rid}, {"key", "timer:u"}}))[0]["seconds"], 4);
    g_unlink(file("velmora.json.bad-20261216T131500Z").c_str());
  }
  // keptFirst has to be a list, so a lone string is refused as a bad argument.
  EXPECT_THROW(s.call("load", {{"path", "other.json"}, {"options", {{"keptFirst", "queue:"}}}}), ArgumentError);
}

// Runs `fn` on a thread of its own that may not read or write past file permissions, as a user
// other than root is: root's capabilities to do so are dropped for that thread alone.
template <typename Fn>
void without_root_file_access(Fn fn) {
  // Linux keeps capabilities per thread and these raw calls change the calling one, so the test's
  // main thread keeps its own. The join ends fn before this returns, so what it captured by
  // reference is still there.
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capabilities over two structs of 32 bits each. The three dropped below
    // have the numbers 1 to 3, so they are in data[0]; CAP_DAC_OVERRIDE, number 1, clears the bit
    // with value 2.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // Reads the current sets first, so that the capset below changes nothing but the cleared bits.
    // If either call fails, the assertion leaves the lambda and fn does not run.
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[0].effective &= ~(1U << cap);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    fn();
  }).join();
}

TEST_F(StoreTest, AFileThatMayNotBeOpenedStaysAndTheLoadSaysWhy) {
  write("velmora.json", R"({"queue:u": {"h1": {"count": 3, "seconds": 0}}})");
  g_chmod(file().c_str(), 0);
  // Root can open a file of mode 0, so without this the load would succeed when the tests run as
  // root.
  without_root_file_access([&] {
    auto s = open();
    try {
      load(s);
      ADD_FAILURE() << "the load must fail";
    } catch (const CommandError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("isn't allowed to open its settings file velmora.json"), std::string::npos) << text;
      EXPECT_NE(text.find("Restart the app once the file can be read"), std::string::npos) << text;
    }
    // Unlike after a damaged file, there is no rid here, and so nothing through which a save could
    // replace the unread file.
    EXPECT_EQ(*s.call("get_store", {{"path", "velmora.json"}}), Json(nullptr)) << "nothing is loaded";
  });
  // read() runs outside the helper and needs the permission back when the tests are not run as
  // root.
  g_chmod(file().c_str(), 0600);
  EXPECT_EQ(read(), Json::parse(R"({"queue:u": {"h1": {"count": 3, "seconds": 0}}})")) << "the file is where it was";
  // A file that can't be opened may still be whole, so it is not put aside as damaged.
  EXPECT_FALSE(g_file_test(file("velmora.json.bad-20261216T131500Z").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(StoreTest, AFailedReloadOrSaveLosesNothing) {
  auto s = open();
  Json rid = load(s);
  s.call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  s.call("save", {{"rid", rid}});
  write("velmora.json", "garbage");
  // The reload has to read the new file completely before it gives up the values in memory; the
  // get below still finds 1.
  EXPECT_THROW(s.call("reload", {{"rid", rid}}), CommandError);
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "k"}}), Json::array({1, true}));
  // A folder where the file should be: the save fails, the values stay.
  g_mkdir(file("velmora.json").c_str(), 0700);
  EXPECT_THROW(s.call("save", {{"rid", rid}}), CommandError);
  EXPECT_EQ(*s.call("get", {{"rid", rid}, {"key", "k"}}), Json::array({1, true}));
}

TEST_F(StoreTest, OnTheWayOutWhatWasSetAndNotSavedIsSaved) {
  auto s = open();
  Json rid = load(s);
  s.call("set", {{"rid", rid}, {"key", "timer:u"}, {"value", {{"seconds", 42}}}});
  EXPECT_EQ(read(), Json()) << "a set alone writes nothing";
  // Writes the pending change although autoSave is off and no save was called.
  s.save_all();
  EXPECT_EQ(read(), Json::parse(R"({"timer:u": {"seconds": 42}})"));
  // Nothing changed since: the file is not written again.
  g_unlink(file().c_str());
  // The file was removed just above, so a needless write would show by making it again.
  s.save_all();
  EXPECT_FALSE(g_file_test(file().c_str(), G_FILE_TEST_EXISTS));

  // A file loaded with stampOnExit is written on every way out, with the time it ended.
  Json stamped = *s.call("load", {{"path", "stamped.json"}, {"options", {{"stampOnExit", "endedAt"}}}});
  s.call("set", {{"rid", stamped}, {"key", "k"}, {"value", 1}});
  s.save_all();
  // The stamp is the fixed clock in milliseconds: 1797426900 seconds times 1000.
  EXPECT_EQ(read("stamped.json"), Json({{"k", 1}, {"endedAt", 1797426900000LL}}));
  EXPECT_THROW(s.call("load", {{"path", "x.json"}, {"options", {{"stampOnExit", 3}}}}), ArgumentError);
}

TEST_F(StoreTest, BadArgumentsAndUnknownResourcesAreRefused) {
  auto s = open();
  Json rid = load(s);
  // A rid of the right type that names nothing is a CommandError; the wrong type in the next check
  // is an ArgumentError.
  EXPECT_THROW(s.call("get", {{"rid", 999}, {"key", "k"}}), CommandError);
  EXPECT_THROW(s.call("get", {{"rid", "1"}, {"key", "k"}}), ArgumentError);
  EXPECT_THROW(s.call("get", {{"rid", rid}}), ArgumentError);
  // A missing value is refused, while an explicit null is a value that can be stored.
  EXPECT_THROW(s.call("set", {{"rid", rid}, {"key", "k"}}), ArgumentError) << "a set needs its value";
  EXPECT_THROW(s.call("load", {{"path", "x.json"}, {"options", {{"defaults", 3}}}}), ArgumentError);
  EXPECT_THROW(s.call("load", {{"path", 1}}), ArgumentError);
}

TEST(StoreService, KeepsItsFilesInTheApplicationsDataFolder) {
  const velmora::testing::TempFolder temp("velmora-store-XXXXXX");
  const std::string& root = temp.path();
  // Must come before the service looks up its folder: GLib reads this variable once and remembers
  // the result.
  g_setenv("XDG_DATA_HOME", root.c_str(), TRUE);
  velmora::shell::Shell shell({});
  auto service = velmora::shell::services::store();
  // Keeps the latest answer or failure. It is shared with the service, since a save may answer
  // after handle() has returned.
  struct Capture : velmora::core::Reply {
    Json answer;
    std::string failure;
    void json(Json v) override { answer = std::move(v); }
    void bytes(std::vector<std::uint8_t>) override {}
    void error(std::string t) override { failure = std::move(t); }
  };
  auto reply = std::make_shared<Capture>();
  ASSERT_TRUE(service->handle(shell, "load", {{"path", "velmora.json"}}, reply));
  // load has answered by the time handle() returns, so its rid can be used without running the
  // main loop.
  Json rid = reply->answer;
  ASSERT_TRUE(service->handle(shell, "set", {{"rid", rid}, {"key", "k"}, {"value", "v"}}, reply));
  // As in the app, this thread owns the main loop: the store's writer hands its answers to it.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  // The save answers null, so a text it doesn't send marks the time before the answer.
  reply->answer = "not yet";
  ASSERT_TRUE(service->handle(shell, "save", {{"rid", rid}}, reply));
  // Monotonic time counts in microseconds, so the limit of 30 seconds adds 30,000,000.
  const gint64 until = g_get_monotonic_time() + gint64{30} * G_USEC_PER_SEC;
  // The iteration does not block, so the time limit is checked even if no answer comes; the sleep
  // of 1 ms keeps the wait from using a whole core.
  while (reply->answer == "not yet" && g_get_monotonic_time() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  EXPECT_EQ(reply->answer, Json(nullptr)) << "the save answered on the main loop, once written";
  // handle() answers false for a command the store doesn't have.
  EXPECT_FALSE(service->handle(shell, "watch", {{"rid", rid}}, reply));
  const std::string file = root + "/" + std::string(velmora::config::app_id()) + "/velmora.json";
  EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) << file;
  // Matches the acquire above and has to run on the same thread.
  g_main_context_release(nullptr);
}

}  // namespace
