// System-wide key grabs on an X11 display: XGrabKey on the root window (also with Num Lock and
// Caps Lock on), X errors trapped, key events read by a GDK filter on the root window. Main
// thread only.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/handles.hpp"
#include "shell/services/global_shortcut_keys.hpp"

namespace velmora::shell::shortcuts {

// A combination that cannot be taken; the text can be shown to the user.
struct GrabError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class KeyGrabber {
 public:
  // Called with the accelerator's text for each press (pressed) and release (not pressed).
  using Handler = std::function<void(const std::string& shortcut, bool pressed)>;

  // `display` must be an X11 display.
  KeyGrabber(GdkDisplay* display, Handler handler);
  ~KeyGrabber();
  KeyGrabber(const KeyGrabber&) = delete;
  KeyGrabber& operator=(const KeyGrabber&) = delete;

  // Takes the combination. Throws GrabError when another client holds it or no key of this
  // keyboard has the key code.
  void grab(const Accelerator& accelerator);
  void ungrab(const std::string& shortcut);
  void ungrab_all();
  // Lets the X server give every grabbed key to the program in front again, while a press it
  // handed over before still reaches the handler; no grab is taken again.
  void let_go();

  // The X key code that stands for the key code on this keyboard, 0 when there is none.
  unsigned keycode_for(const KeyInfo& key) const;

 private:
  struct Grab {
    std::string shortcut;
    unsigned keycode;
    unsigned modifiers;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  GdkFilterReturn on_event(void* xevent);
  std::vector<unsigned> lock_variants() const;
  void release(const Grab& grab);

  core::GObjectPtr<GdkDisplay> display_;
  GdkWindow* root_;
  Handler handler_;
  std::vector<Grab> grabs_;
  std::map<unsigned, std::string> down_;  // X key code -> the shortcut it is holding down
  bool let_go_ = false;                   // the app quits: no key is taken from other programs
};

}  // namespace velmora::shell::shortcuts
