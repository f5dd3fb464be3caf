/*
 * Reads a process's start time and command line from /proc and turns them into the identity and
 * digest that instance.hpp compares. Start times and now_moment both count milliseconds from boot
 * and carry the same cached boot id, so they can be set against each other.
 */
#include "capture/process.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>

namespace velmora::capture {

namespace {

// The fields of /proc/<pid>/stat after the command name: field 3 (the state) is the first.
constexpr int kStartField = 22 - 3;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read to the end of the stream, since files in /proc commonly report a size of 0. An empty file
  // gives an empty text, not a failure.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// The kernel's id of this boot, read once.
const std::string& boot_id() {
  static const std::string id = [] {
    std::string text = read_file("/proc/sys/kernel/random/boot_id").value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return id;
}

}  // namespace

std::optional<std::uint64_t> start_ticks(std::string_view stat) {
  // The last ')' is taken because the name may hold some itself: in "7 (a) b) S 1" the fields
  // start at S.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(name_end + 1);
  for (int field = 0;; ++field) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == kStartField) {
      std::uint64_t ticks = 0;
      const auto [at, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
      // The whole field must be a number; a partly parsed one is refused.
      if (error != std::errc() || at != rest.data() + end) return std::nullopt;
      return ticks;
    }
    rest.remove_prefix(end);
  }
}

std::vector<std::string> command_arguments(std::string_view cmdline) {
  std::vector<std::string> arguments;
  while (!cmdline.empty()) {
    const auto end = std::min(cmdline.find('\0'), cmdline.size());
    arguments.emplace_back(cmdline.substr(0, end));
    // Steps over the NUL, or stops at the end if there is none. "a", NUL, NUL, "b" gives three
    // arguments, the middle one empty, while a final NUL adds none.
    cmdline.remove_prefix(std::min(end + 1, cmdline.size()));
  }
  return arguments;
}

std::optional<Process> read_process(std::uint32_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/";
  const auto stat = read_file(folder + "stat");
  const auto cmdline = read_file(folder + "cmdline");
  if (!stat || !cmdline) return std::nullopt;
  const auto ticks = start_ticks(*stat);
  const long per_second = sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return std::nullopt;
  Process process;
  // Multiplied before dividing to keep the fraction of a second: at 100 ticks a second, 12345
  // ticks are 123450 ms, not 123000.
  process.identity = {boot_id(), pid, *ticks * 1000 / static_cast<std::uint64_t>(per_second)};
  process.command = command_arguments(*cmdline);
  process.digest = command_digest(process.command);
  return process;
}

Moment now_moment() {
  // CLOCK_BOOTTIME keeps counting through suspend, unlike CLOCK_MONOTONIC, which would fall behind
  // the process start times after a sleep.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return {boot_id(),
          static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000};
}

}  // namespace velmora::capture
