/*
 * Turns accelerator texts into modifier flags plus a key entry, and back. The entries live in one
 * table, built on first use and unchanged afterwards, so the pointer from find_key that an
 * Accelerator carries stays valid. parse_accelerator cuts the text at each "+" and looks the last
 * part up in that table. text() writes a fixed order, so "Super+Control+KeyA" and
 * "Control+Super+KeyA" both come out as "Control+Super+KeyA" and can be compared as strings.
 */
#include "shell/services/global_shortcut_keys.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

namespace velmora::shell::shortcuts {

namespace {

// Position names in the lettered rows count with two digits: 1 gives "01", 10 gives "10".
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::vector<KeyInfo> make_table() {
  std::vector<KeyInfo> keys;
  // Letters by their position on the three letter rows, digits on the number row.
  const std::pair<const char*, const char*> rows[] = {{"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
  // W is at index 1 of "QWERTYUIOP", so it becomes "KeyW", "AD02" and XK_a + 22, which is XK_w.
  // The sum works because the Latin letter keysyms are consecutive.
  for (auto [row, letters] : rows)
    for (int i = 0; letters[i]; ++i)
      keys.push_back({std::string("Key") + letters[i], row + two_digits(i + 1),
                      static_cast<unsigned long>(XK_a + (letters[i] - 'A'))});
  // The 0 key stands to the right of 9, so it takes position 10 ("AE10") while its keysym stays
  // XK_0.
  for (int d = 0; d <= 9; ++d)
    keys.push_back(
        {"Digit" + std::to_string(d), "AE" + two_digits(d == 0 ? 10 : d), static_cast<unsigned long>(XK_0 + d)});
  for (int f = 1; f <= 24; ++f)
    keys.push_back({"F" + std::to_string(f), "FK" + two_digits(f), static_cast<unsigned long>(XK_F1 + f - 1)});
  // Keypad names carry a single digit ("KP7"), so two_digits must not be used here.
  for (int n = 0; n <= 9; ++n)
    keys.push_back({"Numpad" + std::to_string(n), "KP" + std::to_string(n), static_cast<unsigned long>(XK_KP_0 + n)});
  const KeyInfo named[] = {
      {"Equal", "AE12", XK_equal},
      {"Minus", "AE11", XK_minus},
      {"BracketLeft", "AD11", XK_bracketleft},
      {"BracketRight", "AD12", XK_bracketright},
      {"Backslash", "BKSL", XK_backslash},
      {"Semicolon", "AC10", XK_semicolon},
      {"Quote", "AC11", XK_apostrophe},
      {"Comma", "AB08", XK_comma},
      {"Period", "AB09", XK_period},
      {"Slash", "AB10", XK_slash},
      {"Backquote", "TLDE", XK_grave},
      {"Space", "SPCE", XK_space},
      {"Enter", "RTRN", XK_Return},
      {"Tab", "TAB", XK_Tab},
      {"Escape", "ESC", XK_Escape},
      {"Backspace", "BKSP", XK_BackSpace},
      {"ArrowUp", "UP", XK_Up},
      {"ArrowDown", "DOWN", XK_Down},
      {"ArrowLeft", "LEFT", XK_Left},
      {"ArrowRight", "RGHT", XK_Right},
      {"Home", "HOME", XK_Home},
      {"End", "END", XK_End},
      {"PageUp", "PGUP", XK_Page_Up},
      {"PageDown", "PGDN", XK_Page_Down},
      {"Insert", "INS", XK_Insert},
      {"Delete", "DELE", XK_Delete},
      {"NumpadAdd", "KPAD", XK_KP_Add},
      {"NumpadSubtract", "KPSU", XK_KP_Subtract},
      {"NumpadMultiply", "KPMU", XK_KP_Multiply},
      {"NumpadDivide", "KPDV", XK_KP_Divide},
      {"NumpadDecimal", "KPDL", XK_KP_Decimal},
      {"NumpadEnter", "KPEN", XK_KP_Enter},
      {"NumpadEqual", "KPEQ", XK_KP_Equal},
      {"NumpadComma", "I129", XK_KP_Separator},
      // Only by position: their keysyms are the main row's shifted 9 and 0.
      {"NumpadParenLeft", "I187", NoSymbol},
      {"NumpadParenRight", "I188", NoSymbol},
  };
  keys.insert(keys.end(), std::begin(named), std::end(named));
  return keys;
}

const std::vector<KeyInfo>& table() {
  static const std::vector<KeyInfo> keys = make_table();
  return keys;
}

}  // namespace

// Compares the whole code with its case, so "keya" finds nothing.
const KeyInfo* find_key(std::string_view code) {
  for (const auto& k : table())
    if (k.code == code) return &k;
  return nullptr;
}

// Without a key the text ends in "+", such as "Control+", which parse_accelerator refuses.
std::string Accelerator::text() const {
  std::string out;
  if (control) out += "Control+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (super) out += "Super+";
  return out + std::string(key ? key->code : "");
}

Accelerator parse_accelerator(std::string_view text) {
  if (text.empty()) throw AcceleratorError("the shortcut is empty");
  Accelerator a;
  // Each pass removes one modifier and its "+"; the part with no "+" after it is the key and ends
  // the loop.
  for (;;) {
    auto plus = text.find('+');
    std::string_view part = text.substr(0, plus);
    if (plus == std::string_view::npos) {
      // Reached by a text such as "Control+", where nothing is left after the last "+".
      if (part.empty()) throw AcceleratorError("the shortcut has no key");
      a.key = find_key(part);
      if (!a.key) throw AcceleratorError("\"" + std::string(part) + "\" is not a key code a shortcut can use");
      return a;
    }
    bool* flag = part == "Control" ? &a.control
                 : part == "Alt"   ? &a.alt
                 : part == "Shift" ? &a.shift
                 : part == "Super" ? &a.super
                                   : nullptr;
    // Also catches an empty part, as in "+KeyA", and a second key, as in "KeyA+KeyB".
    if (!flag) throw AcceleratorError("\"" + std::string(part) + "\" is not a modifier (Control, Alt, Shift or Super)");
    if (*flag) throw AcceleratorError("the modifier " + std::string(part) + " is given twice");
    *flag = true;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace velmora::shell::shortcuts
