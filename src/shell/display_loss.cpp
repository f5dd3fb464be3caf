#include "shell/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "shell/shell.hpp"

namespace velmora::shell {

namespace {

Shell* g_shell = nullptr;
Display* g_main_display = nullptr;
std::atomic<bool> g_lost{false};

// Ends the process after the bound, whatever the quit is doing by then.
void end_after_bound() {
  std::this_thread::sleep_for(display_lost_bound);
  std::fflush(nullptr);
  _exit(1);
}

// Xlib's handler for a connection that broke (any thread). For the main connection its exit
// handler below takes over once this returns. Another connection (a worker's, to the same
// server) waits here, never returning to Xlib (which would end the process), while the main
// connection goes the same way and quits; should the main connection be fine after all, the
// process ends after the bound as it would have at once.
int on_io_error(Display* display) {
  if (display != g_main_display) end_after_bound();
  return 0;
}

// Called by Xlib instead of ending the process, on the main thread inside a GDK call. From here
// on every call on the connection returns at once; the main loop goes on and runs the quit.
void on_main_display_lost(Display*, void*) {
  if (g_lost.exchange(true)) return;
  std::fprintf(stderr, "Velmora lost its X display, so it quits, saving what it has not saved.\n");
  std::fflush(stderr);
  // The page's process may well go with the display (it draws through it): what the page handed
  // the shell without saving is saved now, before anything else can end the process.
  g_shell->services_before_exit();
  g_shell->request_exit(std::nullopt);
  std::thread(end_after_bound).detach();
}

}  // namespace

void quit_when_display_lost(Shell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  g_shell = &shell;
  g_main_display = GDK_DISPLAY_XDISPLAY(display);
  XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(g_main_display, on_main_display_lost, nullptr);
}

}  // namespace velmora::shell
