/*
 * Takes key combinations from the X server and turns raw key events into handler calls. grab finds
 * the key code, asks the server for it once per lock state and records it in grabs_. on_event
 * matches presses against grabs_ and notes the held key in down_, which later tells it which
 * shortcut a release belongs to. let_go gives the keys back on the server but keeps both records,
 * so events already on their way are still reported.
 */
#include "shell/services/global_shortcut_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>

namespace velmora::shell::shortcuts {

namespace {

// The bits on_event compares. With Num Lock on Mod2, Control+KeyA arrives as ControlMask |
// Mod2Mask and is cut down to ControlMask, which equals the stored modifiers.
constexpr unsigned modifier_mask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

// Each bit used here must also be in modifier_mask, or on_event would never match the grab.
unsigned modifiers_of(const Accelerator& a) {
  return (a.control ? ControlMask : 0u) | (a.alt ? Mod1Mask : 0u) | (a.shift ? ShiftMask : 0u) |
         (a.super ? Mod4Mask : 0u);
}

Display* xdisplay(GdkDisplay* d) { return GDK_DISPLAY_XDISPLAY(d); }

void free_keyboard(XkbDescPtr keyboard) { XkbFreeKeyboard(keyboard, 0, True); }
using KeyboardPtr = core::Owned<XkbDescRec, free_keyboard>;

}  // namespace

KeyGrabber::KeyGrabber(GdkDisplay* display, Handler handler)
    : display_(core::take_ref(display)),
      root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
      handler_(std::move(handler)) {
  // A held key repeats as presses alone, without releases in between.
  XkbSetDetectableAutoRepeat(xdisplay(display), True, nullptr);
  // The filter keeps a bare pointer to this object, so the destructor has to remove it.
  gdk_window_add_filter(root_, &KeyGrabber::filter, this);
}

KeyGrabber::~KeyGrabber() {
  ungrab_all();
  gdk_window_remove_filter(root_, &KeyGrabber::filter, this);
}

// Looks for the key by its position name and falls back to its keysym when the names are
// unavailable or none fits.
unsigned KeyGrabber::keycode_for(const KeyInfo& key) const {
  Display* d = xdisplay(display_.get());
  // The physical position first: that is what a web key code names, whatever the layout.
  if (const KeyboardPtr owner{XkbGetMap(d, 0, XkbUseCoreKbd)}) {
    XkbDescPtr xkb = owner.get();
    // XkbGetMap was asked for no map parts, so names and aliases are fetched into the description
    // here.
    if (XkbGetNames(d, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names && xkb->names->keys) {
      std::string wanted = key.xkb_name;
      // XKB names are four-byte fields with no terminator when full: "AD01" fills the field, "TAB"
      // is followed by a zero byte.
      auto name_is = [](const char* name, const std::string& w) {
        return std::strncmp(name, w.c_str(), XkbKeyNameLength) == 0 &&
               (w.size() >= XkbKeyNameLength || name[w.size()] == '\0');
      };
      // The keyboard may list the wanted name as an alias; the key codes below carry real names,
      // so it is swapped first.
      for (int i = 0; i < xkb->names->num_key_aliases; ++i)
        if (name_is(xkb->names->key_aliases[i].alias, wanted))
          wanted.assign(xkb->names->key_aliases[i].real, strnlen(xkb->names->key_aliases[i].real, XkbKeyNameLength));
      for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        if (name_is(xkb->names->keys[kc].name, wanted)) return static_cast<unsigned>(kc);
    }
  }
  return XKeysymToKeycode(d, key.keysym);
}

// The server matches a grab's modifiers exactly, so a grab without the lock bits would not fire
// while Caps Lock or Num Lock is on. Hence the four combinations of the two.
std::vector<unsigned> KeyGrabber::lock_variants() const {
  unsigned num_lock = XkbKeysymToModifiers(xdisplay(display_.get()), XK_Num_Lock);
  if (num_lock == 0) num_lock = Mod2Mask;
  return {0u, LockMask, num_lock, LockMask | num_lock};
}

void KeyGrabber::grab(const Accelerator& accelerator) {
  std::string shortcut = accelerator.text();
  unsigned keycode = accelerator.key ? keycode_for(*accelerator.key) : 0;
  if (keycode == 0)
    throw GrabError("This keyboard has no " + std::string(accelerator.key ? accelerator.key->code : "") + " key.");
  Grab g{shortcut, keycode, modifiers_of(accelerator)};
  // After let_go the combination is recorded but not requested from the server.
  if (let_go_) {
    grabs_.push_back(std::move(g));
    return;
  }
  Display* d = xdisplay(display_.get());
  Window root = GDK_WINDOW_XID(root_);
  // XGrabKey has no reply; a refusal arrives later as an X error. Popping the trap waits for the
  // server and returns the error.
  gdk_x11_display_error_trap_push(display_.get());
  for (unsigned lock : lock_variants())
    XGrabKey(d, static_cast<int>(keycode), g.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(display_.get());
  if (error != 0) {
    // Some lock variants may have been granted before another was refused, so all of them are
    // given back.
    release(g);
    if (error == BadAccess) throw GrabError("Another app is using " + shortcut + ".");
    throw GrabError(shortcut + " could not be registered (X error " + std::to_string(error) + ").");
  }
  grabs_.push_back(std::move(g));
}

void KeyGrabber::release(const Grab& g) {
  Display* d = xdisplay(display_.get());
  gdk_x11_display_error_trap_push(display_.get());
  for (unsigned lock : lock_variants())
    XUngrabKey(d, static_cast<int>(g.keycode), g.modifiers | lock, GDK_WINDOW_XID(root_));
  gdk_x11_display_error_trap_pop_ignored(display_.get());
  // A round trip: once this returns the server has let go, and another client can take it at once.
  gdk_display_sync(display_.get());
  // A key still held for this shortcut is forgotten, so its later release is not reported.
  for (auto it = down_.begin(); it != down_.end();) it = it->second == g.shortcut ? down_.erase(it) : std::next(it);
}

// Expects the text in the form Accelerator::text() gives; an unknown one is ignored.
void KeyGrabber::ungrab(const std::string& shortcut) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shortcut == shortcut; });
  if (it == grabs_.end()) return;
  // release reads the element by reference, so it has to come before the erase.
  release(*it);
  grabs_.erase(it);
}

void KeyGrabber::ungrab_all() {
  for (const auto& g : grabs_) release(g);
  grabs_.clear();
}

void KeyGrabber::let_go() {
  let_go_ = true;
  Display* d = xdisplay(display_.get());
  gdk_x11_display_error_trap_push(display_.get());
  for (const auto& g : grabs_)
    for (unsigned lock : lock_variants())
      XUngrabKey(d, static_cast<int>(g.keycode), g.modifiers | lock, GDK_WINDOW_XID(root_));
  gdk_x11_display_error_trap_pop_ignored(display_.get());
  // Every press the server sent before it let go is read by now, and matched as it was grabbed.
  gdk_display_sync(display_.get());
}

GdkFilterReturn KeyGrabber::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<KeyGrabber*>(self)->on_event(xevent);
}

GdkFilterReturn KeyGrabber::on_event(void* raw) {
  auto* event = static_cast<XEvent*>(raw);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  if (event->type == KeyRelease) {
    // Releases are matched by key code alone, because the user may lift Control before the letter
    // and the modifiers would no longer fit.
    auto it = down_.find(key.keycode);
    if (it == down_.end()) return GDK_FILTER_CONTINUE;
    // Moved out and erased before the call, since the handler may ungrab and so change down_.
    std::string shortcut = std::move(it->second);
    down_.erase(it);
    handler_(shortcut, false);
    return GDK_FILTER_REMOVE;
  }
  for (const auto& g : grabs_) {
    if (g.keycode != key.keycode || (key.state & modifier_mask) != g.modifiers) continue;
    if (down_.count(key.keycode)) return GDK_FILTER_REMOVE;  // the key repeating while held
    down_[key.keycode] = g.shortcut;
    std::string shortcut = g.shortcut;  // the handler may change the grabs
    handler_(shortcut, true);
    // Returning at once matters: the handler may have changed grabs_, which would leave the loop's
    // iterator and g dangling.
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace velmora::shell::shortcuts
