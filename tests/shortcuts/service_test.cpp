// The global-shortcut service as the page calls it, through the shell's call routing.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "shell/services/services.hpp"
#include "shell/shell.hpp"
#include "x_helpers.hpp"

using namespace velmora;
using core::Json;

namespace {

// Keeps the last answer in one Json, whichever way it came, so a test checks success and refusal
// with the same comparison.
class RecordingReply : public core::Reply {
 public:
  // The starting text differs from null, so a command that never replies can't pass for one that
  // answered null.
  Json answer = "no answer";
  void json(Json v) override { answer = std::move(v); }
  void bytes(std::vector<std::uint8_t>) override { answer = "bytes"; }
  void error(std::string text) override { answer = "error: " + text; }
};

class ShortcutService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_TRUE(test::open_display()) << "needs an X display (run inside tests/headless)";
    shell_.add_service(shell::services::global_shortcut());
  }
  void TearDown() override { call("unregister_all", Json::object()); }

  // The answer is read as soon as dispatch_call returns, so this suits commands that reply before
  // then. A later reply would show up as "no answer".
  Json call(const std::string& command, Json args) {
    auto reply = std::make_shared<RecordingReply>();
    shell_.dispatch_call("plugin:global-shortcut|" + command, std::move(args), reply);
    return reply->answer;
  }
  Json registered(const std::string& s) { return call("is_registered", {{"shortcut", s}}); }

  shell::Shell shell_{shell::Options{}};
};

}  // namespace

TEST_F(ShortcutService, RegistersQueriesAndUnregisters) {
  // Registered as Alt+Control and found under both orders below, so modifier order does not count,
  // while Control+KeyK without Alt is a different shortcut.
  EXPECT_EQ(call("register", {{"shortcuts", {"Alt+Control+KeyK"}}, {"handler", 7}}), nullptr);
  EXPECT_EQ(registered("Control+Alt+KeyK"), true);
  EXPECT_EQ(registered("Alt+Control+KeyK"), true);
  EXPECT_EQ(registered("Control+KeyK"), false);
  EXPECT_EQ(call("register", {{"shortcuts", {"Control+Alt+KeyK"}}, {"handler", 8}}),
            "error: Control+Alt+KeyK is already registered.");

  EXPECT_EQ(call("register", {{"shortcuts", {"Alt+Equal", "F5"}}, {"handler", 9}}), nullptr);
  EXPECT_EQ(call("unregister", {{"shortcuts", {"Alt+Equal"}}}), nullptr);
  EXPECT_EQ(registered("Alt+Equal"), false);
  EXPECT_EQ(registered("F5"), true);
  EXPECT_EQ(call("unregister_all", Json::object()), nullptr);
  EXPECT_EQ(registered("F5"), false);
  EXPECT_EQ(registered("Control+Alt+KeyK"), false);
  // A second connection asks the X server itself, which shows that the keys were really let go and
  // not just dropped from the service's own list.
  test::OtherClient other;
  EXPECT_TRUE(other.can_take(XK_k, ControlMask | Mod1Mask));
  EXPECT_TRUE(other.can_take(XK_F5, 0));
}

TEST_F(ShortcutService, AHeldCombinationFailsTheWholeCall) {
  test::OtherClient other;
  ASSERT_TRUE(other.grab(XK_j, ControlMask | Mod1Mask));
  // The free KeyL stands before the held KeyJ, so a service that works through the list in order
  // must give KeyL back when KeyJ fails.
  EXPECT_EQ(call("register", {{"shortcuts", {"Control+Alt+KeyL", "Control+Alt+KeyJ"}}, {"handler", 1}}),
            "error: Another app is using Control+Alt+KeyJ.");
  EXPECT_EQ(registered("Control+Alt+KeyL"), false);
  test::OtherClient third;
  EXPECT_TRUE(third.can_take(XK_l, ControlMask | Mod1Mask));
}

TEST_F(ShortcutService, RefusesArgumentsItCannotRead) {
  const std::string cmd = "invalid args `shortcuts` for command `plugin:global-shortcut|register`: ";
  // Each case pairs one set of arguments with the text expected after "error: ".
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"shortcuts", {"Alt+Foo"}}, {"handler", 1}},
       cmd + R"("Alt+Foo" is not a shortcut: "Foo" is not a key code a shortcut can use)"},
      {{{"shortcuts", {"Meta+KeyA"}}, {"handler", 1}},
       cmd + R"("Meta+KeyA" is not a shortcut: "Meta" is not a modifier (Control, Alt, Shift or Super))"},
      {{{"shortcuts", {""}}, {"handler", 1}}, cmd + "\"\" is not a shortcut: the shortcut is empty"},
      {{{"shortcuts", "Alt+KeyA"}, {"handler", 1}}, cmd + "invalid type: string \"Alt+KeyA\", expected a sequence"},
      {{{"shortcuts", {3}}, {"handler", 1}}, cmd + "invalid type: integer `3`, expected a string"},
      {{{"shortcuts", {"Alt+KeyA"}}},
       "invalid args `handler` for command `plugin:global-shortcut|register`: command "
       "plugin:global-shortcut|register missing required key handler"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("register", c.args), "error: " + c.error) << c.args;
  // Alt+KeyA was readable in the case without a handler, so this shows that the refused call left
  // nothing registered.
  EXPECT_EQ(registered("Alt+KeyA"), false);
  // A query with an unreadable shortcut is an error that names its own argument and command, not a
  // plain false.
  EXPECT_EQ(call("is_registered", {{"shortcut", "Hyper+KeyA"}}),
            "error: invalid args `shortcut` for command `plugin:global-shortcut|is_registered`: \"Hyper+KeyA\" is not "
            "a shortcut: \"Hyper\" is not a modifier (Control, Alt, Shift or Super)");
}
