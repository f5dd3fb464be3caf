// Desktop notifications for the page, through org.freedesktop.Notifications. Permission is
// always granted to the app's own page. Two ways in, both sent the same way:
//  - the service's commands (notification_content.hpp gives their arguments);
//  - the page's standard `Notification` interface: the app's origin is granted notification
//    permission up front, and WebKit's show-notification is sent to the daemon here.
// A missing daemon answers an error text the page may ignore. Clicking a notification shows and
// focuses window main.
#include <algorithm>
#include <map>
#include <memory>

#include "core/handles.hpp"
#include "shell/core_names.hpp"
#include "shell/services/notification_sender.hpp"
#include "shell/services/services.hpp"

namespace velmora::shell::services {
namespace {

using notification::Content;
using notification::Notifier;

bool shows_app_page(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  std::string prefix = std::string(config::app_origin) + "/";
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

// The app's own origin may show notifications without asking; no other origin may.
void grant_app_origin(WebKitWebContext* context) {
  const core::Owned<WebKitSecurityOrigin, webkit_security_origin_unref> origin(
      webkit_security_origin_new_for_uri(std::string(config::app_origin).c_str()));
  GList allowed = {origin.get(), nullptr, nullptr};
  webkit_web_context_initialize_notification_permissions(context, &allowed, nullptr);
}

std::string failure_text(const std::string& why) { return "Velmora couldn't show a notification: " + why; }

class NotificationService final : public Service {
 public:
  NotificationService() {
    notifier_.on_clicked = [this](std::uint32_t id) { clicked(id); };
    notifier_.on_closed = [this](std::uint32_t id) { closed_by_daemon(id); };
  }

  std::string_view family() const override { return "notification"; }
  void init(Shell& shell) override { shell_ = &shell; }

  void attach(Shell& shell, WebKitWebView* view) override {
    shell_ = &shell;
    WebKitWebContext* context = webkit_web_view_get_context(view);
    grant_app_origin(context);
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* c, gpointer) { grant_app_origin(c); }), nullptr);
    // WebKit still asks when the page calls Notification.requestPermission(). Only the top
    // page's own requests get here (WebKit refuses those of cross-origin frames), so the answer
    // is yes for the app's page and no for any other.
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
                       if (shows_app_page(v))
                         webkit_permission_request_allow(request);
                       else
                         webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     nullptr);
    view_signals_.hold(view, this);
    g_signal_connect(view, "show-notification",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitNotification* n, gpointer self) -> gboolean {
                       if (shows_app_page(v)) static_cast<NotificationService*>(self)->show_from_page(n);
                       return TRUE;
                     }),
                     this);
  }

  bool handle(Shell& shell, std::string_view command, const Json& args, const ReplyPtr& reply) override {
    shell_ = &shell;
    const std::string cmd = "plugin:notification|" + std::string(command);
    if (command == "is_permission_granted") {
      reply->json(true);
    } else if (command == "request_permission" || command == "permission_state" || command == "check_permissions") {
      reply->json("granted");
    } else if (command == "notify" || command == "show") {
      Content content = notification::read_content(required_arg(args, "options", cmd), "options", cmd);
      notifier_.show(content, [reply](std::optional<std::uint32_t> id, const std::string& why) {
        if (id)
          reply->json(*id);
        else
          reply->error(failure_text(why));
      });
    } else if (command == "batch") {
      batch(notification::read_contents(args, "notifications", cmd), reply);
    } else if (command == "cancel" || command == "remove_active") {
      std::vector<std::uint32_t> ids;
      if (command == "remove_active" && (!args.is_object() || !args.contains("notifications"))) {
        for (auto& n : notifier_.active()) ids.push_back(n["id"].get<std::uint32_t>());
      } else {
        ids = notification::read_ids(args, "notifications", cmd);
      }
      for (auto id : ids) notifier_.close(id);
      reply->json(nullptr);
    } else if (command == "get_active") {
      reply->json(notifier_.active());
    } else if (command == "get_pending") {
      reply->json(Json::array());  // nothing is ever scheduled for later
    } else {
      return false;
    }
    return true;
  }

 private:
  core::SignalsOn view_signals_;
  // Answers null once every notification went out, or the first failure's text.
  void batch(const std::vector<Content>& contents, const ReplyPtr& reply) {
    if (contents.empty()) return reply->json(nullptr);
    struct Progress {
      std::size_t left;
      std::string failure;
    };
    auto progress = std::make_shared<Progress>(Progress{contents.size(), ""});
    for (auto& c : contents) {
      notifier_.show(c, [progress, reply](std::optional<std::uint32_t> id, const std::string& why) {
        if (!id && progress->failure.empty()) progress->failure = failure_text(why);
        if (--progress->left > 0) return;
        if (progress->failure.empty())
          reply->json(nullptr);
        else
          reply->error(progress->failure);
      });
    }
  }

  void show_from_page(WebKitNotification* n) {
    const gchar* title = webkit_notification_get_title(n);
    const gchar* body = webkit_notification_get_body(n);
    // Held until the daemon answers, and from then on while it shows the notification.
    auto held = std::make_shared<core::GObjectPtr<WebKitNotification>>(core::take_ref(n));
    notifier_.show(
        {title ? title : "", body ? body : ""}, [this, held](std::optional<std::uint32_t> id, const std::string&) {
          // A page cannot be told that the daemon is missing; its notification just does not show.
          if (!id) return;
          PageNote& note = page_notes_[*id];
          note.note = std::move(*held);
          note.signals.hold(note.note.get(), this);
          g_signal_connect(note.note.get(), "closed", G_CALLBACK(+[](WebKitNotification* closed, gpointer self) {
                             static_cast<NotificationService*>(self)->closed_by_page(closed);
                           }),
                           this);
        });
  }

  void closed_by_page(WebKitNotification* n) {
    auto it = std::find_if(page_notes_.begin(), page_notes_.end(),
                           [n](const auto& entry) { return entry.second.note.get() == n; });
    if (it == page_notes_.end()) return;
    notifier_.close(it->first);
    page_notes_.erase(it);
  }

  void closed_by_daemon(std::uint32_t id) {
    auto it = page_notes_.find(id);
    if (it == page_notes_.end()) return;
    // Out of the map, and its "closed" handler gone, before the page's onclose runs: the daemon
    // has closed it already.
    const core::GObjectPtr<WebKitNotification> n = std::move(it->second.note);
    page_notes_.erase(it);
    webkit_notification_close(n.get());  // the page's onclose
  }

  void clicked(std::uint32_t id) {
    if (auto it = page_notes_.find(id); it != page_notes_.end()) webkit_notification_clicked(it->second.note.get());
    if (!shell_) return;
    shell_->show_window(shell_->context().window.label);
    shell_->focus_window(shell_->context().window.label);
  }

  // A notification of the page's that the daemon shows: held, with its "closed" handler, until
  // either side closes it or the service goes.
  struct PageNote {
    core::GObjectPtr<WebKitNotification> note;
    core::SignalsOn signals;  // let go of before the notification
  };

  Shell* shell_ = nullptr;
  Notifier notifier_;
  std::map<std::uint32_t, PageNote> page_notes_;
};

}  // namespace
std::unique_ptr<Service> notification() { return std::make_unique<NotificationService>(); }
}  // namespace velmora::shell::services
