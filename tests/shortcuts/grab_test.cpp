// Key grabs on the test session's X display, pressed with xdotool.
#include <gtest/gtest.h>

// After gtest: X11 defines None, a name gtest uses.
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <memory>

#include "shell/services/global_shortcut_x11.hpp"
#include "x_helpers.hpp"

using namespace velmora;
using shell::shortcuts::KeyGrabber;
using shell::shortcuts::parse_accelerator;

namespace {

class Grabs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::open_display()) << "needs an X display (run inside tests/headless)";
    grabber = std::make_unique<KeyGrabber>(gdk_display_get_default(), [this](const std::string& s, bool pressed) {
      seen.push_back(s + (pressed ? " Pressed" : " Released"));
    });
  }

  // Presses the keys with xdotool and answers what the grabber reported, waiting for `count`
  // reports.
  std::vector<std::string> press(const std::vector<std::string>& xdotool_args, std::size_t count) {
    seen.clear();
    EXPECT_EQ(test::xdotool(xdotool_args), 0);
    test::pump_until([&] { return seen.size() >= count; });
    return seen;
  }

  std::vector<std::string> seen;
  std::unique_ptr<KeyGrabber> grabber;
};

using Reports = std::vector<std::string>;

}  // namespace

TEST_F(Grabs, ReportsPressAndReleaseOfEachRegisteredCombination) {
  for (const char* s : {"Control+Alt+KeyK", "Alt+Equal", "Super+KeyK", "F5", "Control+Shift+ArrowUp"})
    grabber->grab(parse_accelerator(s));
  EXPECT_EQ(press({"key", "ctrl+alt+k"}, 2), (Reports{"Control+Alt+KeyK Pressed", "Control+Alt+KeyK Released"}));
  EXPECT_EQ(press({"key", "alt+equal"}, 2), (Reports{"Alt+Equal Pressed", "Alt+Equal Released"}));
  EXPECT_EQ(press({"key", "super+k"}, 2), (Reports{"Super+KeyK Pressed", "Super+KeyK Released"}));
  EXPECT_EQ(press({"key", "F5"}, 2), (Reports{"F5 Pressed", "F5 Released"}));
  EXPECT_EQ(press({"key", "ctrl+shift+Up"}, 2),
            (Reports{"Control+Shift+ArrowUp Pressed", "Control+Shift+ArrowUp Released"}));
}

TEST_F(Grabs, IgnoresOtherModifiersButNotNumLockOrCapsLock) {
  grabber->grab(parse_accelerator("Control+Alt+KeyK"));
  // Near misses first; the last press is caught, so anything caught before would show too.
  EXPECT_EQ(press({"key", "ctrl+k", "alt+k", "k", "ctrl+alt+shift+k", "ctrl+alt+j", "ctrl+alt+k"}, 2),
            (Reports{"Control+Alt+KeyK Pressed", "Control+Alt+KeyK Released"}));
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    EXPECT_EQ(press({"key", lock, "ctrl+alt+k", "key", lock}, 2),
              (Reports{"Control+Alt+KeyK Pressed", "Control+Alt+KeyK Released"}))
        << lock;
  }
}

TEST_F(Grabs, ReportsAHeldKeyOnceUntilItIsReleased) {
  grabber->grab(parse_accelerator("Control+Alt+KeyK"));
  // Held long enough for the server to repeat it.
  EXPECT_EQ(press({"keydown", "ctrl+alt+k", "sleep", "1.5", "keyup", "k", "keyup", "ctrl+alt", "key", "ctrl+alt+k"}, 4),
            (Reports{"Control+Alt+KeyK Pressed", "Control+Alt+KeyK Released", "Control+Alt+KeyK Pressed",
                     "Control+Alt+KeyK Released"}));
}

TEST_F(Grabs, ACombinationAnotherClientHoldsIsAnErrorAndIsNotHalfTaken) {
  test::OtherClient other;
  ASSERT_TRUE(other.grab(XK_j, ControlMask | Mod1Mask));
  try {
    grabber->grab(parse_accelerator("Control+Alt+KeyJ"));
    FAIL() << "the held combination was taken";
  } catch (const shell::shortcuts::GrabError& e) {
    EXPECT_STREQ(e.what(), "Another app is using Control+Alt+KeyJ.");
  }
  test::OtherClient third;
  // Our grabs of the lock variants were let go again: only the other client's base grab stays.
  EXPECT_TRUE(third.grab(XK_j, ControlMask | Mod1Mask | Mod2Mask));
  EXPECT_TRUE(third.grab(XK_j, ControlMask | Mod1Mask | LockMask));
}

TEST_F(Grabs, LetsGoOfEveryVariant) {
  grabber->grab(parse_accelerator("Control+Alt+KeyK"));
  grabber->grab(parse_accelerator("Alt+Equal"));
  test::OtherClient other;
  EXPECT_FALSE(other.can_take(XK_k, ControlMask | Mod1Mask));
  grabber->ungrab("Control+Alt+KeyK");
  EXPECT_TRUE(other.can_take(XK_k, ControlMask | Mod1Mask));
  EXPECT_FALSE(other.can_take(XK_equal, Mod1Mask));
  grabber->ungrab_all();
  EXPECT_TRUE(other.can_take(XK_equal, Mod1Mask));
  grabber.reset();
}

TEST_F(Grabs, FindsKeysByTheirPositionOnTheKeyboard) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  auto code = [&](const char* c) { return grabber->keycode_for(*shell::shortcuts::find_key(c)); };
  // On the US layout of the test display, position and keysym agree.
  EXPECT_EQ(code("KeyA"), XKeysymToKeycode(d, XK_a));
  EXPECT_EQ(code("Digit1"), XKeysymToKeycode(d, XK_1));
  EXPECT_EQ(code("Backquote"), XKeysymToKeycode(d, XK_grave));
  // F13 has no F13 keysym here (its key gives XF86Tools), but the key is there.
  EXPECT_EQ(XKeysymToKeycode(d, XK_F13), 0);
  EXPECT_NE(code("F13"), 0u);
  for (const char* c : {"Numpad0", "NumpadEnter", "NumpadEqual", "NumpadComma", "NumpadParenLeft", "F24", "Backslash",
                        "Insert", "ArrowRight"})
    EXPECT_NE(code(c), 0u) << c;
}
