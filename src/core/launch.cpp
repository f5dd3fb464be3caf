#include "core/launch.hpp"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::launch {

void start_again(char* const* argv, const char* note) {
  const std::string prefix = std::string(start_variable) + "=";
  std::vector<std::string> kept;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) kept.emplace_back(*e);
  kept.push_back(prefix + note);
  std::vector<char*> env;
  env.reserve(kept.size() + 1);
  for (auto& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  // The program this process runs, even when an update has replaced the file since.
  execve("/proc/self/exe", argv, env.data());
}

}  // namespace velmora::launch
