// The page's tooltips after a click. WebKit shows the title of the element under the pointer as the
// view's own tooltip, and learns of it only as the pointer moves. A click that puts something else
// under a still pointer (a pick in a list that gives way to a form) leaves WebKit with the title of
// an element that is gone; and WebKit's answer to the move just before the click can come after the
// click, once GTK has hidden tooltips for it, so GTK then shows that stale tooltip over what took the
// element's place (as an empty black box on some desktops). So after a click the view shows no
// tooltip until the pointer moves, as GTK does for its own widgets; WebKit, which follows the
// pointer, then says again what the tooltip is.
#pragma once

#include <gtk/gtk.h>

namespace velmora::shell {

void hide_tooltips_until_the_pointer_moves(GtkWidget* view);

}  // namespace velmora::shell
