// Gives a GoogleTest executable an X display of its own: Xvfb (1280 × 800, as the headless
// session's) with the openbox window manager, started before the first test and ended when the
// process ends. ctest runs each discovered test in a process of its own, so tests that make, list
// or close real windows never see each other's windows nor reuse each other's window ids when they
// run side by side (ctest -j). Linked in by velmora_own_display() in tests/CMakeLists.txt; DISPLAY
// names the new display for the tests and for every program they start.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: Xvfb and openbox start in well under a second on a quiet machine.
constexpr auto kStartLimit = std::chrono::seconds(60);

// Starts `argv` with `out` as descriptor 3 (or none); the child is killed when this process ends,
// however it ends, so no server outlives a test that crashed or ran out of time.
pid_t start(const std::vector<std::string>& argv, int out = -1) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  if (out >= 0) {
    if (out == 3)
      fcntl(out, F_SETFD, 0);
    else
      dup2(out, 3);
  }
  execvp(args[0], args.data());
  _exit(127);
}

void end(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The display number Xvfb writes once it accepts connections; empty when it does not in time.
std::string display_number(int in) {
  std::string line;
  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(in, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// Whether the window manager manages a window mapped now: it has set its WM_STATE. A window manager
// announces itself on the root window before it has finished starting, so only this tells that
// the tests' windows will be managed (and shown) at once.
bool window_manager_ready(Display* d) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, False);
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const auto deadline = Clock::now() + kStartLimit;
  bool managed = false;
  while (!managed && Clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, probe, wm_state, 0, 2, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    managed = type != None;
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return managed;
}

// The server and its window manager, ended when the process ends: after the tests' own X
// connections have been closed (thread-local ones included), so none of them finds the server
// gone. Should the process be killed, the children go with it (see start).
struct Servers {
  pid_t xvfb = -1;
  pid_t wm = -1;
  ~Servers() {
    end(wm);
    end(xvfb);
  }
};
Servers servers;

class OwnDisplay : public testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    servers.xvfb =
        start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, fds[1]);
    close(fds[1]);
    const std::string number = display_number(fds[0]);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);

    servers.wm = start({"openbox", "--sm-disable"});
    Display* d = XOpenDisplay(name.c_str());
    ASSERT_NE(d, nullptr) << "no connection to " << name;
    const bool ready = window_manager_ready(d);
    XCloseDisplay(d);
    ASSERT_TRUE(ready) << "openbox did not manage a window on " << name;
  }
};

const auto* const own_display = testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
