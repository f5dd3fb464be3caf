// Window main: a GTK window whose page fills it, title-bar area included, with the window
// buttons drawn over the page's top-left corner.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora::shell {

class Shell;

struct WindowParts {
  GtkWindow* window;
  WebKitWebView* view;
};

WindowParts build_main_window(Shell& shell, GtkApplication* app, WebKitWebContext* context);

// Lets WebKitWebDriver drive window main (development builds started with --automation).
void enable_automation(Shell& shell, WebKitWebContext* context);

void toggle_maximize(GtkWindow* window);

// Hiding a window lets the window manager place it afresh when it is shown again; these keep the
// place it had and ask for it again, so a window hidden and shown stays where the user put it.
void hide_keeping_place(GtkWindow* window);
void show_at_kept_place(GtkWindow* window);

}  // namespace velmora::shell
