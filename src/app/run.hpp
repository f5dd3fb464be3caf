// The shell's root: start-up and the handlers it gives the window shell.
#pragma once

#include "core/launch.hpp"

namespace velmora::app {

// Registers the services and handlers, builds the application context on the context thread,
// builds the application and runs the event loop, as the single instance or (`start`) as one of its
// own, holding the data folder by the lock of descriptor `lock_fd`. Ends the process with the exit
// code.
[[noreturn]] void run(int argc, char** argv, launch::Start start, int lock_fd);

}  // namespace velmora::app
