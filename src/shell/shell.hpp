// The window shell: GTK event loop, window main with the web view, the asset scheme, the
// command bridge, events to the page and the ready-made services.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/handles.hpp"
#include "core/launch.hpp"
#include "shell/core_names.hpp"
#include "shell/extension/doorbell.hpp"
#include "shell/page_restarts.hpp"

namespace velmora::shell {

class Shell;

// Command-line flags a development build accepts; a release build ignores them.
struct Options {
  bool automation = false;                         // let WebKitWebDriver drive the window
  bool test_hooks = false;                         // SIGUSR2 raises an exit request without a code
  std::vector<std::string> urls;                   // deep links this launch was given
  std::string executable;                          // the path this process was started from
  std::vector<std::string> argv;                   // the whole argument list
  launch::Start start = launch::Start::listening;  // as the launcher hands it over
  int lock_fd = -1;                                // the lock on the data folder, held to the end
  // The most presses of the global shortcuts kept while the page is down; with the test hooks,
  // VELMORA_TEST_PRESSES_KEPT sets another, so tests can go past it.
  std::size_t presses_kept = 5000;
};
Options parse_options(int argc, char** argv);

// Events of what the user did (a tray item, a deep link, the screen locking, a quit), and the word
// that the page was loaded again after its web process ended, that wait for the page to listen
// when it does not yet; each waits at most held_event_bound from the moment a page is there to
// hear it (none is while a page that ended has not come back), and at most max_held_events wait
// (the oldest give way; a press that does is told to the page as one not kept).
inline constexpr std::string_view held_events[] = {"tray-action", "deep-link://new-url", "screen-locked",
                                                   "quit-requested", "page-restored"};
inline constexpr std::chrono::seconds held_event_bound{30};
// The event that tells the page how many presses were not kept (Shell::presses_not_kept).
inline constexpr std::string_view not_kept_event = "presses-not-kept";
inline constexpr std::size_t max_held_events = 5000;
// How long an exit waits for the page to deal with (save) the presses handed to it.
inline constexpr std::chrono::seconds exit_settle_bound{3};

// The links of the given schemes among a launch's arguments (argv[0] excluded), bounded in
// number and length.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// A ready-made service: one family of `plugin:<family>|<command>` calls, initialised in the
// order of registration when the application is built.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view family() const = 0;
  virtual void init(Shell&) {}
  // Called once window main and its web view exist (before the page loads).
  virtual void attach(Shell&, WebKitWebView*) {}
  // Handles a permitted call; answers false when the command is not implemented here.
  virtual bool handle(Shell&, std::string_view command, const Json& args, const ReplyPtr& reply) { return false; }
  // The app has begun to quit (main thread): what the user's other programs need is let go.
  virtual void quit_began(Shell&) {}
  // The process is on its way out (main thread): last chance to keep what the page left with it.
  virtual void before_exit(Shell&) {}
};

struct RunEvent {
  enum class Kind { ready, exit_requested, reopen, exit };
  Kind kind;
  std::optional<int> code;  // exit_requested: the exit code, if any
  bool prevent_exit = false;
};

enum class WindowEvent { close_requested, focused, unfocused };

// How a call reached the shell: by the ipc: scheme or from the page extension. Listeners hear
// their events by the route they were made through.
enum class CallRoute { scheme, page_extension };

using CommandDispatcher = std::function<bool(std::string_view name, Json args, const ReplyPtr& reply)>;
using SetupHook = std::function<std::optional<std::string>(Shell&)>;
using WindowEventHandler = std::function<void(Shell&, std::string_view label, WindowEvent)>;
using RunEventCallback = std::function<void(Shell&, RunEvent&)>;
using SecondLaunchCallback = std::function<void(Shell&, const std::vector<std::string>& argv, const std::string& cwd)>;

class Shell {
 public:
  explicit Shell(Options options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Registration, before run().
  void add_service(std::unique_ptr<Service> service);
  void set_command_dispatcher(CommandDispatcher dispatcher);
  void set_setup_hook(SetupHook hook);
  void set_window_event_handler(WindowEventHandler handler);
  void set_second_launch_callback(SecondLaunchCallback callback);

  // The application context, built before the application (on the context thread).
  void set_context(config::AppContext context) { context_ = std::move(context); }

  // Builds the application and runs the event loop; answers the exit code.
  int run(RunEventCallback on_run_event);

  // From any thread.
  void emit(std::string_view event, const Json& payload);
  // Emits an event whose loss matters, under a delivery id (next_delivery_id) that the page is
  // handed with it and that stays the same when the event is handed again: `on_lost` runs (main
  // thread) when no page listens to it, or when the page's process ended before the page had
  // dealt with the event (a listener that answers a promise has dealt with it once that settles:
  // a press, once the page has saved it). An event of what the user did (held_events) is held that
  // way without asking.
  void emit_confirmed(std::string_view event, const Json& payload, std::string id, std::function<void()> on_lost);
  // A delivery id no other delivery of this process, nor of an earlier one, has had.
  std::string next_delivery_id();
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  // An event with payload null that comes often (the clock): emitted as emit_to does, except
  // that a tick finding the last one still waiting to be delivered is dropped, and that the
  // clock goes by the page extension's doorbell whenever the page listens to it that way; a tick
  // nobody listens to is dropped on the ticker's thread.
  void emit_tick(std::string_view label, std::string_view event);
  // Blocks the calling thread (never the main one) until the page listens to the clock, one way
  // or the other: a ticker with nobody to tick for sleeps.
  void wait_for_clock_listener();
  void request_exit(std::optional<int> code);
  void post(std::function<void()> fn);

  // Main thread. Presses of the user's (a hotkey's, the tray's count items) that could not be kept
  // for the page: more than are held while the page is down, or held too long. The page hears how
  // many with the event presses-not-kept {count}, once it listens to it; counts it has not heard
  // yet add up.
  void presses_not_kept(std::size_t count);
  // The presses that would be lost if the process ended now: those held for the page, and those
  // not kept that the page has not heard of.
  std::size_t presses_left_behind() const;

  // Main thread only.
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view() const { return view_; }
  GtkApplication* application() const { return app_.get(); }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  bool show_window(std::string_view label);
  bool focus_window(std::string_view label);
  bool hide_window(std::string_view label);
  const config::AppContext& context() const { return context_; }
  const Options& options() const { return options_; }
  Service* service(std::string_view family) const;
  // Whether an exit request without a code is being held back while the page quits.
  bool quitting() const { return quitting_; }
  // Releases the single-instance name, so a new process can take it (before a restart).
  void release_instance_name();
  // Gives every service its last chance before the process ends (see Service::before_exit); once.
  void services_before_exit();
  // The app has begun to quit, by any way (see Service::quit_began); once. From here on the hotkeys
  // are let go, so a key pressed meanwhile reaches the program in front; what was pressed before is
  // still counted: an exit waits, within exit_settle_bound, until the page has dealt with every
  // press handed to it.
  void quit_began();
  // The last button press on the web view, for window dragging.
  const GdkEventButton* last_button_press() const { return last_press_ ? &last_press_->button : nullptr; }
  // Whether the web view shows the app's own page (events and calls are for it alone).
  bool showing_app_page() const;
  // The page's web process ended (not on the way out): logged with WebKit's reason, told to the
  // page that comes back, and the page loaded again, at once or, when pages keep ending soon
  // after they load, after a growing pause.
  void page_process_ended(WebKitWebProcessTerminationReason reason);

  // Routes one call from the page: a permitted service command, the shell's own families, or
  // the command dispatcher. Every call gets exactly one answer.
  void dispatch_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route = CallRoute::scheme);

  // The clock's doorbell for the page extension of window main's web process, which asks for it
  // once: the descriptor to send (-1 when there is none), from then on rung for that process.
  int hand_out_doorbell();
  // The shared memory of the change board of captured windows (the capture module's), which the
  // page extension of window main's web process maps read-only: set by the app before it runs
  // (-1: none); the shell only hands the descriptor on.
  void set_change_board(int fd) { change_board_fd_ = fd; }
  int change_board() const { return change_board_fd_; }

  // Events the page listens to (plugin:event|listen), cleared when the page loads again or its web
  // process ends. An event with a listener made through the page extension goes to the page as one
  // extension message; otherwise as one script call of window.__VELMORA_EVENT__. An event of what
  // the user did (held_events) that finds no listener on the app's page (a page loading, or
  // coming back after its process crashed) waits for one, for at most held_event_bound.
  int add_listener(const std::string& event, CallRoute route = CallRoute::scheme);
  void remove_listener(int id);

 private:
  friend struct ShellCallbacks;
  friend struct ConfirmedDelivery;
  void on_startup();
  int on_command_line(GApplicationCommandLine* cmdline);
  void create_main_window();
  void load_app_page();
  void setup_web_context();
  // Finds the call's handler: a service, the shell's own families or the command table.
  void route_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route);
  bool handle_builtin(std::string_view family, std::string_view command, const Json& args, const ReplyPtr& reply,
                      CallRoute route);
  bool event_command(std::string_view command, const Json& args, const ReplyPtr& reply, CallRoute route,
                     const std::string& cmd);
  bool window_command(std::string_view command, const Json& args, const ReplyPtr& reply, const std::string& cmd);
  void start_dragging(GtkWindow* w);
  void deliver_event(const std::string& event, const std::string& payload_json, std::function<void()> on_lost = {},
                     std::string id = {});
  // Whether the page listens to the event, and by which route; nothing when it does not.
  std::optional<CallRoute> listening(const std::string& event) const;
  void hold_event(const std::string& event, const std::string& payload_json, const std::string& id);
  // Tells the page how many presses were not kept, when it listens and there are any.
  void tell_not_kept();
  // A confirmed event the page was handed has been dealt with, or lost.
  void confirmation_settled();
  // A page is there again: what waits for it may wait the whole bound from now.
  void page_committed();
  void deliver_held(const std::string& event);
  // Rings reach the page only while its web process holds the doorbell and its app page listens
  // to the clock through the extension.
  void update_doorbell();
  void finish_exit(int code);
  // The application, registered on the session bus unless it runs alone.
  void make_application();
  void new_application(GApplicationFlags flags);
  // SIGTERM, SIGINT and SIGHUP, on the main thread.
  void on_quit_signal();
  void raise_run_event(RunEvent& event);

  config::AppContext context_;
  Options options_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandDispatcher dispatcher_;
  SetupHook setup_hook_;
  WindowEventHandler window_event_handler_;
  SecondLaunchCallback second_launch_;
  RunEventCallback on_run_event_;

  core::GObjectPtr<GtkApplication> app_;
  core::GObjectPtr<WebKitWebContext> web_context_;
  GtkWindow* main_window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The shell's own signals on the application, the web context, window main and its view, let
  // go of when the shell goes (before the application and the context it owns).
  core::SignalsOn app_signals_;
  core::SignalsOn context_signals_;
  core::SignalsOn window_signals_;
  core::SignalsOn view_signals_;
  core::Owned<GdkEvent, gdk_event_free> last_press_;
  struct Listener {
    std::string event;
    CallRoute route;
  };
  std::map<int, Listener> listeners_;
  struct HeldEvent {
    std::string event;
    std::string payload_json;
    std::chrono::steady_clock::time_point until;
    std::string id;
  };
  std::deque<HeldEvent> held_;
  page_extension::Doorbell doorbell_;
  bool doorbell_handed_out_ = false;  // to the view's present web process
  int change_board_fd_ = -1;
  std::atomic<bool> tick_waiting_{false};
  std::string delivery_prefix_;
  std::uint64_t next_delivery_ = 1;
  PageRestarts restarts_;
  guint restart_source_ = 0;
  bool page_down_ = false;                // the page's process ended and no page has come back yet
  std::size_t not_kept_ = 0;              // presses not kept that the page has not heard of
  std::atomic<bool> clock_heard_{false};  // the page listens to the clock, one way or the other
  std::mutex clock_heard_mutex_;          // with the condition below: told when clock_heard_ changes
  std::condition_variable clock_heard_changed_;
  int next_listener_id_ = 1;
  int exit_code_ = 0;
  bool exiting_ = false;
  std::size_t confirming_ = 0;       // confirmed events handed to the page, not yet dealt with
  std::optional<int> exit_waiting_;  // an exit that waits for them
  bool quit_began_ = false;
  bool quitting_ = false;  // an exit request without a code is held back
  bool ready_ = false;
  bool services_told_ = false;
};

}  // namespace velmora::shell
