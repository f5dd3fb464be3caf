// The app module's one entry point, which the launcher calls once it has loaded the module.
#include "app/run.hpp"

// `start` is a velmora::launch::Start.
extern "C" __attribute__((visibility("default"))) int velmora_app_main(int argc, char** argv, int start) {
  velmora::app::run(argc, argv, static_cast<velmora::launch::Start>(start));
}
