/*
 * Checks the text form of hotkeys without a display: accelerator strings go through
 * parse_accelerator and come back through text(), and single key codes go through find_key.
 * Accepted texts must come back in one canonical spelling, and refused ones must throw
 * AcceleratorError with a fitting reason. The key table is then checked for gaps and for two codes
 * on one position.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/services/global_shortcut_keys.hpp"

using namespace velmora::shell::shortcuts;

TEST(Accelerator, ReadsModifiersInAnyOrderAndWritesThemInTheFixedOrder) {
  struct Case {
    const char* text;
    // Modifiers come out as Control, Alt, Shift, Super whatever order they were typed in, so
    // "Alt+Control+KeyK" becomes "Control+Alt+KeyK".
    const char* canonical;
  } cases[] = {
      {"Alt+Equal", "Alt+Equal"},
      {"Alt+Control+KeyK", "Control+Alt+KeyK"},
      {"Super+Shift+Alt+Control+Digit5", "Control+Alt+Shift+Super+Digit5"},
      {"Shift+Super+KeyQ", "Shift+Super+KeyQ"},
      {"F5", "F5"},
      {"Shift+F13", "Shift+F13"},
      {"F24", "F24"},
      {"Alt+Numpad1", "Alt+Numpad1"},
      {"Control+NumpadAdd", "Control+NumpadAdd"},
      {"Alt+Backquote", "Alt+Backquote"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_accelerator(c.text).text(), c.canonical) << c.text;
}

TEST(Accelerator, RefusesTextsItCannotRead) {
  struct Case {
    const char* text;
    // Only a fragment of the message, so the wording around it may change. In "KeyA+Alt" both
    // parts are misplaced, and the expected reason is the one about modifiers.
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"Alt+", "no key"},
      {"Alt++", "not a modifier"},
      {"Meta+KeyA", "not a modifier"},
      {"Ctrl+KeyA", "not a modifier"},
      {"control+KeyA", "not a modifier"},
      {"Alt+Alt+KeyA", "given twice"},
      {"KeyA+Alt", "not a modifier"},
      {"Alt+Foo", "not a key code"},
      {"Alt+keya", "not a key code"},
      {"Alt+F25", "not a key code"},
      {"Alt+AltLeft", "not a key code"},
  };
  for (const auto& c : cases) {
    try {
      parse_accelerator(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const AcceleratorError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

TEST(Accelerator, KnowsEveryKeyAHotkeyMayUse) {
  std::vector<std::string> codes = {
      "Equal",         "Minus",       "BracketLeft", "BracketRight",   "Backslash",       "Semicolon",
      "Quote",         "Comma",       "Period",      "Slash",          "Backquote",       "Space",
      "Enter",         "Tab",         "ArrowUp",     "ArrowDown",      "ArrowLeft",       "ArrowRight",
      "Home",          "End",         "PageUp",      "PageDown",       "Insert",          "Delete",
      "Escape",        "Backspace",   "NumpadAdd",   "NumpadSubtract", "NumpadMultiply",  "NumpadDivide",
      "NumpadDecimal", "NumpadEnter", "NumpadEqual", "NumpadComma",    "NumpadParenLeft", "NumpadParenRight"};
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (int d = 0; d <= 9; ++d)
    codes.push_back("Digit" + std::to_string(d)), codes.push_back("Numpad" + std::to_string(d));
  for (int f = 1; f <= 24; ++f) codes.push_back("F" + std::to_string(f));
  std::set<std::string> positions;
  for (const auto& code : codes) {
    const KeyInfo* key = find_key(code);
    // Must be an ASSERT: the next line dereferences key.
    ASSERT_NE(key, nullptr) << code;
    // insert() gives false in second for a name already in the set, so two codes on one physical
    // key fail here.
    EXPECT_TRUE(positions.insert(key->xkb_name).second) << code << " shares " << key->xkb_name;
  }
  // XKB names give row and column, not the printed letter: AD01 is the first letter key of the
  // upper row, Q on a US layout but A on a French one.
  EXPECT_EQ(find_key("KeyQ")->xkb_name, "AD01");
  EXPECT_EQ(find_key("KeyA")->xkb_name, "AC01");
  EXPECT_EQ(find_key("KeyM")->xkb_name, "AB07");
  EXPECT_EQ(find_key("Digit0")->xkb_name, "AE10");
}
