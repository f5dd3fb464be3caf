// Helpers of the shortcut tests on a real X display: xdotool presses, the GTK main loop, and a
// second X client that holds or tries combinations.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

// Opens GTK on $DISPLAY once; false when there is no X display.
bool open_display();

// Runs xdotool with the arguments; answers its exit status.
int xdotool(const std::vector<std::string>& args);

// Runs the main loop until `done` holds or 10 s have passed; answers `done()`.
bool pump_until(const std::function<bool()>& done);

// Another X client on the same display.
class OtherClient {
 public:
  OtherClient();
  ~OtherClient();
  // Grabs the key (by keysym) with the modifiers; answers whether the server allowed it.
  bool grab(unsigned long keysym, unsigned modifiers);
  // Whether every Num Lock / Caps Lock variant of the combination can be grabbed (and lets go).
  bool can_take(unsigned long keysym, unsigned modifiers);

 private:
  Display* display_;
};

}  // namespace velmora::test
