// The bridge inside the shell, without a web view: the one reader of a call's arguments (both
// routes), the one reply, the one command table against the names the page calls, and the order
// in which the page hears an answer and the events that waited for it.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/commands.hpp"
#include "shell/call_reply.hpp"
#include "shell/events.hpp"
#include "shell/permissions.hpp"
#include "shell/services/services.hpp"
#include "shell/shell.hpp"

using namespace velmora;
using core::Json;

namespace {

// Bytes, a NUL and a "{" among them.
const std::string jpeg("\xFF\xD8\xFF\x00\x7B", 5);
const std::vector<std::uint8_t> jpeg_bytes(jpeg.begin(), jpeg.end());

std::vector<std::uint8_t> picture_of(const Json& args) { return core::arg_bytes(args, "picture", "read_text"); }

TEST(CallArguments, BothRoutesGiveTheSameArguments) {
  // The page extension's: JSON text and the one argument that holds bytes, by name.
  EXPECT_EQ(core::call_arguments(""), Json::object());
  EXPECT_EQ(core::call_arguments(R"({"id":"display:1","width":320})")["width"], 320);
  Json args = core::call_arguments(R"({"lang":"eng"})", "picture", jpeg_bytes);
  EXPECT_EQ(args["lang"], "eng");
  EXPECT_EQ(picture_of(args), jpeg_bytes);
  EXPECT_TRUE(core::call_arguments("", "picture", {}).at("picture").is_binary());

  // The ipc: scheme's: a JSON body, or the bytes as the body, named in the query.
  EXPECT_EQ(picture_of(shell::scheme_call_arguments("bytes=picture", jpeg)), jpeg_bytes);
  args = shell::scheme_call_arguments("bytes=picture&args=%7B%22id%22%3A%22a%26b%22%7D", jpeg);
  EXPECT_EQ(args["id"], "a&b");
  EXPECT_EQ(picture_of(args), jpeg_bytes);
  EXPECT_EQ(shell::scheme_call_arguments("", R"({"picture":[1,2]})"), Json::parse(R"({"picture":[1,2]})"));
  EXPECT_EQ(shell::scheme_call_arguments("other=1", R"({"a":1})"), Json::parse(R"({"a":1})"));
  EXPECT_EQ(shell::scheme_call_arguments("", ""), Json::object());

  // No arguments object (text that is no JSON, raw bytes not named, other arguments that are no
  // object): the command's first argument fails, so nothing runs.
  const Json none[] = {core::call_arguments("not json"),
                       core::call_arguments("[1]", "picture", {1}),
                       core::call_arguments("not json", "picture", {1}),
                       shell::scheme_call_arguments("", jpeg),
                       shell::scheme_call_arguments("bytes=", jpeg),
                       shell::scheme_call_arguments("bytes=picture&args=%5B1%5D", jpeg),
                       shell::scheme_call_arguments("bytes=picture&args=%7Bbroken", jpeg)};
  for (const Json& no : none) {
    EXPECT_FALSE(no.is_object()) << no.dump();
    try {
      picture_of(no);
      ADD_FAILURE() << "read " << no.dump();
    } catch (const core::ArgumentError& e) {
      EXPECT_NE(std::string(e.what()).find("`picture`"), std::string::npos) << e.what();
    }
  }
  // Bytes where text is expected are refused like any other wrong type.
  try {
    core::arg_text(shell::scheme_call_arguments("bytes=key", jpeg), "key", "keychain_get");
    ADD_FAILURE();
  } catch (const core::ArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("invalid type: bytes"), std::string::npos) << e.what();
  }
}

// The main thread of these tests: tasks posted run in order when `run` is called.
struct MainThread {
  std::deque<std::function<void()>> tasks;
  shell::CallReply::Post post() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

TEST(CallReply, OneAnswerReachesTheRouteOnTheMainThread) {
  MainThread main;
  std::vector<shell::Answer> sent;
  auto send = [&](shell::Answer& a) { sent.push_back(a); };
  {
    shell::CallReply reply(main.post(), send);
    reply.json(Json{{"a", 1}});
    reply.error("too late");
    reply.bytes({1});
    EXPECT_TRUE(sent.empty()) << "sent before the main thread ran";
  }
  main.run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, shell::Answer::Kind::json);
  EXPECT_EQ(sent[0].text, R"({"a":1})");

  // A reply let go of unanswered answers the error; one whose bytes could not be written is left
  // to the failure's own answer.
  sent.clear();
  { shell::CallReply unanswered(main.post(), send); }
  {
    shell::CallReply failed(main.post(), send);
    EXPECT_THROW(failed.bytes_filled(3, [](std::uint8_t*) { throw std::runtime_error("codec"); }), std::runtime_error);
    failed.error("codec");
  }
  main.run();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, shell::unanswered_text);
  EXPECT_EQ(sent[1].kind, shell::Answer::Kind::error);
  EXPECT_EQ(sent[1].text, "codec");
}

TEST(CallReply, BytesGoIntoMemoryTheRouteLendsWhenItHasSome) {
  MainThread main;
  std::vector<shell::Answer> sent;
  std::vector<std::uint8_t> slot(8, 0);
  bool free_slot = true;
  auto lend = [&](std::size_t size,
                  const std::function<void(std::uint8_t*)>& fill) -> std::optional<shell::Answer::Lent> {
    if (!free_slot || size > slot.size()) return std::nullopt;
    fill(slot.data());
    free_slot = false;
    return shell::Answer::Lent{7, size, 3};
  };
  shell::CallReply first(
      main.post(), [&](shell::Answer& a) { sent.push_back(a); }, lend);
  first.bytes({1, 2, 3});
  shell::CallReply second(
      main.post(), [&](shell::Answer& a) { sent.push_back(a); }, lend);
  second.bytes_filled(2, [](std::uint8_t* out) { out[0] = out[1] = 9; });
  main.run();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, shell::Answer::Kind::lent);
  EXPECT_EQ(sent[0].lent.id, 7u);
  EXPECT_EQ(sent[0].lent.size, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(slot.begin(), slot.begin() + 3), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(sent[1].kind, shell::Answer::Kind::bytes);
  EXPECT_EQ(sent[1].bytes, (std::vector<std::uint8_t>{9, 9}));
}

class NoBodies final : public app::CommandBodies {
 public:
  Json keychain_get(const std::string&) override { return nullptr; }
  void keychain_set(const std::string&, const std::string&) override {}
  void keychain_delete(const std::string&) override {}
  void set_tray(const app::TrayState&) override {}
  bool capture_allowed(bool) override { return true; }
  void open_capture_settings() override {}
  Json obs_settings() override { return nullptr; }
  Json capture_targets() override { return Json::array(); }
  void answer_frame(const app::FrameRequest&, core::Reply& reply) override { reply.bytes({}); }
  Json capture_target_of(const std::string&, const std::optional<std::string>&,
                         const std::optional<std::string>&) override {
    return nullptr;
  }
  Json capture_instances() override { return Json::array(); }
  void capture_watches(const std::vector<app::WatchedWindow>&) override {}
  Json read_text(const std::vector<std::uint8_t>&) override { return Json::array(); }
};

// The command names the page's code calls: the first argument of a call of invoke (or of the
// function a module calls its commands through) when it is written out; in a module that calls
// one family's commands through `plugin:<family>|${command}`, a bare name is of that family.
std::set<std::string> names_the_page_calls() {
  const std::regex call(R"re(\b(?:invoke|call|send)(?:<[^>()]*>)?\(\s*['"]((?:plugin:[a-z-]+\|)?[a-z_]+)['"])re");
  const std::regex family_call(R"re(`(plugin:[a-z-]+\|)\$\{)re");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_SOURCE_DIR "/ui")) {
    const std::string path = entry.path().string();
    if (path.find("node_modules") != std::string::npos || path.find(".test.") != std::string::npos ||
        path.find(".testdata.") != std::string::npos)
      continue;
    if (entry.path().extension() != ".ts" && entry.path().extension() != ".tsx") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::smatch family;
    const std::string prefix = std::regex_search(source, family, family_call) ? family[1].str() : "";
    for (std::sregex_iterator m(source.begin(), source.end(), call), end; m != end; ++m) {
      const std::string name = (*m)[1];
      names.insert(name.rfind("plugin:", 0) != 0 ? prefix + name : name);
    }
  }
  return names;
}

TEST(CommandTable, EveryNameThePageCallsIsAnsweredAndNoneTwice) {
  shell::Shell shell(shell::Options{});
  NoBodies bodies;
  shell.add_commands(app::commands(bodies));
  std::set<std::string> table;
  for (const auto& command : shell.commands().commands()) {
    EXPECT_TRUE(command.handler) << command.name;
    EXPECT_TRUE(table.insert(command.name).second) << command.name << " twice";
  }
  // A doubled name is refused, never left to hide the other.
  EXPECT_THROW(shell.add_commands(app::commands(bodies)), std::logic_error);

  namespace svc = shell::services;
  std::set<std::string> families;
  for (auto make : {svc::single_instance, svc::deep_link, svc::global_shortcut, svc::store, svc::notification,
                    svc::autostart, svc::updater, svc::opener, svc::process})
    families.insert(std::string(make()->family()));

  const auto called = names_the_page_calls();
  EXPECT_GT(called.size(), 30u) << "the page's calls were not found";
  for (const auto& name : called) {
    if (table.count(name)) continue;
    // A ready-made service's command: its family answers it, when the permission set lets the page.
    const auto bar = name.find('|');
    ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name << " is in no table";
    ASSERT_NE(bar, std::string::npos) << name;
    const std::string family = name.substr(7, bar - 7);
    EXPECT_TRUE(families.count(family)) << name << ": no service of the family " << family;
    EXPECT_TRUE(shell::permitted(family, name.substr(bar + 1))) << name << " is not permitted";
  }
  // Each of the app's commands is called by the page.
  for (const auto& command : app::commands(bodies)) EXPECT_TRUE(called.count(command.name)) << command.name;
}

// A route that writes down what the page hears by it.
struct RecordedRoute final : shell::EventRoute {
  std::string name;
  std::vector<std::string>* heard;
  std::vector<std::function<void(bool)>> waiting;  // the word back on events whose loss matters
  RecordedRoute(std::string n, std::vector<std::string>* h) : name(std::move(n)), heard(h) {}
  void send(const std::string& event, const std::string& payload, const std::string&,
            std::function<void(bool)> handed) override {
    heard->push_back(name + " " + event + " " + payload);
    if (handed) waiting.push_back(std::move(handed));
  }
};

struct EventsRig {
  std::vector<std::string> heard;
  RecordedRoute* scheme = nullptr;
  RecordedRoute* extension = nullptr;
  // As GLib does on the main thread: a task posted from it runs at once.
  shell::Events::Post post = [](const std::function<void()>& task) { task(); };
  shell::Events events{post, [] { return true; }, take(scheme, "script"), take(extension, "extension")};
  core::CommandTable table;

  std::unique_ptr<shell::EventRoute> take(RecordedRoute*& into, const char* name) {
    auto route = std::make_unique<RecordedRoute>(name, &heard);
    into = route.get();
    return route;
  }
  EventsRig() { table.add(events.commands()); }
  // A listen through `route`, whose answer the page hears in the same order as the events.
  void listen(const std::string& event, core::CallRoute route) {
    auto reply =
        std::make_shared<shell::CallReply>(post, [this](shell::Answer& a) { heard.push_back("answer " + a.text); });
    ASSERT_TRUE(core::dispatch(table, "plugin:event|listen", Json{{"event", event}}, reply, route, {}));
  }
};

TEST(Events, WhatWaitedGoesAfterTheAnswerToTheListen) {
  EventsRig rig;
  rig.events.emit("tray-action", "up");
  rig.events.emit("screen-locked", nullptr);
  rig.events.emit("clock", nullptr);  // not of what the user did: nobody hears it
  EXPECT_TRUE(rig.heard.empty());
  rig.listen("tray-action", core::CallRoute::page_extension);
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"answer 1", R"(extension tray-action "up")"}));
  rig.heard.clear();
  rig.listen("screen-locked", core::CallRoute::scheme);
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"answer 2", "script screen-locked null"}));
}

TEST(Events, EachGoesByItsListenersRouteAndALostOneWaitsAgain) {
  EventsRig rig;
  rig.listen("window-focus", core::CallRoute::scheme);
  rig.events.emit("window-focus", true);
  rig.listen("window-focus", core::CallRoute::page_extension);
  rig.events.emit("window-focus", false);
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"answer 1", "script window-focus true", "answer 2",
                                                 "extension window-focus false"}));

  // A press the page's process ended with waits for the page that comes back.
  rig.listen("tray-action", core::CallRoute::page_extension);
  rig.events.emit("tray-action", "up");
  ASSERT_EQ(rig.extension->waiting.size(), 1u);
  EXPECT_EQ(rig.events.confirming(), 1u);
  rig.events.page_process_ended();
  rig.extension->waiting[0](false);
  EXPECT_EQ(rig.events.confirming(), 0u);
  EXPECT_EQ(rig.events.presses_left_behind(), 1u);
  rig.events.page_loaded();
  rig.heard.clear();
  rig.listen("tray-action", core::CallRoute::page_extension);
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"answer 4", R"(extension tray-action "up")"}));
  rig.extension->waiting.back()(true);
  EXPECT_EQ(rig.events.presses_left_behind(), 0u);
}

}  // namespace
