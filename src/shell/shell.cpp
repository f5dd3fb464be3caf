// The window shell's lifecycle: start-up, the one route onto the main thread, exit, and window
// main with its view. Options are read in options.cpp, events reach the page in events.cpp, calls
// are routed in builtins.cpp.
#include "shell/shell.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/handles.hpp"
#include "shell/abort_restart.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/core_names.hpp"
#include "shell/display_loss.hpp"
#include "shell/extension/protocol.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

namespace {

// The argument list as a program's argv: pointers into `args`, ending with null.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Shell::Shell(Options options)
    : options_(std::move(options)),
      events_([this](std::function<void()> task) { post(std::move(task)); }, [this] { return showing_app_page(); },
              script_event_route(*this), page_event_route(*this)) {
  commands_.add(builtin_commands());
  commands_.add(events_.commands());
  // An exit that waits for the events the page was handed goes once the page has dealt with them.
  events_.on_all_settled([this] {
    if (exit_waiting_) finish_exit(*exit_waiting_);
  });
}

Shell::~Shell() {
  if (restart_source_) g_source_remove(restart_source_);
}

void Shell::add_service(std::unique_ptr<Service> service) { services_.push_back(std::move(service)); }
void Shell::set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
void Shell::set_window_event_handler(WindowEventHandler h) { window_event_handler_ = std::move(h); }
void Shell::set_second_launch_callback(SecondLaunchCallback cb) { second_launch_ = std::move(cb); }

Service* Shell::service(std::string_view family) const {
  for (auto& s : services_)
    if (s->family() == family) return s.get();
  return nullptr;
}

struct ShellCallbacks {
  static void startup(GApplication*, gpointer self) { static_cast<Shell*>(self)->on_startup(); }
  static int command_line(GApplication*, GApplicationCommandLine* cl, gpointer self) {
    return static_cast<Shell*>(self)->on_command_line(cl);
  }
  static gboolean exit_signal(gpointer self) {
    static_cast<Shell*>(self)->request_exit(std::nullopt);
    return G_SOURCE_CONTINUE;
  }
  static gboolean quit_signal(gpointer self) {
    static_cast<Shell*>(self)->on_quit_signal();
    return G_SOURCE_CONTINUE;
  }
};

int Shell::run(RunEventCallback on_run_event) {
  on_run_event_ = std::move(on_run_event);
  // The window class other programs see (and that screen capture leaves out): "Velmora".
  g_set_prgname("velmora");
  gdk_set_program_class("Velmora");
  // Held by this thread from before the start-up (which may run in make_application) to the end, so
  // that no other thread ever runs the main loop's work.
  g_main_context_acquire(nullptr);
  restart_on_abort(*this);
  make_application();
  std::vector<char*> argv = argv_of(options_.argv);
  int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(argv.size() - 1), argv.data());
  g_main_context_release(nullptr);
  return ready_ ? exit_code_ : status;
}

void Shell::new_application(GApplicationFlags flags) {
  app_.reset(gtk_application_new(std::string(config::app_id()).c_str(), flags));
  if (!app_) {
    std::fprintf(stderr, "error while building Velmora\n");
    std::fflush(stderr);
    _exit(1);
  }
  app_signals_.hold(app_.get(), this);
  g_signal_connect(app_.get(), "startup", G_CALLBACK(ShellCallbacks::startup), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(ShellCallbacks::command_line), this);
}

void Shell::make_application() {
  if (options_.start == launch::Start::alone) {
    new_application(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    return;
  }
  new_application(G_APPLICATION_HANDLES_COMMAND_LINE);
  // Registered here (it starts up as the single instance) to learn whether another instance took
  // the name after the launcher looked: then the launcher, started afresh, hands this launch over
  // or waits for that instance to end. A start that already came back once runs alone instead.
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(app_.get()), nullptr, &error);
  g_clear_error(&error);
  if (registered && !g_application_get_is_remote(G_APPLICATION(app_.get()))) return;
  app_.reset();
  if (options_.start == launch::Start::listening || options_.start == launch::Start::restored) {
    launch::start_again(argv_of(options_.argv).data(), launch::start_again_note, options_.lock_fd);
  }
  new_application(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
}

void Shell::on_startup() {
  if (options_.start == launch::Start::restored) take_over_from_ended_start(*this);
  // A logout, a shutdown, kill or Ctrl+C in a terminal: the app quits as its own quit does, so
  // the timer and the counts not yet sent are saved first.
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signo, ShellCallbacks::quit_signal, this);
  // Losing the X display is another way out that the page must hear of.
  quit_when_display_lost(*this);
  for (auto& s : services_) s->init(*this);
  setup_web_context();
  // Started again after WebKit ended the app: the page comes back as after a crash of its own.
  if (options_.start == launch::Start::restored) events_.page_down("page-restored", Json{{"reason", "crashed"}});
  create_main_window();
  if (setup_hook_) {
    if (auto error = setup_hook_(*this)) {
      std::fprintf(stderr, "Velmora could not start: %s\n", error->c_str());
      std::fflush(stderr);
      _exit(1);
    }
  }
  // Not SIGUSR1: the JavaScript engine in this process suspends its threads with SIGUSR1 while it
  // collects garbage, and a handler of ours there would leave the collector waiting for ever.
  if (options_.test_hooks) g_unix_signal_add(SIGUSR2, ShellCallbacks::exit_signal, this);
  g_application_hold(G_APPLICATION(app_.get()));
  ready_ = true;
  RunEvent ready{RunEvent::Kind::ready, std::nullopt};
  raise_run_event(ready);
}

int Shell::on_command_line(GApplicationCommandLine* cmdline) {
  if (!g_application_command_line_get_is_remote(cmdline)) return 0;
  // A launch while the app quits would be lost with it: that launch starts once this one has gone.
  if (quitting_ || exiting_) return launch::instance_leaving;
  int argc = 0;
  const core::Owned<gchar*, g_strfreev> argv(g_application_command_line_get_arguments(cmdline, &argc));
  std::vector<std::string> args;
  args.reserve(argc);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv.get()[i]);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  if (second_launch_) second_launch_(*this, args, cwd ? cwd : "");
  return 0;
}

void Shell::raise_run_event(RunEvent& event) {
  if (on_run_event_) on_run_event_(*this, event);
}

void Shell::post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::request_exit(std::optional<int> code) {
  post([this, code] {
    if (exiting_) return;
    quit_began();
    RunEvent event{RunEvent::Kind::exit_requested, code};
    raise_run_event(event);
    if (!code && event.prevent_exit) {
      quitting_ = true;
      return;
    }
    // Presses the page was handed are counted first, within the bound.
    if (events_.confirming() > 0 && view_) {
      if (exit_waiting_) return;
      exit_waiting_ = code.value_or(0);
      g_timeout_add_seconds(
          static_cast<guint>(exit_settle_bound.count()),
          +[](gpointer self) -> gboolean {
            auto* shell = static_cast<Shell*>(self);
            shell->finish_exit(*shell->exit_waiting_);
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    }
    finish_exit(code.value_or(0));
  });
}

void Shell::quit_began() {
  if (quit_began_) return;
  quit_began_ = true;
  for (auto& s : services_) s->quit_began(*this);
}

void Shell::on_quit_signal() {
  // The first asks the app to quit; one more while it quits (someone who means it) ends it now.
  if (quitting_)
    request_exit(0);
  else
    request_exit(std::nullopt);
}

void Shell::services_before_exit() {
  if (services_told_) return;
  services_told_ = true;
  for (auto& s : services_) s->before_exit(*this);
}

void Shell::finish_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  services_before_exit();
  RunEvent event{RunEvent::Kind::exit, code};
  raise_run_event(event);
  // The page goes first, so its web process ends cleanly with us.
  if (main_window_) gtk_widget_destroy(GTK_WIDGET(main_window_));
  main_window_ = nullptr;
  view_ = nullptr;
  g_application_release(G_APPLICATION(app_.get()));
  g_application_quit(G_APPLICATION(app_.get()));
}

bool Shell::showing_app_page() const {
  if (!view_) return false;
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  const std::string prefix = std::string(config::app_origin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

GtkWindow* Shell::window(std::string_view label) const {
  return label == context_.window.label ? main_window_ : nullptr;
}

bool Shell::show_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return false;
  show_at_kept_place(w);
  return true;
}

bool Shell::focus_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return false;
  show_at_kept_place(w);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_focus(gw, GDK_CURRENT_TIME);
  return true;
}

bool Shell::hide_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return false;
  hide_keeping_place(w);
  return true;
}

void Shell::release_instance_name() {
  if (!app_) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
  if (!bus) return;
  const core::GVariantPtr released(
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", std::string(config::app_id()).c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

namespace {

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "WebKit says it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "WebKit says it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "WebKit says the app ended it";
  }
  return "WebKit gives no reason";
}

}  // namespace

void Shell::page_process_ended(WebKitWebProcessTerminationReason reason) {
  const auto pause = restarts_.ended(std::chrono::steady_clock::now());
  std::fprintf(stderr, "Velmora: the page's web process ended (%s); loading the page again%s.\n",
               termination_reason(reason),
               pause.count() == 0 ? "" : (" in " + std::to_string(pause.count()) + " ms").c_str());
  std::fflush(stderr);
  // The page that comes back hears that it is not a start of the app, whenever it comes; what the
  // shell holds for it waits as long as that takes.
  events_.page_down("page-restored",
                    Json{{"reason", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed"}});
  if (restart_source_) g_source_remove(restart_source_);
  restart_source_ = g_timeout_add(
      static_cast<guint>(pause.count()),
      +[](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->restart_source_ = 0;
        if (!shell->view_ || shell->exiting_) return G_SOURCE_REMOVE;
        shell->restarts_.reloaded(std::chrono::steady_clock::now());
        // A new web process for the app's page; should it end too, this runs again. (The view
        // forgets its address with its process, so a reload would load nothing.)
        shell->load_app_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::setup_web_context() {
  web_context_.reset(webkit_web_context_new());
  context_signals_.hold(web_context_.get(), this);
  register_asset_scheme(*this, web_context_.get());
  register_ipc_scheme(*this, web_context_.get());
  if (options_.automation) enable_automation(*this, web_context_.get());
}

void Shell::load_app_page() {
  const std::string page = std::string(config::app_origin) + "/" + std::string(context_.window.page);
  webkit_web_view_load_uri(view_, page.c_str());
}

void Shell::create_main_window() {
  WindowParts parts = build_main_window(*this, app_.get(), web_context_.get());
  main_window_ = parts.window;
  view_ = parts.view;
  window_signals_.hold(main_window_, this);
  view_signals_.hold(view_, this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     // A new page starts with no listeners.
                     if (e != WEBKIT_LOAD_COMMITTED) return;
                     static_cast<Shell*>(self)->events_.page_loaded();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     // The next web process asks for the doorbell afresh; the page's listeners
                     // went with it, so events wait for the page that comes back.
                     static_cast<Shell*>(self)->events_.page_process_ended();
                   }),
                   this);
  g_signal_connect(view_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                     auto* shell = static_cast<Shell*>(self);
                     shell->last_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(e)));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(main_window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<Shell*>(self);
                     if (shell->window_event_handler_)
                       shell->window_event_handler_(*shell, shell->context_.window.label, WindowEvent::close_requested);
                     return TRUE;  // the handler decides; the window is never destroyed by a close
                   }),
                   this);
  g_signal_connect(main_window_, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     bool active = gtk_window_is_active(GTK_WINDOW(w));
                     if (shell->window_event_handler_)
                       shell->window_event_handler_(*shell, shell->context_.window.label,
                                                    active ? WindowEvent::focused : WindowEvent::unfocused);
                     shell->events_.emit("window-focus", Json(active));
                   }),
                   this);
  g_signal_connect(main_window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     if (shell->exiting_) return;
                     // The last window is gone: an exit request without a code.
                     shell->main_window_ = nullptr;
                     shell->view_ = nullptr;
                     shell->request_exit(std::nullopt);
                   }),
                   this);
  for (auto& s : services_) s->attach(*this, view_);
  load_app_page();
  gtk_widget_show_all(GTK_WIDGET(main_window_));
  if (context_.window.focus) focus_window(context_.window.label);
}

}  // namespace velmora::shell
