// The window shell: GTK event loop, window main with the web view, the asset scheme, the
// command bridge, events to the page and the ready-made services.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"
#include "core/config.hpp"
#include "core/handles.hpp"
#include "core/launch.hpp"
#include "shell/core_names.hpp"
#include "shell/events.hpp"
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
  // Commands of the app's, beside the shell's own; a name already in the table is refused.
  void add_commands(std::vector<core::Command> commands) { commands_.add(std::move(commands)); }
  // The threads the commands' lanes run on.
  void set_lanes(core::Lanes lanes) { lanes_ = std::move(lanes); }
  void set_setup_hook(SetupHook hook);
  void set_window_event_handler(WindowEventHandler handler);
  void set_second_launch_callback(SecondLaunchCallback callback);

  // The application context, built before the application (on the context thread).
  void set_context(config::AppContext context) { context_ = std::move(context); }

  // Builds the application and runs the event loop; answers the exit code.
  int run(RunEventCallback on_run_event);

  // From any thread.
  void request_exit(std::optional<int> code);
  void post(std::function<void()> fn);

  // Main thread only.
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view() const { return view_; }
  GtkApplication* application() const { return app_.get(); }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  bool show_window(std::string_view label);
  bool focus_window(std::string_view label);
  bool hide_window(std::string_view label);
  const config::AppContext& context() const { return context_; }
  // Events to the page (events.hpp).
  Events& events() { return events_; }
  // Every command of the page's the shell answers besides the ready-made services' (app, window,
  // webview, event and the app's commands).
  const core::CommandTable& commands() const { return commands_; }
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

  // Routes one call from the page: a permitted service command, or a command of the table. Every
  // call gets exactly one answer.
  void dispatch_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route = CallRoute::scheme);

  // The shared memory of the change board of captured windows (the capture module's), which the
  // page extension of window main's web process maps read-only: set by the app before it runs
  // (-1: none); the shell only hands the descriptor on.
  void set_change_board(int fd) { change_board_fd_ = fd; }
  int change_board() const { return change_board_fd_; }

 private:
  friend struct ShellCallbacks;
  void on_startup();
  int on_command_line(GApplicationCommandLine* cmdline);
  void create_main_window();
  void load_app_page();
  void setup_web_context();
  // Finds the call's handler: a service, the shell's own families or the command table.
  void route_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route);
  // The commands of the shell's own families (builtins.cpp).
  std::vector<core::Command> builtin_commands();
  // Window main, for a command of the window family; a CommandError when there is none.
  GtkWindow* main_window_for_call() const;
  void start_dragging(GtkWindow* w);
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
  Events events_;
  core::CommandTable commands_;
  core::Lanes lanes_;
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
  PageRestarts restarts_;
  guint restart_source_ = 0;
  int change_board_fd_ = -1;
  int exit_code_ = 0;
  bool exiting_ = false;
  std::optional<int> exit_waiting_;  // an exit that waits for the events the page was handed
  bool quit_began_ = false;
  bool quitting_ = false;  // an exit request without a code is held back
  bool ready_ = false;
  bool services_told_ = false;
};

}  // namespace velmora::shell
