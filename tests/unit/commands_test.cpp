/*
 * Sends JSON calls through the app's command table and checks both ends: what the caller is
 * answered and what the command bodies were asked to do. `call` makes a new recording reply,
 * passes the name and arguments to `dispatch`, and returns a copy of the recorded answer.
 * `dispatch` builds a table bound to a `FakeBodies`, which logs its calls and keeps the parsed
 * arguments in place of touching a real keychain, tray or screen. Tasks normally run inline, so an
 * answer is ready when `dispatch` returns; the last two tests pass their own pools to see which
 * thread or lane a command uses.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace velmora;
using app::Json;

namespace {

// One recorded reply. `kind` tells which of `value`, `data` and `text` was filled; a `count` of 0
// with `none` means nothing was answered.
struct Answer {
  enum Kind { none, json, bytes, error } kind = none;
  Json value;
  std::vector<std::uint8_t> data;
  std::string text;
  std::thread::id thread;
  int count = 0;
};

// Locked because a pool thread may be answering while the test's own thread calls `get`.
class RecordingReply : public core::Reply {
 public:
  void json(Json v) override {
    record(Answer::json, [&](Answer& a) { a.value = std::move(v); });
  }
  void bytes(std::vector<std::uint8_t> d) override {
    record(Answer::bytes, [&](Answer& a) { a.data = std::move(d); });
  }
  void error(std::string t) override {
    record(Answer::error, [&](Answer& a) { a.text = std::move(t); });
  }
  // Returns a copy made under the lock, so an answer that arrives later does not show in it; call
  // `get` again to see that.
  Answer get() {
    std::lock_guard l(m);
    return a;
  }

 private:
  template <class F>
  void record(Answer::Kind k, F f) {
    std::lock_guard l(m);
    // A counter and not a flag, so that a command answering twice shows as 2. Only the last `kind`
    // is kept.
    a.count++;
    a.kind = k;
    // Taken inside the answering call, so this is the thread that answered, not the one that later
    // reads the record.
    a.thread = std::this_thread::get_id();
    // Runs with the lock held: `f` must not call `get` or answer again, since a `std::mutex`
    // cannot be locked twice by one thread.
    f(a);
  }
  std::mutex m;
  Answer a;
};

// Each body adds its name to `calls`, several with their arguments, so an empty `calls` proves
// that no body ran. The optionals and vectors hold the arguments of the latest call only.
class FakeBodies : public app::CommandBodies {
 public:
  std::vector<std::string> calls;
  std::optional<app::TrayState> tray;
  std::optional<app::FrameRequest> frame;
  std::vector<std::uint8_t> picture;
  std::vector<app::WatchedWindow> watched;
  Json keychain_get(const std::string& key) override {
    calls.push_back("keychain_get " + key);
    // The key "missing" gives JSON null, which lets a test tell a normal answer without a value
    // from an error.
    return key == "missing" ? Json(nullptr) : Json("secret");
  }
  void keychain_set(const std::string& key, const std::string& value) override {
    calls.push_back("keychain_set " + key + "=" + value);
  }
  void keychain_delete(const std::string& key) override { calls.push_back("keychain_delete " + key); }
  void set_tray(const app::TrayState& s) override {
    calls.emplace_back("set_tray");
    tray = s;
  }
  bool capture_allowed(bool ask) override {
    calls.push_back(std::string("capture_allowed ") + (ask ? "ask" : "quiet"));
    return true;
  }
  void open_capture_settings() override { calls.emplace_back("open_capture_settings"); }
  Json obs_settings() override {
    calls.emplace_back("obs_settings");
    return nullptr;
  }
  Json capture_targets() override {
    calls.emplace_back("capture_targets");
    return Json::array();
  }
  // This body answers through `reply` itself, because a frame is raw bytes and not a JSON value to
  // return.
  void answer_frame(const app::FrameRequest& r, core::Reply& reply) override {
    calls.emplace_back("capture_frame");
    frame = r;
    // Thrown after the request is stored. The text must reach the caller unchanged as the reply's
    // error, which the capture_frame test compares word for word.
    if (r.id == "window:gone") throw core::CommandError("That window is no longer there.");
    reply.bytes({1, 2, 3});
  }
  Json capture_target_of(const std::string& id, const std::optional<std::string>& label,
                         const std::optional<std::string>& watch) override {
    // "(none)" makes an absent optional visible in the log: id "window:gone" with no label and
    // watch "c1" is logged as "capture_target_of window:gone (none) c1".
    calls.push_back("capture_target_of " + id + " " + label.value_or("(none)") + " " + watch.value_or("(none)"));
    // The raw string needs the delimiter `j`, because the label ends in `)"`, which would close a
    // plain `R"(` literal early.
    return id == "window:gone" ? Json(nullptr) : Json::parse(R"j({"id":"window:8","label":"Game (60 fps)"})j");
  }
  Json capture_instances() override {
    calls.emplace_back("capture_instances");
    return Json::array();
  }
  void capture_watches(const std::vector<app::WatchedWindow>& w) override {
    calls.emplace_back("capture_watches");
    watched = w;
  }
  Json read_text(const std::vector<std::uint8_t>& p) override {
    calls.emplace_back("read_text");
    picture = p;
    return Json::array();
  }
};

// Runs pool tasks at once, on the calling thread.
const core::Submit inline_pool = [](const std::function<void()>& task) { task(); };

// One call through the table of the app's commands, with the keychain's calls at once.
bool dispatch(std::string_view name, Json args, const core::ReplyPtr& reply, FakeBodies& bodies,
              const core::Submit& pool, const core::Submit& reading = {}) {
  // The table lasts only for this call, while a task handed to a threaded pool may still run
  // afterwards. `bodies` must therefore outlive every such task.
  core::CommandTable table;
  table.add(app::commands(bodies));
  // The first lane is left empty, which is what makes the keychain's commands run on the calling
  // thread. `reading` is empty unless given; read_text then still answers, before the call returns
  // if the pool is inline.
  return core::dispatch(table, name, std::move(args), reply, core::CallRoute::scheme, core::Lanes{{}, pool, reading});
}

struct Call {
  std::string name;
  const char* args;
};

// The reply is read straight after `dispatch`, which works only because `inline_pool` finishes the
// task first. With a threaded pool the answer could still be `none` here.
Answer call(FakeBodies& bodies, const std::string& name, const Json& args, bool* handled = nullptr) {
  auto reply = std::make_shared<RecordingReply>();
  bool h = dispatch(name, args, reply, bodies, inline_pool);
  if (handled) *handled = h;
  return reply->get();
}

}  // namespace

// One bad call per row, with the key its message must name. A wrong element is reported under the
// list's key or its own: a watch without an id names `id`, but one with a bad instance names
// `watches`, and a bad hunt names `hunts`. Arguments that are no object, such as `[1,2,3]`, fail
// like a missing key.
TEST(CommandTable, BadCallsFailNamingTheKeyAndCommandAndRunNothing) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  } cases[] = {
      {"set_tray", R"({"hunts":[],"timerRunning":false,"autoOn":false})", "title"},
      {"set_tray", R"({"title":"","hunts":[],"timerRunning":"true","autoOn":false})", "timerRunning"},
      {"set_tray", R"({"title":"","hunts":[{"id":"a"}],"timerRunning":false,"autoOn":false})", "hunts"},
      {"set_tray", R"({"title":"","hunts":[["a"]],"timerRunning":false,"autoOn":false})", "hunts"},
      {"set_tray", R"({"title":"","hunts":[],"current":5,"timerRunning":false,"autoOn":false})", "current"},
      {"set_tray", R"({"title":null,"hunts":[],"timerRunning":false,"autoOn":false})", "title"},
      {"keychain_set", R"({"key":"k"})", "value"},
      {"keychain_get", R"([1,2,3])", "key"},
      {"keychain_delete", R"({"key":7})", "key"},
      {"capture_watches", R"({})", "watches"},
      {"capture_watches", R"({"watches":{"id":"window:1"}})", "watches"},
      {"capture_watches", R"({"watches":["window:1"]})", "watches"},
      {"capture_watches", R"({"watches":[{"label":"Game"}]})", "id"},
      {"capture_watches", R"({"watches":[{"id":"window:1","label":7}]})", "label"},
      {"capture_watches", R"({"watches":[{"id":"window:1","label":"Game","watch":1}]})", "watch"},
      {"capture_watches", R"({"watches":[{"id":"window:1","label":"Game","instance":"x"}]})", "watches"},
      {"capture_allowed", R"({})", "ask"},
      {"capture_allowed", R"({"ask":1})", "ask"},
      {"capture_frame", R"({"id":"display:1","width":-1})", "width"},
      {"capture_frame", R"({"id":"display:1","width":320.5})", "width"},
      {"capture_frame", R"({"id":"display:1","width":"320"})", "width"},
      {"capture_frame", R"({"id":"display:1"})", "width"},
      {"capture_frame", R"({"width":320})", "id"},
      {"capture_target_of", R"({"label":"Game"})", "id"},
      {"capture_target_of", R"({"id":"window:1","label":5})", "label"},
      {"capture_target_of", R"({"id":"window:1","label":"Game","watch":5})", "watch"},
      {"capture_frame", R"({"id":"window:1","width":320,"watch":[]})", "watch"},
      {"capture_frame", R"({"id":"display:1","width":320,"jpeg":"true"})", "jpeg"},
      {"capture_frame", R"({"id":"display:1","width":320,"stamp":1})", "stamp"},
      {"read_text", R"({"picture":[0,256]})", "picture"},
      {"read_text", R"({"picture":[-1]})", "picture"},
      {"read_text", R"({"picture":[1.5]})", "picture"},
      {"read_text", R"({"picture":"abc"})", "picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // New for each row, so that the check for no calls below speaks of this row alone.
    FakeBodies bodies;
    bool handled = false;
    Answer a = call(bodies, c.name, Json::parse(c.args), &handled);
    // A refused call still counts as handled: the name was known and the reply has been answered.
    // Only an unknown name gives false.
    EXPECT_TRUE(handled);
    ASSERT_EQ(a.kind, Answer::error);
    EXPECT_EQ(a.count, 1);
    // The backticks matter: a bare search for "id" would also be met by "width".
    EXPECT_NE(a.text.find("`" + std::string(c.key) + "`"), std::string::npos) << a.text;
    EXPECT_NE(a.text.find("`" + std::string(c.name) + "`"), std::string::npos) << a.text;
    EXPECT_TRUE(bodies.calls.empty());
  }
}

// Arguments are read in a fixed order, title before hunts. In the first call all that is given is
// wrong and title is absent, and title is named; once title is good, hunts is named though
// timerRunning is still a string.
TEST(CommandTable, TheFirstBadArgumentDecides) {
  FakeBodies bodies;
  Answer a = call(bodies, "set_tray", Json::parse(R"({"hunts":5,"timerRunning":"x"})"));
  EXPECT_NE(a.text.find("`title`"), std::string::npos);
  EXPECT_NE(a.text.find("missing required key title"), std::string::npos);
  a = call(bodies, "set_tray", Json::parse(R"({"title":"t","hunts":5,"timerRunning":"x"})"));
  EXPECT_NE(a.text.find("`hunts`"), std::string::npos);
}

// For an unknown name `dispatch` returns false and leaves the reply untouched, so answering is up
// to its caller. Case, a trailing space and a longer name all make a name unknown.
TEST(CommandTable, NamesAreExactAndCaseSensitive) {
  for (const char* name : {"Set_tray", "set_tray ", "settray", "", "keychain_GET", "plugin:store|load", "read_text2"}) {
    FakeBodies bodies;
    bool handled = true;
    auto reply = std::make_shared<RecordingReply>();
    handled = dispatch(name, Json::object(), reply, bodies, inline_pool);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(reply->get().count, 0) << name;
    EXPECT_TRUE(bodies.calls.empty());
  }
  // Serves only to list the table, so a newly added command is covered without a change here. With
  // empty arguments many commands answer an error, but they must still report the name as handled.
  FakeBodies names;
  for (const auto& command : app::commands(names)) {
    FakeBodies bodies;
    bool handled = false;
    call(bodies, command.name, Json::object(), &handled);
    EXPECT_TRUE(handled) << command.name;
  }
}

// A hunt may be an object with id and name or a pair in that order: `["b","Eevee"]` becomes id
// "b", name "Eevee". Unknown keys are ignored, both in a hunt and beside it.
TEST(CommandTable, SetTrayReadsBothHuntFormsAndOptionalCurrent) {
  FakeBodies bodies;
  Answer a =
      call(bodies, "set_tray", Json::parse(R"({"title":"12","hunts":[{"id":"a","name":"Pikachu","x":1},["b","Eevee"]],
                                                     "timerRunning":true,"autoOn":false,"extra":"ignored"})"));
  // A command with nothing to return still answers, with JSON null, so the caller is not left
  // waiting.
  ASSERT_EQ(a.kind, Answer::json);
  EXPECT_TRUE(a.value.is_null());
  ASSERT_TRUE(bodies.tray);
  EXPECT_EQ(bodies.tray->title, "12");
  ASSERT_EQ(bodies.tray->hunts.size(), 2u);
  EXPECT_EQ(bodies.tray->hunts[1].id, "b");
  EXPECT_EQ(bodies.tray->hunts[1].name, "Eevee");
  EXPECT_FALSE(bodies.tray->current);
  EXPECT_TRUE(bodies.tray->timer_running);

  // A null `current` reads the same as an absent one. That holds for optional keys; a null title
  // is refused in the table of bad calls.
  a = call(bodies, "set_tray",
           Json::parse(R"({"title":"","hunts":[],"current":null,"timerRunning":false,"autoOn":true})"));
  ASSERT_EQ(a.kind, Answer::json);
  EXPECT_FALSE(bodies.tray->current);
}

// These commands read no arguments, so even an array, a string or a number in place of the object
// must not make them fail.
TEST(CommandTable, ArgumentlessCommandsIgnoreWhateverTheyAreGiven) {
  for (const char* args : {"{}", R"({"anything":[1,2]})", "[1,2]", "\"raw\"", "42"}) {
    for (const char* name : {"obs_settings", "open_capture_settings", "capture_targets", "capture_instances"}) {
      FakeBodies bodies;
      Answer a = call(bodies, name, Json::parse(args));
      EXPECT_EQ(a.kind, Answer::json) << name << " " << args;
      EXPECT_EQ(bodies.calls.size(), 1u);
    }
  }
}

TEST(CommandTable, CaptureFrameReadsWidthAsUnsignedAndLabelJpegAndWatchAsOptional) {
  FakeBodies bodies;
  Answer a = call(bodies, "capture_frame", Json::parse(R"({"id":"display:1","width":0})"));
  ASSERT_EQ(a.kind, Answer::bytes);
  EXPECT_EQ(a.data, (std::vector<std::uint8_t>{1, 2, 3}));
  // Zero is a valid width and reaches the body as it is; negative, fractional and quoted widths
  // are refused before the body runs.
  EXPECT_EQ(bodies.frame->width, 0u);
  EXPECT_FALSE(bodies.frame->label);
  EXPECT_FALSE(bodies.frame->jpeg);
  EXPECT_FALSE(bodies.frame->watch);
  a = call(bodies, "capture_frame", Json::parse(R"({"id":"display:1","width":320,"jpeg":true})"));
  ASSERT_EQ(a.kind, Answer::bytes);
  EXPECT_TRUE(bodies.frame->jpeg);
  EXPECT_FALSE(bodies.frame->stamp);
  // A null flag counts as not given and so reads as false, while `"true"` or 1 is an error.
  a = call(bodies, "capture_frame", Json::parse(R"({"id":"display:1","width":320,"jpeg":null,"stamp":true})"));
  EXPECT_FALSE(bodies.frame->jpeg);
  EXPECT_TRUE(bodies.frame->stamp);
  // The width is 2^64 - 1, the largest unsigned 64-bit value. Reading it through a signed integer
  // or a double would not preserve it.
  a = call(bodies, "capture_frame",
           Json::parse(R"({"id":"window:9","label":"Game","width":18446744073709551615,"watch":"c1"})"));
  ASSERT_EQ(a.kind, Answer::bytes);
  EXPECT_EQ(bodies.frame->width, 18446744073709551615ull);
  EXPECT_EQ(bodies.frame->label, "Game");
  EXPECT_EQ(bodies.frame->watch, "c1");
  a = call(bodies, "capture_frame", Json::parse(R"({"id":"window:gone","width":320})"));
  ASSERT_EQ(a.kind, Answer::error);
  EXPECT_EQ(a.text, "That window is no longer there.");
}

// A target that cannot be found is a normal null answer here, unlike capture_frame, where the same
// id gives an error.
TEST(CommandTable, CaptureTargetOfAnswersTheTargetOrNull) {
  FakeBodies bodies;
  Answer a = call(bodies, "capture_target_of", Json::parse(R"({"id":"window:7","label":"Game"})"));
  ASSERT_EQ(a.kind, Answer::json);
  EXPECT_EQ(a.value.dump(), R"j({"id":"window:8","label":"Game (60 fps)"})j");
  a = call(bodies, "capture_target_of", Json::parse(R"({"id":"window:gone","label":null,"watch":"c1"})"));
  ASSERT_EQ(a.kind, Answer::json);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(bodies.calls, (std::vector<std::string>{"capture_target_of window:7 Game (none)",
                                                    "capture_target_of window:gone (none) c1"}));
}

// Three shapes of a watch: all keys, explicit nulls, and the id alone. Null and absent must give
// the same empty label, and `instance` is handed on as JSON without being taken apart.
TEST(CommandTable, CaptureWatchesTakesTheWatchesAtOnce) {
  FakeBodies bodies;
  Answer a = call(bodies, "capture_watches", Json::parse(R"({"watches":[{"id":"window:7","label":"Game","watch":"c1",
                                                                       "instance":{"boot":"b","seen":5}},
                                                                      {"id":"window:9","label":null,"instance":null},
                                                                      {"id":"x"}]})"));
  ASSERT_EQ(a.kind, Answer::json);
  EXPECT_TRUE(a.value.is_null());
  ASSERT_EQ(bodies.watched.size(), 3u);
  EXPECT_EQ(bodies.watched[0].id, "window:7");
  EXPECT_EQ(bodies.watched[0].label, "Game");
  EXPECT_EQ(bodies.watched[0].watch, "c1");
  EXPECT_EQ(bodies.watched[0].instance.dump(), R"({"boot":"b","seen":5})");
  EXPECT_FALSE(bodies.watched[1].label);
  EXPECT_TRUE(bodies.watched[1].instance.is_null());
  EXPECT_FALSE(bodies.watched[2].label);
  EXPECT_FALSE(bodies.watched[2].watch);
  // An empty list must still reach the body: `watched` held three entries from the call before and
  // is empty only if the body ran again.
  a = call(bodies, "capture_watches", Json::parse(R"({"watches":[]})"));
  EXPECT_TRUE(bodies.watched.empty());
}

// Covers the whole accepted range, 0 to 255; the values just outside it, -1 and 256, are among the
// bad calls.
TEST(CommandTable, ReadTextTakesEveryByteValue) {
  FakeBodies bodies;
  Json picture = Json::array();
  for (int i = 0; i < 256; ++i) picture.push_back(i);
  Json args = Json::object();
  args["picture"] = picture;
  Answer a = call(bodies, "read_text", args);
  ASSERT_EQ(a.kind, Answer::json);
  ASSERT_EQ(bodies.picture.size(), 256u);
  EXPECT_EQ(bodies.picture[255], 255);
}

TEST(CommandTable, AsynchronousCommandsAnswerFromThePoolAndSynchronousOnesAtOnce) {
  FakeBodies bodies;
  std::vector<std::thread> threads;
  // Starts a real thread for each task, so a command that uses the pool answers from a thread
  // other than the test's.
  core::Submit pool = [&](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  auto async_reply = std::make_shared<RecordingReply>();
  ASSERT_TRUE(dispatch("capture_targets", Json::object(), async_reply, bodies, pool));
  auto sync_reply = std::make_shared<RecordingReply>();
  ASSERT_TRUE(dispatch("keychain_get", Json::parse(R"({"key":"missing"})"), sync_reply, bodies, pool));
  // Read before the join on purpose: the synchronous command must have answered by the time
  // `dispatch` returned.
  EXPECT_EQ(sync_reply->get().kind, Answer::json);
  EXPECT_TRUE(sync_reply->get().value.is_null());
  EXPECT_EQ(sync_reply->get().thread, std::this_thread::get_id());
  // Needed before the asynchronous reply is read, and because destroying a `std::thread` that is
  // still joinable ends the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(async_reply->get().kind, Answer::json);
  EXPECT_NE(async_reply->get().thread, std::this_thread::get_id());
}

// Both lanes note their name and run the task at once, so `lanes` lists the choices in the order
// of the calls.
TEST(CommandTable, ReadingsRunOnTheReadingLaneAndCapturesBesideThem) {
  FakeBodies bodies;
  std::vector<std::string> lanes;
  core::Submit pool = [&](const std::function<void()>& task) {
    lanes.emplace_back("pool");
    task();
  };
  core::Submit reading = [&](const std::function<void()>& task) {
    lanes.emplace_back("reading");
    task();
  };
  Json frame = {{"id", "display:1"}, {"label", nullptr}, {"width", 320}};
  for (auto [name, args] : {std::pair<const char*, Json>{"read_text", {{"picture", {1, 2}}}},
                            {"capture_frame", frame},
                            {"capture_targets", Json::object()}})
    ASSERT_TRUE(dispatch(name, args, std::make_shared<RecordingReply>(), bodies, pool, reading));
  EXPECT_EQ(lanes, (std::vector<std::string>{"reading", "pool", "pool"}));
}
