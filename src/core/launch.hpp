// What the launcher and the app agree on when a start of velmora meets another instance: how the
// launcher hands the app its start, the answer a quitting instance gives a launch, and how velmora
// starts itself again.
#pragma once

#include <string>
#include <vector>

namespace velmora::launch {

// How the app module is to start.
enum class Start : int {
  listening = 0,  // the single instance: it takes the later launches
  last_try = 1,   // the same, in a start that came back once after meeting another instance
  alone = 2,      // an ordinary instance that takes no later launches
  restored = 3,   // the single instance, started again after an abort: its page comes back as after a crash
};

// The status with which a running instance answers a launch while it quits: that launch waits for
// it to end and starts in its place.
inline constexpr int instance_leaving = 75;

// The environment variable through which velmora, starting itself again, tells the new start
// how (`again` or `alone`); the launcher reads and removes it first thing.
inline constexpr const char* start_variable = "VELMORA_START";
inline constexpr const char* start_again_note = "again";
inline constexpr const char* start_alone_note = "alone";
inline constexpr const char* start_restored_note = "restored";

// Runs the program `path` in place of this process with `argv` and this process's environment (or
// `base`, when given), plus `note` when given, the data folder's lock of descriptor `lock_fd` kept
// for the new start when it is not negative (folder_lock.hpp), and the entries `extra`
// ("NAME=value", each in place of any of its name); returns only when that cannot be done. It
// leaves this process's environment as it is, so it is safe while other threads read it.
void exec_keeping(const char* path, char* const* argv, const char* note, int lock_fd,
                  const std::vector<std::string>& extra = {}, const std::vector<std::string>* base = nullptr);

// Starts this program again, with the same arguments; as exec_keeping.
void start_again(char* const* argv, const char* note, int lock_fd);

}  // namespace velmora::launch
