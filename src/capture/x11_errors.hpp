// X errors of the capture's own connections. They arrive through one process-wide handler,
// which notes the first error of each connection trapped here; errors of other connections
// (GDK's) go on to the handler that was there before.
#pragma once

#include <X11/Xlib.h>

namespace velmora::capture::x11 {

// Installs the handler (once per process) and makes Xlib safe for threads.
void install_error_handler();
// Starts and stops noting the errors of one connection. Stop before closing it: a connection
// opened meanwhile may get the same address.
void trap_errors(Display* display);
void stop_trapping(Display* display);
// The first error noted for the connection since the last call (0: none); the caller makes the
// round trip that lets it arrive.
int take_trapped_error(Display* display);

}  // namespace velmora::capture::x11
