// The global-shortcut service: system-wide hotkeys on X11. `register` takes `shortcuts` (a list
// of accelerator texts) and `handler` (the page's channel number); each press and release of a
// registered shortcut reaches the page as the event "global-shortcut" with {channel, shortcut,
// state: "Pressed" | "Released"}. A page that loads again starts with no shortcuts.
#include <gdk/gdkx.h>

#include <algorithm>
#include <map>
#include <memory>

#include "shell/args.hpp"
#include "shell/services/global_shortcut_keys.hpp"
#include "shell/services/global_shortcut_x11.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {

using shortcuts::Accelerator;

constexpr std::string_view event_name = "global-shortcut";

class GlobalShortcut final : public Service {
 public:
  std::string_view family() const override { return "global-shortcut"; }

  void attach(Shell&, WebKitWebView* view) override {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_COMMITTED) static_cast<GlobalShortcut*>(self)->clear();
                     }),
                     this);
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
      grabber_ = std::make_unique<shortcuts::KeyGrabber>(display, [this, &shell](const std::string& s, bool pressed) {
        auto it = channels_.find(s);
        if (it == channels_.end()) return;
        shell.emit(event_name,
                   Json{{"channel", it->second}, {"shortcut", s}, {"state", pressed ? "Pressed" : "Released"}});
      });
    }
    return *grabber_;
  }

  // Takes every shortcut of the list, or none of them.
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
      try {
        g.grab(list[i]);
      } catch (const shortcuts::GrabError& e) {
        for (std::size_t j = 0; j < i; ++j) g.ungrab(texts[j]);
        throw CommandError(e.what());
      }
    }
    for (const auto& text : texts) channels_[text] = channel;
  }

  void remove(const std::string& text) {
    if (!channels_.erase(text)) return;
    if (grabber_) grabber_->ungrab(text);
  }

  void clear() {
    channels_.clear();
    if (grabber_) grabber_->ungrab_all();
  }

  std::unique_ptr<shortcuts::KeyGrabber> grabber_;
  std::map<std::string, std::uint64_t> channels_;  // registered shortcut -> the page's channel
};

}  // namespace
std::unique_ptr<Service> global_shortcut() { return std::make_unique<GlobalShortcut>(); }
}  // namespace velmora::shell::services
