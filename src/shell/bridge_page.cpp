// The bridge's fast route: calls and events through the page extension of window main's web
// process, with frames in shared-memory slots, and the clock's doorbell and the change board
// handed over once.
#include <gio/gunixfdlist.h>

#include <cstring>
#include <memory>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
#include "shell/call_reply.hpp"
#include "shell/core_names.hpp"
#include "shell/extension/frame_slots.hpp"
#include "shell/extension/protocol.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

namespace {

// The page extension's calls: window main's shell and the frame slots lent to its web process.
// Lives as long as the view, and lets go of the view's signals when it goes.
struct PageCalls {
  Shell& shell;
  WebKitWebView* view;
  page_extension::FrameSlots slots;
  ~PageCalls() { g_signal_handlers_disconnect_by_data(view, this); }
};

using FdListPtr = core::GObjectPtr<GUnixFDList>;
using MessagePtr = core::GObjectPtr<WebKitUserMessage>;

// The page extension's send hook: one reply message to the call's message. Bytes go into a frame
// slot (written once, on the answering thread) whenever one is free, or else ride in the message.
ReplyPtr page_call_reply(PageCalls& calls, WebKitUserMessage* message) {
  auto send = [message = std::make_shared<MessagePtr>(core::take_ref(message))](Answer& answer) {
    GVariant* parameters = nullptr;
    const char* kind = page_extension::error_reply;
    FdListPtr fds;
    switch (answer.kind) {
      case Answer::Kind::json:
        kind = page_extension::json_reply;
        parameters = g_variant_new_string(answer.text.c_str());
        break;
      case Answer::Kind::error:
        parameters = g_variant_new_string(answer.text.c_str());
        break;
      case Answer::Kind::lent:
        kind = page_extension::shared_reply;
        parameters = g_variant_new(page_extension::shared_type, answer.lent.id, static_cast<guint64>(answer.lent.size));
        fds.reset(g_unix_fd_list_new());
        if (g_unix_fd_list_append(fds.get(), answer.lent.fd, nullptr) < 0) fds.reset();
        break;
      case Answer::Kind::bytes: {
        kind = page_extension::bytes_reply;
        auto* data = new std::vector<std::uint8_t>(std::move(answer.bytes));
        parameters = g_variant_new_from_data(
            G_VARIANT_TYPE_BYTESTRING, data->data(), data->size(), TRUE,
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, data);
        break;
      }
    }
    webkit_user_message_send_reply(message->get(), webkit_user_message_new_with_fd_list(kind, parameters, fds.get()));
  };
  auto lend = [&calls](std::size_t size,
                       const std::function<void(std::uint8_t*)>& fill) -> std::optional<Answer::Lent> {
    auto lent = calls.slots.lend(size, fill);
    if (!lent) return std::nullopt;
    return Answer::Lent{lent->id, lent->size, lent->fd};
  };
  Shell* shell = &calls.shell;
  return std::make_shared<CallReply>([shell](std::function<void()> task) { shell->post(std::move(task)); },
                                     std::move(send), std::move(lend));
}

void refuse(WebKitUserMessage* message, const char* text) {
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(page_extension::error_reply, g_variant_new_string(text)));
}

// The extension of window main's web process asks once for the clock's doorbell.
void answer_doorbell(Shell& shell, WebKitWebView* view, WebKitUserMessage* message) {
  const int fd = view == shell.web_view() ? shell.events().hand_out_doorbell() : -1;
  if (fd < 0) {
    refuse(message, "no doorbell here");
    return;
  }
  const FdListPtr fds(g_unix_fd_list_new());
  if (g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) {
    refuse(message, "the doorbell could not be handed over");
    return;
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(page_extension::doorbell_reply, nullptr, fds.get()));
}

// The extension of window main's web process asks once for the change board.
void answer_changes(Shell& shell, WebKitWebView* view, WebKitUserMessage* message) {
  const int fd = view == shell.web_view() ? shell.change_board() : -1;
  const FdListPtr fds(g_unix_fd_list_new());
  if (fd < 0 || g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) {
    refuse(message, "no change board here");
    return;
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(page_extension::changes_reply, nullptr, fds.get()));
}

// Slots whose frames the page has taken: free for the next frames.
void take_back_slots(PageCalls& calls, GVariant* given_back) {
  gsize count = 0;
  const auto* ids = static_cast<const guint32*>(g_variant_get_fixed_array(given_back, &count, sizeof(guint32)));
  for (gsize i = 0; i < count; ++i) calls.slots.give_back(ids[i]);
}

gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* calls = static_cast<PageCalls*>(data);
  Shell& shell = calls->shell;
  if (std::strcmp(webkit_user_message_get_name(message), page_extension::doorbell_message) == 0) {
    answer_doorbell(shell, view, message);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), page_extension::changes_message) == 0) {
    answer_changes(shell, view, message);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), page_extension::call_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_extension::call_type))) {
    refuse(message, "the call could not be read");
    return TRUE;
  }
  const char *command = nullptr, *args_json = nullptr, *bytes_name = nullptr;
  GVariant* given_back = nullptr;
  GVariant* bytes = nullptr;
  g_variant_get(parameters, "(&s&s@au&s@ay)", &command, &args_json, &given_back, &bytes_name, &bytes);
  take_back_slots(*calls, core::GVariantPtr(given_back).get());
  const core::GVariantPtr owned_bytes(bytes);
  if (view != shell.web_view() || !shell.showing_app_page()) {
    refuse(message, "calls are answered only for the app's own page");
    return TRUE;
  }
  auto reply = page_call_reply(*calls, message);
  try {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(owned_bytes.get(), &size, 1));
    Json args = call_arguments(args_json, bytes_name, std::vector<std::uint8_t>(data, data + size));
    shell.dispatch_call(command, std::move(args), reply, CallRoute::page_extension);
  } catch (const ArgumentError& e) {
    reply->error(e.what());
  }
  return TRUE;
}

}  // namespace

namespace {

// An event whose loss matters: the extension's reply says whether the page dealt with it; a page
// process that ends first sends none, which counts as not handed.
struct PageEventWord {
  std::function<void(bool)> handed;
  static void on_reply(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PageEventWord> word(static_cast<PageEventWord*>(data));
    GError* error = nullptr;
    const MessagePtr reply(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const core::GErrorPtr failed(error);
    word->handed(reply && std::strcmp(webkit_user_message_get_name(reply.get()), page_extension::event_handed) == 0);
  }
};

class PageEventRoute final : public EventRoute {
 public:
  explicit PageEventRoute(Shell& shell) : shell_(shell) {}
  void send(const std::string& event, const std::string& payload_json, const std::string& id,
            std::function<void(bool)> handed) override {
    WebKitWebView* view = shell_.web_view();
    if (!handed) {
      // No reply is asked for: the event costs the web process one message and nothing comes back.
      webkit_web_view_send_message_to_page(
          view,
          webkit_user_message_new(page_extension::event_message,
                                  g_variant_new(page_extension::event_type, event.c_str(), payload_json.c_str())),
          nullptr, nullptr, nullptr);
      return;
    }
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new(
            page_extension::confirmed_event_message,
            g_variant_new(page_extension::confirmed_event_type, event.c_str(), payload_json.c_str(), id.c_str())),
        nullptr, PageEventWord::on_reply, new PageEventWord{std::move(handed)});
  }

 private:
  Shell& shell_;
};

}  // namespace

std::unique_ptr<EventRoute> page_event_route(Shell& shell) { return std::make_unique<PageEventRoute>(shell); }

void register_page_calls(Shell& shell, WebKitWebView* view) {
  auto* calls = new PageCalls{shell, view, {}};
  g_object_set_data_full(G_OBJECT(view), "velmora-page-calls", calls,
                         [](gpointer data) { delete static_cast<PageCalls*>(data); });
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), calls);
  // A new web process maps the slots afresh; what the old one held is free.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<PageCalls*>(data)->slots.give_back_all();
                   }),
                   calls);
}

}  // namespace velmora::shell
