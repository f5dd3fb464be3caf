// The bridge's fast route: calls and events through the page extension of window main's web
// process, with frames in shared-memory slots, and the clock's doorbell and the change board
// handed over once.
#include <gio/gunixfdlist.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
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

// Answers one call from the page extension with one reply message; the first answer wins, and
// WebKit is only touched on the main thread.
class PageCallReply final : public Reply {
 public:
  PageCallReply(PageCalls& calls, WebKitUserMessage* message)
      : calls_(calls), message_(std::make_shared<core::GObjectPtr<WebKitUserMessage>>(core::take_ref(message))) {}
  ~PageCallReply() override {
    answer(page_extension::error_reply, g_variant_new_string("the command ended without an answer"));
  }
  void json(Json value) override {
    answer(page_extension::json_reply, g_variant_new_string(to_json_text(value).c_str()));
  }
  // Bytes go into a frame slot (copied once, on this worker); only when none is free do they
  // ride in the message.
  void bytes(std::vector<std::uint8_t> data) override {
    const bool slot = answer_in_slot(data.size(), [&](std::uint8_t* memory) {
      if (!data.empty()) std::memcpy(memory, data.data(), data.size());
    });
    if (!slot) send_bytes(std::make_unique<std::vector<std::uint8_t>>(std::move(data)));
  }
  // Written straight into a frame slot, or into the message when none is free.
  void bytes_filled(std::size_t size, const std::function<void(std::uint8_t*)>& fill) override {
    if (answer_in_slot(size, fill)) return;
    auto owned = std::make_unique<std::vector<std::uint8_t>>(size);
    fill(owned->data());
    send_bytes(std::move(owned));
  }
  void error(std::string text) override { answer(page_extension::error_reply, g_variant_new_string(text.c_str())); }

 private:
  // The answer in a free frame slot, which `fill` writes; false when none is free.
  bool answer_in_slot(std::size_t size, const std::function<void(std::uint8_t*)>& fill) {
    auto lent = calls_.slots.lend(size, fill);
    if (!lent) return false;
    if (!answer(page_extension::shared_reply, g_variant_new("(ut)", lent->id, static_cast<guint64>(lent->size)),
                lent->fd))
      calls_.slots.give_back(lent->id);
    return true;
  }
  // The bytes in the message itself, which takes them.
  void send_bytes(std::unique_ptr<std::vector<std::uint8_t>> owned) {
    auto* data = owned.release();
    answer(page_extension::bytes_reply,
           g_variant_new_from_data(
               G_VARIANT_TYPE_BYTESTRING, data->data(), data->size(), TRUE,
               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, data));
  }
  // Sends the answer unless one was sent; `fd` (a slot's, which outlives the reply) goes along.
  // Answers whether this was the answer.
  bool answer(const char* kind, GVariant* floating, int fd = -1) {
    std::shared_ptr<core::GVariantPtr> parameters = std::make_shared<core::GVariantPtr>(core::take_variant(floating));
    if (answered_.exchange(true)) return false;
    calls_.shell.post([message = message_, kind, parameters, fd] {
      FdListPtr fds(fd >= 0 ? g_unix_fd_list_new() : nullptr);
      if (fds && g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) fds.reset();
      webkit_user_message_send_reply(message->get(),
                                     webkit_user_message_new_with_fd_list(kind, parameters->get(), fds.get()));
    });
    return true;
  }
  PageCalls& calls_;
  std::shared_ptr<core::GObjectPtr<WebKitUserMessage>> message_;
  std::atomic<bool> answered_{false};
};

void refuse(WebKitUserMessage* message, const char* text) {
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(page_extension::error_reply, g_variant_new_string(text)));
}

// The extension of window main's web process asks once for the clock's doorbell.
void answer_doorbell(Shell& shell, WebKitWebView* view, WebKitUserMessage* message) {
  const int fd = view == shell.web_view() ? shell.hand_out_doorbell() : -1;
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
  auto reply = std::make_shared<PageCallReply>(*calls, message);
  try {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(owned_bytes.get(), &size, 1));
    Json args = page_call_arguments(args_json, bytes_name, std::vector<std::uint8_t>(data, data + size));
    shell.dispatch_call(command, std::move(args), reply, CallRoute::page_extension);
  } catch (const ArgumentError& e) {
    reply->error(e.what());
  }
  return TRUE;
}

}  // namespace

void send_page_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  // No reply is asked for: the event costs the web process one message and nothing comes back.
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(page_extension::event_message,
                              g_variant_new("(ss)", event.c_str(), payload_json.c_str())),
      nullptr, nullptr, nullptr);
}

Json page_call_arguments(std::string_view args_json, std::string_view bytes_name, std::vector<std::uint8_t> bytes) {
  Json args = args_json.empty() ? Json::object() : parse_call_json(args_json).value_or(Json(nullptr));
  if (bytes_name.empty()) return args;
  if (!args.is_object()) return Json(nullptr);
  args[std::string(bytes_name)] = Json::binary(std::move(bytes));
  return args;
}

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
