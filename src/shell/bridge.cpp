#include "shell/bridge.hpp"

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "shell/args.hpp"
#include "shell/extension/frame_slots.hpp"
#include "shell/extension/protocol.hpp"
#include "shell/json_text.hpp"
#include "shell/scheme_response.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

bool caller_is_app_page(std::string_view method, const char* origin, bool from_main_view) {
  return method == "POST" && origin && std::string_view(origin) == config::app_origin && from_main_view;
}

bool frame_message_allowed(std::string_view key, std::string_view launch_key, bool showing_app_page) {
  if (!showing_app_page || launch_key.empty() || key.size() != launch_key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(key[i] ^ launch_key[i]);
  return diff == 0;
}

std::optional<std::string> command_from_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string raw(path.substr(1));
  gchar* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string name(decoded);
  g_free(decoded);
  if (name.empty() || name.size() > 256 || name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* mime, GBytes* body, bool allow_origin) {
  HeaderList headers = {{"Cache-Control", "no-store"}};
  if (allow_origin) headers.emplace_back("Access-Control-Allow-Origin", std::string(config::app_origin));
  finish_scheme_request(request, status, mime, body, headers);
}

void finish(WebKitURISchemeRequest* request, int status, const char* mime, std::string body, bool allow_origin) {
  finish(request, status, mime, take_bytes(std::move(body)), allow_origin);
}

// Answers one ipc request; the first answer wins, and WebKit is only touched on the main thread.
class SchemeReply final : public Reply {
 public:
  SchemeReply(Shell& shell, WebKitURISchemeRequest* request)
      : shell_(shell), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReply() override {
    if (!answered_.exchange(true)) {
      // Nobody answered: never leave the page's call pending.
      auto* req = request_;
      shell_.post([req] {
        finish(req, 500, "application/json", to_json_text(Json("the command ended without an answer")), true);
        g_object_unref(req);
      });
      return;
    }
  }
  void json(Json value) override { send(200, "application/json", take_bytes(to_json_text(value))); }
  // The frame's own buffer becomes the response body: the bytes are not copied on this side.
  void bytes(std::vector<std::uint8_t> data) override {
    send(200, "application/octet-stream", take_bytes(std::move(data)));
  }
  void error(std::string text) override { send(400, "application/json", take_bytes(to_json_text(Json(text)))); }

 private:
  void send(int status, const char* mime, GBytes* body) {
    if (answered_.exchange(true)) {
      g_bytes_unref(body);
      return;
    }
    auto* req = request_;
    shell_.post([req, status, mime, body] {
      finish(req, status, mime, body, true);
      g_object_unref(req);
    });
  }
  Shell& shell_;
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// The encoded query of a call's address ("" when it has none).
std::string query_of(const char* uri) {
  std::string query;
  if (GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr) {
    if (const char* q = g_uri_get_query(parsed)) query = q;
    g_uri_unref(parsed);
  }
  return query;
}

bool read_body(WebKitURISchemeRequest* request, std::string& out) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return true;
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_call_body) {
      ok = false;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(in);
  return ok;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  bool main_view = webkit_uri_scheme_request_get_web_view(request) == shell->web_view() && shell->showing_app_page();
  if (!caller_is_app_page(method ? method : "", origin, main_view)) {
    // Another origin, a frame of one, or a plain navigation: nothing runs, nothing is readable.
    finish(request, 403, "application/json", to_json_text(Json("calls are answered only for the app's own page")),
           false);
    return;
  }
  auto reply = std::make_shared<SchemeReply>(*shell, request);
  auto name = command_from_path(webkit_uri_scheme_request_get_path(request));
  if (!name) {
    reply->error("the call names no command");
    return;
  }
  std::string body;
  if (!read_body(request, body)) {
    reply->error("the call's arguments are too large or could not be read");
    return;
  }
  // A JSON object, or bytes with the other arguments in the query; anything else reaches the
  // commands as it is, and each reports the argument it cannot read.
  Json args;
  try {
    args = call_arguments(query_of(webkit_uri_scheme_request_get_uri(request)), std::move(body));
  } catch (const ArgumentError& e) {
    reply->error(e.what());
    return;
  }
  shell->dispatch_call(*name, std::move(args), reply);
}

// Answers one message to the frame handler: a frame as base64 text, or the error text as the
// message's rejection. WebKit is only touched on the main thread.
class FrameReply final : public Reply {
 public:
  FrameReply(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
      : shell_(shell), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~FrameReply() override {
    if (!answered_.exchange(true)) finish(std::nullopt, "the command ended without an answer");
  }
  void json(Json value) override { answer(std::nullopt, to_json_text(value)); }
  void bytes(std::vector<std::uint8_t> data) override {
    // Encoded here, on the worker that took the frame.
    gchar* text = g_base64_encode(data.data(), data.size());
    answer(std::string(text), std::nullopt);
    g_free(text);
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
    auto* reply = reply_;
    auto* context = context_;
    shell_.post([reply, context, base64 = std::move(base64), error = std::move(error)] {
      if (base64) {
        JSCValue* value = jsc_value_new_string(context, base64->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, error ? error->c_str() : "");
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  Shell& shell_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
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
    gchar* text = jsc_value_to_json(value, 0);
    try {
      if (text) message = parse_call_json(text).value_or(Json());
    } catch (const ArgumentError& e) {
      g_free(text);
      webkit_script_message_reply_return_error_message(reply, e.what());
      return TRUE;
    }
    g_free(text);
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

// The page extension's calls: window main's shell and the frame slots lent to its web process.
struct PageCalls {
  Shell& shell;
  page_extension::FrameSlots slots;
};

// Answers one call from the page extension with one reply message; the first answer wins, and
// WebKit is only touched on the main thread.
class PageCallReply final : public Reply {
 public:
  PageCallReply(PageCalls& calls, WebKitUserMessage* message)
      : calls_(calls), message_(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref) {}
  ~PageCallReply() override {
    answer(page_extension::error_reply, g_variant_new_string("the command ended without an answer"));
  }
  void json(Json value) override {
    answer(page_extension::json_reply, g_variant_new_string(to_json_text(value).c_str()));
  }
  // Bytes go into a frame slot (copied once, on this worker); only when none is free do they
  // ride in the message.
  void bytes(std::vector<std::uint8_t> data) override {
    if (auto lent = calls_.slots.lend(data)) {
      if (!answer(page_extension::shared_reply, g_variant_new("(ut)", lent->id, static_cast<guint64>(lent->size)),
                  lent->fd))
        calls_.slots.give_back(lent->id);
      return;
    }
    auto* owned = new std::vector<std::uint8_t>(std::move(data));
    answer(page_extension::bytes_reply,
           g_variant_new_from_data(
               G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
  }
  void error(std::string text) override { answer(page_extension::error_reply, g_variant_new_string(text.c_str())); }

 private:
  // Sends the answer unless one was sent; `fd` (a slot's, which outlives the reply) goes along.
  // Answers whether this was the answer.
  bool answer(const char* kind, GVariant* floating, int fd = -1) {
    std::shared_ptr<GVariant> parameters(g_variant_ref_sink(floating), g_variant_unref);
    if (answered_.exchange(true)) return false;
    calls_.shell.post([message = message_, kind, parameters, fd] {
      std::unique_ptr<GUnixFDList, decltype(&g_object_unref)> fds(fd >= 0 ? g_unix_fd_list_new() : nullptr,
                                                                  g_object_unref);
      if (fds && g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) fds.reset();
      webkit_user_message_send_reply(message.get(),
                                     webkit_user_message_new_with_fd_list(kind, parameters.get(), fds.get()));
    });
    return true;
  }
  PageCalls& calls_;
  std::shared_ptr<WebKitUserMessage> message_;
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
  std::unique_ptr<GUnixFDList, decltype(&g_object_unref)> fds(g_unix_fd_list_new(), g_object_unref);
  if (g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) {
    refuse(message, "the doorbell could not be handed over");
    return;
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(page_extension::doorbell_reply, nullptr, fds.get()));
}

gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* calls = static_cast<PageCalls*>(data);
  Shell& shell = calls->shell;
  if (std::strcmp(webkit_user_message_get_name(message), page_extension::doorbell_message) == 0) {
    answer_doorbell(shell, view, message);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), page_extension::call_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_extension::call_type))) {
    refuse(message, "the call could not be read");
    return TRUE;
  }
  const char *command = nullptr, *args_json = nullptr;
  GVariant* given_back = nullptr;
  g_variant_get(parameters, "(&s&s@au)", &command, &args_json, &given_back);
  // Slots whose frames the page has taken: free for the next frames.
  gsize count = 0;
  const auto* ids = static_cast<const guint32*>(g_variant_get_fixed_array(given_back, &count, sizeof(guint32)));
  for (gsize i = 0; i < count; ++i) calls->slots.give_back(ids[i]);
  g_variant_unref(given_back);
  const std::string name = command;
  if (view != shell.web_view() || !shell.showing_app_page()) {
    refuse(message, "calls are answered only for the app's own page");
  } else if (!takes_page_route(name)) {
    refuse(message, ("command " + name + " is not answered this way").c_str());
  } else {
    auto reply = std::make_shared<PageCallReply>(*calls, message);
    try {
      shell.dispatch_call(name, page_call_arguments(args_json), reply, CallRoute::page_extension);
    } catch (const ArgumentError& e) {
      reply->error(e.what());
    }
  }
  return TRUE;
}

}  // namespace

bool takes_page_route(std::string_view command) {
  return command == "capture_frame" || command == "plugin:event|listen" || command == "plugin:event|unlisten";
}

void send_page_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  // No reply is asked for: the event costs the web process one message and nothing comes back.
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(page_extension::event_message,
                              g_variant_new("(ss)", event.c_str(), payload_json.c_str())),
      nullptr, nullptr, nullptr);
}

Json page_call_arguments(std::string_view args_json) {
  if (args_json.empty()) return Json::object();
  return parse_call_json(args_json).value_or(Json(nullptr));
}

void register_page_calls(Shell& shell, WebKitWebView* view) {
  auto* calls = new PageCalls{shell, {}};  // lives as long as the view
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), calls);
  // A new web process maps the slots afresh; what the old one held is free.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<PageCalls*>(data)->slots.give_back_all();
                   }),
                   calls);
}

void register_frame_replies(Shell& shell, WebKitUserContentManager* content, bool page_extension_installed) {
  auto* handler = new FrameHandler{shell, launch_key(), page_extension_installed};  // lives as long as the view
  // The key goes to the top frame of the app's own pages only, before any of their scripts.
  const std::string allowed_pages = std::string(config::app_origin) + "/*";
  const gchar* allow[] = {allowed_pages.c_str(), nullptr};
  const std::string source =
      "Object.defineProperty(window, '__VELMORA_FRAME_KEY__', {value: " + to_json_text(Json(handler->key)) + "});";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoraFrame", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmoraFrame", G_CALLBACK(on_frame_message), handler);
}

void register_ipc_scheme(Shell& shell, WebKitWebContext* context) {
  std::string scheme(config::ipc_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_ipc_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora::shell
