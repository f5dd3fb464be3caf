/*
 * Runs the helper processes of the capture tests and unpacks captured frames for comparison. Both
 * process classes follow one path: spawn a child with a pipe, wait up to ten seconds for one line
 * on it, take the window id or display number from that line, and signal and reap the child at the
 * end. A frame goes through decode_frame first, whose size check the pixel accessors rely on.
 */
#include "test_windows.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "capture/capture.hpp"
#include "capture/x11_session.hpp"

extern char** environ;

namespace velmora::capture {

std::vector<std::uint8_t> capture_frame(const std::string& id, const std::optional<std::string>& label,
                                        std::uint64_t width, const std::optional<std::string>& watch) {
  return frame_of(capture_frame_pixels(id, label, width, watch));
}

}  // namespace velmora::capture

namespace velmora::test {

// Catches only the capture error type; any other exception passes through to the test.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const capture::Error& e) {
    return e.what();
  }
  return "(no error)";
}

namespace {

// Reads one line from `fd` within `timeout_ms`; nothing on timeout or end of file.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Recomputed in each round, so the limit covers the whole line and not each byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted call goes round again, and the deadline check decides.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char c;
    // Reads single bytes so that nothing after the newline is consumed. End of file drops a
    // partial line.
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// Entries of extra_env replace inherited variables of the same name. A negative out_fd leaves the
// child's standard output as inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int out_fd) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // Compares up to and including the equals sign, so "DISPLAY=:5" matches on 8 characters and
    // does not replace a variable whose name merely starts with DISPLAY.
    for (const auto& x : extra_env) replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) env_strings.emplace_back(*e);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, args;
  // Pointers are taken only once env_strings has stopped growing, because a reallocation would
  // leave them dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error code, so the message uses rc and not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits until the child is gone, which also reaps it, and resets the caller's pid so that a second
// call does nothing.
void end_process(pid_t& pid, int signal) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

TestWindow::TestWindow(const std::vector<std::string>& args, const std::optional<std::string>& display)
    : display_(display) {
  int fds[2];
  // Both ends close on exec, but the copy that adddup2 makes as standard output stays open in the
  // child.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv{VELMORA_TEST_WINDOW};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  if (display) env.push_back("DISPLAY=" + *display);
  try {
    pid_ = spawn(argv, env, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // While the parent held the write end, a child that died early would give no end of file, and
  // read_line would wait out its full time.
  close(fds[1]);
  out_ = fds[0];
  auto line = read_line(out_, 10000);
  // The destructor does not run when a constructor throws, so the child and the pipe are cleaned
  // up here. The id is still 0, which makes kill skip its wait for the server.
  if (!line || line->rfind("ready ", 0) != 0) {
    kill();
    throw std::runtime_error("the test window did not come up");
  }
  id_ = static_cast<std::uint32_t>(std::stoul(line->substr(6)));
}

TestWindow::~TestWindow() { kill(); }

void TestWindow::kill() {
  // Noted first because end_process resets pid_. The destructor after an explicit kill therefore
  // does not wait again.
  const bool running = pid_ > 0;
  end_process(pid_, SIGKILL);
  if (out_ >= 0) close(out_);
  out_ = -1;
  if (!running || !id_) return;
  // The server removes a client's windows a moment after the client has gone.
  auto session = capture::x11::Session::open(display_ ? display_->c_str() : nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (session && session->describe(id_) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

PrivateXServer::PrivateXServer(unsigned width, unsigned height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number and writes it to the descriptor given with -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Xvfb gets the write end by number, so that end must stay open across exec, unlike the read
  // end.
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"}, {}, -1);
  close(fds[1]);
  auto line = read_line(fds[0], 10000);
  close(fds[0]);
  if (!line || line->empty()) {
    end_process(pid_, SIGTERM);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + *line;
}

PrivateXServer::~PrivateXServer() { end_process(pid_, SIGTERM); }

DecodedFrame decode_frame(std::vector<std::uint8_t> frame) {
  if (frame.size() < 8) throw std::runtime_error("frame without header");
  DecodedFrame f;
  // Both header fields are little-endian, hence the walk from the high byte down: 80 07 00 00
  // gives 0x780, or 1920.
  for (int i = 3; i >= 0; --i) {
    f.width = (f.width << 8) | frame[i];
    f.height = (f.height << 8) | frame[4 + i];
  }
  // Widened before multiplying so that large dimensions do not wrap at 32 bits. A 2 by 1 frame has
  // 8 + 8 = 16 bytes.
  if (frame.size() != 8 + std::size_t(f.width) * f.height * 4) throw std::runtime_error("frame of the wrong size");
  f.bytes = std::move(frame);
  return f;
}

Rgb DecodedFrame::rgb(std::uint32_t x, std::uint32_t y) const {
  // Rows follow each other without padding, four bytes a pixel. At width 10, pixel (1, 2) starts
  // at 8 + 21 * 4 = 92. The coordinates are not checked and must lie inside the frame.
  const std::uint8_t* p = bytes.data() + 8 + (std::size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

int DecodedFrame::alpha(std::uint32_t x, std::uint32_t y) const {
  return bytes[8 + (std::size_t(y) * width + x) * 4 + 3];
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

}  // namespace velmora::test
