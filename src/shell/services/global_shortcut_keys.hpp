// Accelerator texts of global shortcuts: modifiers `Control`, `Alt`, `Shift`, `Super` and one
// key code (a web KeyboardEvent.code such as "KeyA", "Digit1", "F5", "ArrowUp") joined by "+".
// Pure: no display needed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::shell::shortcuts {

// A key code and how an X server may know it: the XKB name of its physical position (which is
// what a web key code means, whatever the layout) and the keysym it has on a US layout.
struct KeyInfo {
  std::string code;
  std::string xkb_name;
  unsigned long keysym;
};

// The key code's entry, or null for a code that is not supported.
const KeyInfo* find_key(std::string_view code);

struct Accelerator {
  bool control = false, alt = false, shift = false, super = false;
  const KeyInfo* key = nullptr;
  // The text with the modifiers in the order Control, Alt, Shift, Super.
  std::string text() const;
};

// Why an accelerator text cannot be read.
struct AcceleratorError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Reads an accelerator; the modifiers may come in any order, each at most once. Throws
// AcceleratorError.
Accelerator parse_accelerator(std::string_view text);

}  // namespace velmora::shell::shortcuts
