/*
 * Passes the command line to the launcher, whose result becomes the exit status.
 */
#include "launcher/launcher.hpp"

int main(int argc, char** argv) { return velmora::launcher::start(argc, argv); }
