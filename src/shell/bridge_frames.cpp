// The bridge's route for frames by script-message reply: capture_frame answered as base64 text
// in the reply of a message to the handler "velmoraFrame", guarded by the launch's key.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
#include "shell/core_names.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

bool frame_message_allowed(std::string_view key, std::string_view launch_key, bool showing_app_page) {
  if (!showing_app_page || launch_key.empty() || key.size() != launch_key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(key[i] ^ launch_key[i]);
  return diff == 0;
}

namespace {

using MessageReplyPtr = core::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// What one answer holds on to until it has been given on the main thread, where it is let go.
struct FrameAnswer {
  MessageReplyPtr reply;
  core::GObjectPtr<JSCContext> context;
};

// Answers one message to the frame handler: a frame as base64 text, or the error text as the
// message's rejection. WebKit is only touched on the main thread.
class FrameReply final : public Reply {
 public:
  FrameReply(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
      : shell_(shell), answer_{MessageReplyPtr(webkit_script_message_reply_ref(reply)), core::take_ref(context)} {}
  ~FrameReply() override {
    if (!answered_.exchange(true)) finish(std::nullopt, "the command ended without an answer");
  }
  void json(Json value) override { answer(std::nullopt, to_json_text(value)); }
  void bytes(std::vector<std::uint8_t> data) override {
    // Encoded here, on the worker that took the frame.
    const core::GFreePtr<> text(g_base64_encode(data.data(), data.size()));
    answer(std::string(text.get()), std::nullopt);
  }
  void error(std::string text) override { answer(std::nullopt, std::move(text)); }

 private:
  void answer(std::optional<std::string> base64, std::optional<std::string> error_or_json) {
    if (answered_.exchange(true)) return;
    finish(std::move(base64), std::move(error_or_json));
  }
  // A JSON answer never comes from capture_frame; it is passed on as an error so that the page
  // never takes it for a frame.
  void finish(std::optional<std::string> base64, std::optional<std::string> error) {
    auto held = std::make_shared<FrameAnswer>(std::move(answer_));
    shell_.post([held, base64 = std::move(base64), error = std::move(error)] {
      if (base64) {
        const core::GObjectPtr<JSCValue> value(jsc_value_new_string(held->context.get(), base64->c_str()));
        webkit_script_message_reply_return_value(held->reply.get(), value.get());
      } else {
        webkit_script_message_reply_return_error_message(held->reply.get(), error ? error->c_str() : "");
      }
    });
  }
  Shell& shell_;
  FrameAnswer answer_;
  std::atomic<bool> answered_{false};
};

// A new random key for this launch: 32 hex digits from the system's random source.
std::string launch_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};  // no key: every message is refused
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

struct FrameHandler {
  Shell& shell;
  std::string key;
  bool extension_expected;
  bool fallback_noted = false;
};

gboolean on_frame_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* handler = static_cast<FrameHandler*>(data);
  Json message = Json::object();
  if (jsc_value_is_object(value)) {
    const core::GFreePtr<> text(jsc_value_to_json(value, 0));
    try {
      if (text) message = parse_call_json(text.get()).value_or(Json());
    } catch (const ArgumentError& e) {
      webkit_script_message_reply_return_error_message(reply, e.what());
      return TRUE;
    }
  }
  const Json* key = message.is_object() && message.contains("key") ? &message["key"] : nullptr;
  const bool allowed = key && key->is_string() &&
                       frame_message_allowed(key->get<std::string>(), handler->key, handler->shell.showing_app_page());
  if (!allowed) {
    webkit_script_message_reply_return_error_message(reply, "calls are answered only for the app's own page");
    return TRUE;
  }
  if (handler->extension_expected && !handler->fallback_noted) {
    handler->fallback_noted = true;
    std::fprintf(stderr, "Velmora: the page extension did not load; frames reach the page as base64 text.\n");
    std::fflush(stderr);
  }
  auto answer = std::make_shared<FrameReply>(handler->shell, reply, jsc_value_get_context(value));
  Json args = message.contains("args") ? message["args"] : Json::object();
  handler->shell.dispatch_call("capture_frame", std::move(args), answer);
  return TRUE;
}

}  // namespace

void register_frame_replies(Shell& shell, WebKitUserContentManager* content, bool page_extension_installed) {
  auto* handler = new FrameHandler{shell, launch_key(), page_extension_installed};  // lives as long as the view
  // The key goes to the top frame of the app's own pages only, before any of their scripts.
  const std::string allowed_pages = std::string(config::app_origin) + "/*";
  const gchar* allow[] = {allowed_pages.c_str(), nullptr};
  const std::string source =
      "Object.defineProperty(window, '__VELMORA_FRAME_KEY__', {value: " + to_json_text(Json(handler->key)) + "});";
  const core::Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoraFrame", nullptr);
  g_signal_connect_data(
      content, "script-message-with-reply-received::velmoraFrame", G_CALLBACK(on_frame_message), handler,
      +[](gpointer data, GClosure*) { delete static_cast<FrameHandler*>(data); }, GConnectFlags{});
}

}  // namespace velmora::shell
