/*
 * Replaces the process with a fresh copy of itself from inside GLib's log writer when a fatal
 * message carries the expected prefix. restart_on_abort has to run first: it puts the shell and a
 * copy of the environment into globals, which the writer reads because it is installed without
 * user data. The history of restarts travels in an environment variable that next prunes and
 * extends before each exec. In the new process, take_over_from_ended_start picks up the count of
 * lost presses and reaps the inherited children.
 */
#include "shell/abort_restart.hpp"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "core/launch.hpp"
#include "shell/shell.hpp"

extern char** environ;

namespace velmora::shell {

// Times are steady-clock milliseconds joined by commas. With now at 100000 and before
// "30000,50000,99000", the cutoff is 40000, so the result is "50000,99000,100000".
std::optional<std::string> AbortRestarts::next(std::string_view before, Clock::time_point now) {
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const auto since = at - std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
  std::vector<long long> recent;
  std::istringstream times{std::string(before)};
  std::string item;
  while (std::getline(times, item, ',')) {
    char* end = nullptr;
    const long long t = std::strtoll(item.c_str(), &end, 10);
    // Empty or partly numeric items are skipped instead of counting as 0. Times later than now are
    // dropped too, which also covers a number too large for strtoll.
    if (end != item.c_str() && *end == '\0' && t > since && t <= at) recent.push_back(t);
  }
  // The start being decided is not in the list yet, so six recent ones refuse the seventh.
  if (static_cast<int>(recent.size()) >= most) return std::nullopt;
  std::string out;
  for (long long t : recent) out += std::to_string(t) + ",";
  return out + std::to_string(at);
}

bool AbortRestarts::died_at_birth(std::string_view message) { return message.rfind("readPIDFromPeer", 0) == 0; }

namespace {

Shell* g_shell = nullptr;
// The environment the app started with: WebKit takes some of its variables out while it starts a
// page process, which is when the abort comes.
std::vector<std::string>* g_environment = nullptr;

std::string_view message_of(const GLogField* fields, gsize n) {
  for (gsize i = 0; i < n; ++i) {
    if (g_strcmp0(fields[i].key, "MESSAGE") != 0 || !fields[i].value) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    // A negative length is GLib's mark for a null-terminated string. The view points into the
    // caller's fields and holds only during the writer call.
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<std::size_t>(fields[i].length));
  }
  return {};
}

// Returns only when the app may not start again: GLib then ends it as it meant to.
void start_again_in_place(std::string_view message) {
  const char* before = std::getenv(AbortRestarts::variable);
  auto times = AbortRestarts::next(before ? before : "", AbortRestarts::Clock::now());
  if (!times) {
    std::fprintf(stderr,
                 "Velmora: WebKit ended the app again as a new page process died at its start; Velmora "
                 "started again %d times within a minute, so it stops here.\n",
                 AbortRestarts::most);
    std::fflush(stderr);
    return;
  }
  std::fprintf(stderr,
               "Velmora: WebKit ended the app as a new page process died at its start (%.*s); Velmora starts "
               "again.\n",
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  Shell& shell = *g_shell;
  // On the main thread (where WebKit starts its processes) the services keep what the page left
  // with them, as on any way out; elsewhere they are left alone, mid-use as they may be there.
  std::size_t lost = 0;
  if (g_main_context_is_owner(nullptr)) {
    shell.services_before_exit();
    shell.release_instance_name();
    lost = shell.events().presses_left_behind();
  }
  // argv points into these strings, so args must stay alive and unchanged until the exec.
  std::vector<std::string> args = shell.options().argv;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  launch::exec_keeping("/proc/self/exe", argv.data(), launch::start_restored_note, shell.options().lock_fd,
                       {std::string(AbortRestarts::variable) + "=" + *times,
                        std::string(AbortRestarts::not_kept_variable) + "=" + std::to_string(lost)},
                       g_environment);
  // Reached only when the exec did not replace this process; control then returns to write_log and
  // GLib's fatal handling goes on.
  std::fprintf(stderr, "Velmora could not start again.\n");
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  // The level is a set of flags, so the error bit is masked out, not compared. The restart comes
  // before the default writer, since a successful exec never returns here.
  if ((level & G_LOG_LEVEL_ERROR) != 0) {
    const std::string_view message = message_of(fields, n);
    if (AbortRestarts::died_at_birth(message)) start_again_in_place(message);
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

}  // namespace

void take_over_from_ended_start(Shell& shell) {
  const char* lost = std::getenv(AbortRestarts::not_kept_variable);
  const long long count = lost ? std::strtoll(lost, nullptr, 10) : 0;
  if (count > 0) shell.events().presses_not_kept(static_cast<std::size_t>(count));
  std::vector<pid_t> left;
  const std::string self = std::to_string(getpid());
  if (GDir* dir = g_dir_open("/proc", 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dir)) {
      if (!g_ascii_isdigit(name[0])) continue;
      gchar* stat = nullptr;
      // A process can end between the listing and this read; it is then simply skipped.
      if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
      const std::string text(stat);
      g_free(stat);
      // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses.
      std::istringstream fields(text.substr(text.rfind(')') + 1));
      std::string state, parent;
      // For "812 (a) b) S 700", cutting after the last parenthesis leaves "S 700", so the parent
      // is 700.
      if (fields >> state >> parent && parent == self) left.push_back(static_cast<pid_t>(std::stol(name)));
    }
    g_dir_close(dir);
  }
  if (left.empty()) return;
  // waitpid blocks until each child ends, so it runs off the calling thread. Waiting for listed
  // pids leaves the exit status of children started later to their own callers.
  std::thread([left] {
    for (pid_t pid : left) waitpid(pid, nullptr, 0);
  }).detach();
}

void restart_on_abort(Shell& shell) {
  g_shell = &shell;
  g_environment = new std::vector<std::string>;  // kept for the process's life
  for (char** e = environ; e && *e; ++e) g_environment->emplace_back(*e);
  // Installed last, because the writer may run at once and dereferences g_shell without a check.
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

}  // namespace velmora::shell
