// The app module's one entry point, which the launcher calls once it has loaded the module.
#include "app/run.hpp"

// `start` is a velmora::launch::Start; `lock_fd` the descriptor of the lock on the data folder that
// the launcher took for the app (-1: none could be had).
extern "C" __attribute__((visibility("default"))) int velmora_app_main(int argc, char** argv, int start, int lock_fd) {
  velmora::app::run(argc, argv, static_cast<velmora::launch::Start>(start), lock_fd);
}
