/* The floor of the press benchmark: the smallest program that sees the hotkey. It grabs Alt+Equal
 * on the root window (as the app does) and, for each press, prints the CLOCK_MONOTONIC time at
 * which the X server handed it over, in seconds. Built by bench_press.py with cc -lX11. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  KeyCode code = XKeysymToKeycode(d, XK_equal);
  unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned i = 0; i < 4; ++i) XGrabKey(d, code, Mod1Mask | locks[i], root, True, GrabModeAsync, GrabModeAsync);
  XSelectInput(d, root, KeyPressMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != KeyPress) continue;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("%.6f\n", ts.tv_sec + ts.tv_nsec / 1e9);
    fflush(stdout);
  }
}
