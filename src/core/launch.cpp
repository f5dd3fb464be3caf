/*
 * Replaces the running program through execve with an environment list built afresh, so the
 * process's own environment is only read. Inherited entries are filtered first, then the new ones
 * are appended. start_again takes the same path with no extra entries.
 */
#include "core/launch.hpp"

#include <unistd.h>

#include <algorithm>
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

void exec_keeping(const char* path, char* const* argv, const char* note, int lock_fd,
                  const std::vector<std::string>& extra, const std::vector<std::string>* base) {
  // The "=" ends the name, so VELMORA_START= does not match VELMORA_START_X=1. Both are dropped
  // even when no new value follows, so a stale one is not inherited.
  std::vector<std::string> replaced = {std::string(start_variable) + "=", std::string(folder_lock::fd_variable) + "="};
  for (const auto& entry : extra) replaced.push_back(entry.substr(0, entry.find('=') + 1));
  std::vector<std::string> given;
  if (!base)
    for (char** e = environ; e && *e; ++e) given.emplace_back(*e);
  std::vector<std::string> kept;
  for (const auto& entry : base ? *base : given)
    if (std::none_of(replaced.begin(), replaced.end(),
                     [&entry](const std::string& name) { return named(entry.c_str(), name); }))
      kept.push_back(entry);
  kept.insert(kept.end(), extra.begin(), extra.end());
  if (note) kept.push_back(std::string(start_variable) + "=" + note);
  std::string lock = folder_lock::keep_across_exec(lock_fd);
  if (!lock.empty()) kept.push_back(std::move(lock));
  // These pointers lead into the strings of kept, which must not change before execve.
  std::vector<char*> env;
  env.reserve(kept.size() + 1);
  for (auto& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  execve(path, argv, env.data());
  // execve returns only on failure, so the flag that keep_across_exec cleared is set again here.
  folder_lock::close_on_exec(lock_fd);
}

void start_again(char* const* argv, const char* note, int lock_fd) {
  // The program this process runs, even when an update has replaced the file since.
  exec_keeping("/proc/self/exe", argv, note, lock_fd);
}

}  // namespace velmora::launch
