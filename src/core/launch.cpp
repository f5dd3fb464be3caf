#include "core/launch.hpp"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/folder_lock.hpp"

extern char** environ;

namespace velmora::launch {

namespace {

bool named(const char* entry, const std::string& prefix) {
  return std::strncmp(entry, prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

void exec_keeping(const char* path, char* const* argv, const char* note, int lock_fd) {
  const std::string note_prefix = std::string(start_variable) + "=";
  const std::string lock_prefix = std::string(folder_lock::fd_variable) + "=";
  std::vector<std::string> kept;
  for (char** e = environ; e && *e; ++e)
    if (!named(*e, note_prefix) && !named(*e, lock_prefix)) kept.emplace_back(*e);
  if (note) kept.push_back(note_prefix + note);
  std::string lock = folder_lock::keep_across_exec(lock_fd);
  if (!lock.empty()) kept.push_back(std::move(lock));
  std::vector<char*> env;
  env.reserve(kept.size() + 1);
  for (auto& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  execve(path, argv, env.data());
  folder_lock::close_on_exec(lock_fd);
}

void start_again(char* const* argv, const char* note, int lock_fd) {
  // The program this process runs, even when an update has replaced the file since.
  exec_keeping("/proc/self/exe", argv, note, lock_fd);
}

}  // namespace velmora::launch
