// The global-shortcut service: system-wide hotkeys on X11. `register` takes `shortcuts` (a list
// of accelerator texts) and `handler` (the page's channel number); each press and release of a
// registered shortcut reaches the page as the event "global-shortcut" with {channel, shortcut,
// state: "Pressed" | "Released"}. A page that loads again starts with no shortcuts.
//
// When the page's web process ends (a crash) its shortcuts stay taken: their presses wait (up to
// Options::presses_kept of them, many minutes of pressing; releases are not kept), and reach the
// page that comes back on the channel it registers the same shortcut under, so no press made
// meanwhile goes to another app or is lost. A press counts as delivered once the page has dealt
// with it (saved it); until then it waits the same way. What the new page has not taken back
// within the bound of its load is let go. A press that cannot be kept (past the bound, let go, or
// the process ending) is told to the page as one not kept (Events::presses_not_kept). From the
// start of a quit the hotkeys' keys reach the program in front.
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "core/handles.hpp"
#include "shell/core_names.hpp"
#include "shell/services/global_shortcut_keys.hpp"
#include "shell/services/global_shortcut_x11.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {

using shortcuts::Accelerator;

constexpr std::string_view event_name = "global-shortcut";
// How long the shortcuts of a crashed page stay taken, and their presses wait, for the new page.
constexpr std::chrono::seconds kept_bound{30};

class GlobalShortcut final : public Service {
 public:
  std::string_view family() const override { return "global-shortcut"; }

  void attach(Shell& shell, WebKitWebView* view) override {
    shell_ = &shell;
    view_signals_.hold(view, this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_COMMITTED) static_cast<GlobalShortcut*>(self)->page_loaded();
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                       static_cast<GlobalShortcut*>(self)->page_crashed();
                     }),
                     this);
  }

  // From the start of a quit, the hotkeys' keys reach the program in front; a press taken before
  // is still handed to the page.
  void quit_began(Shell&) override {
    if (grabber_) grabber_->let_go();
  }

  // Presses still waiting are lost with the process.
  void before_exit(Shell& shell) override {
    shell.events().presses_not_kept(waiting_.size());
    waiting_.clear();
  }

  bool handle(Shell& shell, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    const std::string cmd = "plugin:global-shortcut|" + std::string(command);
    if (command == "register") {
      auto list = accelerators(args, cmd);
      auto channel = arg_u64(args, "handler", cmd);
      add(shell, list, channel);
      reply->json(nullptr);
    } else if (command == "unregister") {
      for (const auto& a : accelerators(args, cmd)) remove(a.text());
      reply->json(nullptr);
    } else if (command == "unregister_all") {
      clear();
      reply->json(nullptr);
    } else if (command == "is_registered") {
      reply->json(channels_.count(accelerator(arg_text(args, "shortcut", cmd), "shortcut", cmd).text()) > 0);
    } else {
      return false;
    }
    return true;
  }

 private:
  core::SignalsOn view_signals_;
  struct Waiting {
    std::string shortcut;
    bool pressed;
    std::string id;  // its delivery id, the same however often it is handed to a page
  };
  static Accelerator accelerator(const std::string& text, std::string_view key, std::string_view cmd) {
    try {
      return shortcuts::parse_accelerator(text);
    } catch (const shortcuts::AcceleratorError& e) {
      argument_error(key, cmd, "\"" + text + "\" is not a shortcut: " + e.what());
    }
  }

  static std::vector<Accelerator> accelerators(const Json& args, std::string_view cmd) {
    const Json& list = required_arg(args, "shortcuts", cmd);
    if (!list.is_array())
      argument_error("shortcuts", cmd, "invalid type: " + describe_json(list) + ", expected a sequence");
    std::vector<Accelerator> out;
    for (const Json& item : list) {
      if (!item.is_string())
        argument_error("shortcuts", cmd, "invalid type: " + describe_json(item) + ", expected a string");
      out.push_back(accelerator(item.get<std::string>(), "shortcuts", cmd));
    }
    return out;
  }

  shortcuts::KeyGrabber& grabber(Shell& shell) {
    if (!grabber_) {
      GdkDisplay* display = gdk_display_get_default();
      if (!display || !GDK_IS_X11_DISPLAY(display)) throw CommandError("Global shortcuts need an X11 desktop session.");
      grabber_ = std::make_unique<shortcuts::KeyGrabber>(
          display, [this, &shell](const std::string& s, bool pressed) { on_key(shell, s, pressed); });
    }
    return *grabber_;
  }

  void on_key(Shell& shell, const std::string& s, bool pressed) {
    if (auto it = channels_.find(s); it != channels_.end()) {
      send(shell, it->second, Waiting{s, pressed, shell.events().next_delivery_id()});
    } else if (kept_.count(s)) {
      keep(shell, Waiting{s, pressed, shell.events().next_delivery_id()});
    }
  }

  // A press waits for the page, within the bound; a release is of no use to it.
  void keep(Shell& shell, Waiting press) {
    if (!press.pressed) return;
    if (waiting_.size() >= shell.options().presses_kept ||
        (!channels_.count(press.shortcut) && !kept_.count(press.shortcut))) {
      shell.events().presses_not_kept(1);
      return;
    }
    waiting_.push_back(std::move(press));
  }

  // A press the page's process did not deal with (it ended first) waits for the page that comes
  // back, which gets it under the same delivery id: a press the old page had saved is known there.
  void send(Shell& shell, std::uint64_t channel, Waiting press) {
    const Json payload{
        {"channel", channel}, {"shortcut", press.shortcut}, {"state", press.pressed ? "Pressed" : "Released"}};
    std::string id = press.id;
    shell.events().emit_confirmed(event_name, payload, std::move(id),
                                  [this, &shell, press = std::move(press)] { keep(shell, press); });
  }

  // Takes every shortcut of the list, or none of them. One still taken for a crashed page is
  // taken over as it is, and its waiting presses go to the new channel.
  void add(Shell& shell, const std::vector<Accelerator>& list, std::uint64_t channel) {
    std::vector<std::string> texts;
    for (const auto& a : list) {
      std::string text = a.text();
      if (channels_.count(text) || std::find(texts.begin(), texts.end(), text) != texts.end())
        throw CommandError(text + " is already registered.");
      texts.push_back(text);
    }
    auto& g = grabber(shell);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (kept_.count(texts[i])) continue;
      try {
        g.grab(list[i]);
      } catch (const shortcuts::GrabError& e) {
        for (std::size_t j = 0; j < i; ++j)
          if (!kept_.count(texts[j])) g.ungrab(texts[j]);
        throw CommandError(e.what());
      }
    }
    for (const auto& text : texts) {
      channels_[text] = channel;
      kept_.erase(text);
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (std::find(texts.begin(), texts.end(), it->shortcut) == texts.end()) {
        ++it;
        continue;
      }
      send(shell, channel, std::move(*it));
      it = waiting_.erase(it);
    }
  }

  // The page's process ended: its shortcuts stay taken for the page that comes back, however long
  // that takes; once it is there, for at most the bound.
  void page_crashed() {
    for (const auto& [text, channel] : channels_) kept_.insert(text);
    channels_.clear();
    ++kept_generation_;
  }

  void expire_kept() {
    ++kept_generation_;
    g_timeout_add_seconds(
        static_cast<guint>(kept_bound.count()),
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Expiry*>(data)->service;
          if (static_cast<Expiry*>(data)->generation == self->kept_generation_) self->let_go_kept();
          delete static_cast<Expiry*>(data);
          return G_SOURCE_REMOVE;
        },
        new Expiry{this, kept_generation_});
  }

  // A page loads: a crashed page's shortcuts wait for it; any other load starts with none.
  void page_loaded() {
    if (!kept_.empty()) {
      expire_kept();
      return;
    }
    clear();
    drop_waiting();
  }

  void let_go_kept() {
    for (const auto& text : kept_)
      if (grabber_) grabber_->ungrab(text);
    kept_.clear();
    drop_waiting();
  }

  void drop_waiting() {
    if (shell_ && !waiting_.empty()) shell_->events().presses_not_kept(waiting_.size());
    waiting_.clear();
  }

  void remove(const std::string& text) {
    if (!channels_.erase(text) && !kept_.erase(text)) return;
    if (grabber_) grabber_->ungrab(text);
  }

  // Lets go of the page's shortcuts; those kept for a crashed page stay until taken over or let go.
  void clear() {
    for (const auto& [text, channel] : channels_)
      if (grabber_) grabber_->ungrab(text);
    channels_.clear();
  }

  struct Expiry {
    GlobalShortcut* service;
    int generation;
  };
  Shell* shell_ = nullptr;
  std::unique_ptr<shortcuts::KeyGrabber> grabber_;
  std::map<std::string, std::uint64_t> channels_;  // registered shortcut -> the page's channel
  std::set<std::string> kept_;                     // taken for a crashed page, waiting for the new one
  std::deque<Waiting> waiting_;                    // their presses meanwhile, in order
  int kept_generation_ = 0;
};

}  // namespace
std::unique_ptr<Service> global_shortcut() { return std::make_unique<GlobalShortcut>(); }
}  // namespace velmora::shell::services
