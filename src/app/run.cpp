#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/commands.hpp"
#include "capture/capture.hpp"
#include "capture/jpeg.hpp"
#include "core/config.hpp"
#include "keychain/keychain.hpp"
#include "keychain/keychain_queue.hpp"
#include "lock/lock.hpp"
#include "obs/obs.hpp"
#include "shell/pool.hpp"
#include "shell/services/services.hpp"
#include "shell/shell.hpp"
#include "text/text.hpp"
#include "tray/tray.hpp"

namespace velmora::app {

namespace {

using shell::Shell;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  _exit(1);
}

// The bodies of the thirteen commands, each from its owner module.
class ShellBodies final : public CommandBodies {
 public:
  explicit ShellBodies(Shell& shell) : shell_(shell) {}
  Json keychain_get(const std::string& key) override { return keychain::keychain_get(key); }
  void keychain_set(const std::string& key, const std::string& value) override { keychain::keychain_set(key, value); }
  void keychain_delete(const std::string& key) override { keychain::keychain_delete(key); }
  void set_tray(const TrayState& state) override { tray::set_tray(shell_, state); }
  bool capture_allowed(bool ask) override { return capture::capture_allowed(ask); }
  void open_capture_settings() override { capture::open_capture_settings(); }
  Json obs_settings() override { return obs::obs_settings(); }
  Json capture_targets() override { return capture::capture_targets(); }
  // The frame's pixels (or its picture, decoded) written straight into what carries the answer:
  // no buffer of the frame's size is made, cleared or copied on the way.
  void answer_frame(const FrameRequest& r, core::Reply& reply) override {
    const capture::FramePixels frame = capture::capture_frame_pixels(r.id, r.label, r.width, r.watch);
    const std::size_t stamp = r.stamp ? capture::kStampBytes : 0;
    if (r.jpeg) {
      const capture::FramePicture picture(frame);
      reply.bytes_filled(picture.size() + stamp, [&](std::uint8_t* out) {
        picture.write(out);
        if (stamp) capture::write_stamp(out + picture.size(), frame.stamp);
      });
      return;
    }
    const std::size_t size = capture::frame_bytes(frame.size);
    reply.bytes_filled(size + stamp, [&](std::uint8_t* out) {
      capture::write_frame(out, frame);
      if (stamp) capture::write_stamp(out + size, frame.stamp);
    });
  }
  Json capture_target_of(const std::string& id, const std::optional<std::string>& label,
                         const std::optional<std::string>& watch) override {
    auto now = capture::capture_target_of(id, label, watch);
    if (!now) return Json(nullptr);
    Json answer = Json::object();
    answer["id"] = std::move(now->target.id);
    answer["label"] = std::move(now->target.label);
    if (now->evidence) {
      answer["instance"] = capture::instance_json(*now->evidence);
      answer["save"] = now->save;
    }
    return answer;
  }
  Json capture_instances() override { return capture::capture_instances(); }
  void capture_watches(const std::vector<WatchedWindow>& watches) override {
    std::vector<capture::SavedWatch> windows;
    for (const auto& w : watches)
      if (w.label) windows.push_back({w.watch.value_or(""), w.id, *w.label, capture::read_instance(w.instance)});
    capture::capture_watches(windows);
  }
  Json read_text(const std::vector<std::uint8_t>& picture) override { return text::read_text(picture); }

 private:
  Shell& shell_;
};

// The clock ticker: every 100 ms, one `clock` to window main. A tick that finds the last one
// still waiting to be delivered is dropped, so ticks never pile up (Events::emit_tick); while the
// page does not listen to the clock (its own wake serves it) the ticker sleeps and ticks nothing.
void start_clock_ticker(Shell& shell) {
  std::thread([&shell] {
    pthread_setname_np(pthread_self(), "velmora-clock");  // found by its name in /proc (and in perf)
    for (;;) {
      shell.events().wait_for_clock_listener();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shell.events().emit_tick("clock");
    }
  }).detach();
}

// The set-up step, once window main exists: clock ticker, tray icon, lock watch, in that order.
std::optional<std::string> setup_step(Shell& shell) {
  try {
    start_clock_ticker(shell);
  } catch (const std::system_error& e) {
    fatal(std::string("Velmora could not start its clock thread: ") + e.what());
  }
  if (auto error = tray::create(shell)) return error;
  lock::watch([&shell] { shell.events().emit("screen-locked", nullptr); });
  return std::nullopt;
}

// Window events: a close request hides the window instead, so the page keeps running.
void on_window_event(Shell& shell, std::string_view label, shell::WindowEvent event) {
  if (event == shell::WindowEvent::close_requested) shell.hide_window(label);
}

// Run events: an exit request without a code becomes the quit protocol (the page is asked with
// `quit-requested`, and 10 s later the app ends with code 0 if it still runs); a reopen shows
// window main.
void on_run_event(Shell& shell, shell::RunEvent& event) {
  using K = shell::RunEvent::Kind;
  if (event.kind == K::exit_requested && !event.code) {
    event.prevent_exit = true;
    shell.events().emit("quit-requested", nullptr);
    try {
      std::thread([&shell] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        shell.request_exit(0);
      }).detach();
    } catch (const std::system_error& e) {
      fatal(std::string("Velmora could not start its quit fallback: ") + e.what());
    }
  } else if (event.kind == K::reopen) {
    tray::show_main(shell);
  }
}

// A second launch: its velmora: links reach the page, then window main shows with focus.
void on_second_launch(Shell& shell, const std::vector<std::string>& argv, const std::string&) {
  auto links = shell::deep_links_in(argv, shell.context().deep_link_schemes);
  if (!links.empty()) shell.events().emit("deep-link://new-url", core::Json(links));
  tray::show_main(shell);
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
config::AppContext build_context_on_context_thread() {
  struct Job {
    config::AppContext context;
    std::string error;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->context = config::build_context();
        } catch (const std::exception& e) {
          j->failed = true;
          j->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "The generated application context failed during creation: %s\n", job.error.c_str());
    std::fflush(nullptr);
    _exit(101);
  }
  return std::move(job.context);
}

}  // namespace

void run(int argc, char** argv, launch::Start start, int lock_fd) {
  auto options = shell::parse_options(argc, argv);
  options.start = start;
  options.lock_fd = lock_fd;
  Shell shell(std::move(options));
  namespace svc = shell::services;
  shell.add_service(svc::single_instance());
  shell.add_service(svc::deep_link());
  shell.add_service(svc::global_shortcut());
  shell.add_service(svc::store());
  shell.add_service(svc::notification());
  shell.add_service(svc::autostart());
  shell.add_service(svc::updater());
  shell.add_service(svc::opener());
  shell.add_service(svc::process());

  ShellBodies bodies(shell);
  shell.add_commands(commands(bodies));
  unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  // These live until the process ends.
  auto* pool = new shell::WorkerPool(workers);
  auto* reading = new shell::WorkerPool(shell::reading_lane_threads(std::thread::hardware_concurrency()));
  auto* keychain_lane = new keychain::KeychainQueue();
  shell.set_lanes(core::Lanes{[keychain_lane](const core::ReplyPtr& reply, std::function<void()> call) {
                                keychain_lane->submit(reply, std::move(call));
                              },
                              [pool](std::function<void()> task) { pool->submit(std::move(task)); },
                              [reading](std::function<void()> task) { reading->submit(std::move(task)); }});
  shell.set_change_board(capture::change_board_fd());
  shell.set_setup_hook(setup_step);
  shell.set_window_event_handler(on_window_event);
  shell.set_second_launch_callback(on_second_launch);

  shell.set_context(build_context_on_context_thread());

  int code = shell.run(on_run_event);
  // Worker, ticker and fallback threads may still run; end here without tearing anything down.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace velmora::app
