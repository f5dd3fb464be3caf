// The app module's one entry point, which the launcher calls once it has loaded the module.
#include "app/run.hpp"

extern "C" __attribute__((visibility("default"))) int velmora_app_main(int argc, char** argv) {
  velmora::app::run(argc, argv);
}
