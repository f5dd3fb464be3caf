// Test helpers: a private D-Bus session bus that activates nothing (so a service is there only
// when a test starts it), and running a program with its own environment.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // GLib replaces the XXXXXX with characters that make the name unused and creates the folder;
    // the returned string belongs to the caller, so it is copied and freed.
    char* dir = g_dir_make_tmp("velmora-test-XXXXXX", nullptr);
    if (!dir) throw std::runtime_error("no temporary folder");
    path_ = dir;
    g_free(dir);
  }
  ~TempDir() {
    // No shell is involved, so the path reaches rm as a single argument whatever characters it
    // holds.
    const gchar* argv[] = {"rm", "-rf", path_.c_str(), nullptr};
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
  }
  // A copy would remove the folder when it goes, while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A program that could not be started also leaves status at -1, with GLib's message in err.
struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs argv with the current environment changed by `env` (an empty value unsets), optionally
// feeding `input` on stdin.
inline RunResult run_program(const std::vector<std::string>& argv,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             const std::string& input = "") {
  // This is a copy of the environment, so the test's own stays as it is. Each change may move the
  // array, which is why the result is assigned back to envp.
  gchar** envp = g_get_environ();
  for (auto& [k, v] : env)
    envp = v.empty() ? g_environ_unsetenv(envp, k.c_str()) : g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  // The pointers borrow the strings of argv, and the array must end in a null pointer.
  std::vector<gchar*> args;
  args.reserve(argv.size() + 1);
  for (auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GPid pid = 0;
  gint in_fd = -1, out_fd = -1, err_fd = -1;
  GError* error = nullptr;
  RunResult r;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and waitpid below could
  // not get its exit status.
  if (!g_spawn_async_with_pipes(nullptr, args.data(), envp,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &in_fd, &out_fd, &err_fd, &error)) {
    r.err = error->message;
    g_error_free(error);
    g_strfreev(envp);
    return r;
  }
  g_strfreev(envp);
  if (!input.empty()) (void)!write(in_fd, input.data(), input.size());
  // Closing gives the child its end of input; one that reads stdin to the end would otherwise
  // never finish, and the reads below would wait with it.
  close(in_fd);
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
  };
  // The output is read before waitpid because a child that fills a pipe blocks until someone reads
  // it, and so would never exit.
  r.out = drain(out_fd);
  r.err = drain(err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  // An exit with 3 gives 3; an end by a signal gives -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A private session bus that activates only the system's services named in `activatable` (none by
// default), ended (by its pid) when this goes.
class PrivateBus {
 public:
  explicit PrivateBus(const std::vector<std::string>& activatable = {}) {
    std::string conf = dir_ / "bus.conf";
    std::string text =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" +
        dir_.path() +
        "</listen><auth>EXTERNAL</auth>"
        "<servicedir>" +
        dir_.path() +
        "/services</servicedir>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n";
    g_mkdir((dir_ / "services").c_str(), 0700);
    // A throw from here or from the loop below skips ~PrivateBus, so kill is not called with pid_
    // still 0, which would signal the test's own process group. dir_ is already built and still
    // removes its folder.
    if (!g_file_set_contents(conf.c_str(), text.c_str(), -1, nullptr)) throw std::runtime_error("bus.conf");
    for (const auto& name : activatable) {
      gchar* service = nullptr;
      std::string from = "/usr/share/dbus-1/services/" + name + ".service";
      if (!g_file_get_contents(from.c_str(), &service, nullptr, nullptr)) throw std::runtime_error("no " + from);
      // The / binds before the +, so for the name "a.b" this is the folder's path followed by
      // /services/a.b.service.
      bool ok = g_file_set_contents((dir_ / "services/" + name + ".service").c_str(), service, -1, nullptr);
      g_free(service);
      if (!ok) throw std::runtime_error("couldn't copy " + from);
    }
    std::string config_arg = "--config-file=" + conf;
    // With --nofork the daemon stays the direct child, so pid_ is the process to signal and wait
    // for.
    const gchar* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      std::string why = error->message;
      g_error_free(error);
      throw std::runtime_error("dbus-daemon: " + why);
    }
    // Reading stops at the newline, since the running daemon keeps its stdout open and an end of
    // file would not come. If it exits first, read returns 0 and the address stays empty.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
    close(out);
    if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
  }
  ~PrivateBus() {
    // The wait lets the daemon end before dir_, destroyed after this body, removes the folder with
    // its socket.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  GPid pid_ = 0;
  std::string address_;
};

}  // namespace velmora::testing
