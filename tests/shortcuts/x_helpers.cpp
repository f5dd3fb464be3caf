/*
 * Drives a real X display for the shortcut tests, both through GTK in this process and through
 * separate X connections. Grabs are sent inside without_error, which turns the server's
 * asynchronous errors into a yes or no by way of the shared last_error. Xlib's error handler is
 * process-wide, so those calls must not nest or overlap.
 */
#include "x_helpers.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace velmora::test {

namespace {

int last_error = 0;
int record_error(Display*, XErrorEvent* e) {
  last_error = e->error_code;
  return 0;
}

// Runs `fn` with an error handler of our own, so errors of this client are seen and GDK's
// handler is put back afterwards.
bool without_error(Display* d, const std::function<void()>& fn) {
  // The first sync leaves errors of earlier requests to the old handler. The second one, after fn,
  // waits until the server has handled fn's buffered requests, so their errors arrive while
  // record_error is still installed.
  XSync(d, False);
  last_error = 0;
  auto previous = XSetErrorHandler(record_error);
  fn();
  XSync(d, False);
  XSetErrorHandler(previous);
  return last_error == 0;
}

}  // namespace

bool open_display() {
  static bool open = gtk_init_check(nullptr, nullptr);
  return open;
}

int xdotool(const std::vector<std::string>& args) {
  // The array borrows the strings in args, which outlive the spawn, and posix_spawn needs the
  // closing null pointer.
  std::vector<char*> argv = {const_cast<char*>(VELMORA_XDOTOOL)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, VELMORA_XDOTOOL, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool pump_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // The iteration does not block, so the deadline is still checked when no events come. The
    // short sleep keeps an idle loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

OtherClient::OtherClient() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("no X display");
}

// Closing the connection also makes the server drop the grabs this client holds.
OtherClient::~OtherClient() { XCloseDisplay(display_); }

bool OtherClient::grab(unsigned long keysym, unsigned modifiers) {
  KeyCode kc = XKeysymToKeycode(display_, keysym);
  return without_error(display_, [&] {
    XGrabKey(display_, kc, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
  });
}

bool OtherClient::can_take(unsigned long keysym, unsigned modifiers) {
  KeyCode kc = XKeysymToKeycode(display_, keysym);
  bool ok = true;
  // X matches a grab's modifiers exactly, lock keys included. Control+Alt is 12, so the loop tries
  // 12, 14, 28 and 30.
  for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    // The grab stands left of the && so that it still runs after an earlier variant has failed.
    ok = without_error(display_,
                       [&] {
                         XGrabKey(display_, kc, modifiers | lock, DefaultRootWindow(display_), False, GrabModeAsync,
                                  GrabModeAsync);
                       }) &&
         ok;
    XUngrabKey(display_, kc, modifiers | lock, DefaultRootWindow(display_));
  }
  // Makes the server handle the last ungrab before returning, so another client can take the key
  // at once.
  XSync(display_, False);
  return ok;
}

}  // namespace velmora::test
