// The shell's root: start-up and the handlers it gives the window shell.
#pragma once

namespace velmora::app {

// Registers the services and handlers, builds the application context on the context thread,
// builds the application and runs the event loop. Ends the process with the exit code.
[[noreturn]] void run(int argc, char** argv);

}  // namespace velmora::app
