// The bridge's route for a page without the page extension: each call is a POST to
// ipc://localhost/<command>, answered as the scheme request's response; listeners made this way
// hear their events as evaluated scripts.
#include <libsoup/soup.h>

#include <memory>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
#include "shell/call_reply.hpp"
#include "shell/core_names.hpp"
#include "shell/scheme_response.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

bool caller_is_app_page(std::string_view method, const char* origin, bool from_main_view) {
  return method == "POST" && origin && std::string_view(origin) == config::app_origin && from_main_view;
}

std::optional<std::string> command_from_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string raw(path.substr(1));
  core::GFreePtr<> decoded(g_uri_unescape_string(raw.c_str(), nullptr));
  if (!decoded) return std::nullopt;
  std::string name(decoded.get());
  if (name.empty() || name.size() > 256 || name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

namespace {

using RequestPtr = core::GObjectPtr<WebKitURISchemeRequest>;

void finish(WebKitURISchemeRequest* request, int status, const char* mime, GBytes* body, bool allow_origin) {
  HeaderList headers = {{"Cache-Control", "no-store"}};
  if (allow_origin) headers.emplace_back("Access-Control-Allow-Origin", std::string(config::app_origin));
  finish_scheme_request(request, status, mime, body, headers);
}

void finish(WebKitURISchemeRequest* request, int status, const char* mime, std::string body, bool allow_origin) {
  finish(request, status, mime, take_bytes(std::move(body)), allow_origin);
}

// The ipc: scheme's send hook: the answer is the request's response.
ReplyPtr scheme_call_reply(Shell& shell, WebKitURISchemeRequest* request) {
  auto send = [request = std::make_shared<RequestPtr>(core::take_ref(request))](Answer& answer) {
    switch (answer.kind) {
      case Answer::Kind::json:
        finish(request->get(), 200, "application/json", std::move(answer.text), true);
        break;
      case Answer::Kind::bytes:
      case Answer::Kind::lent:  // this route lends no memory
        // The frame's own buffer becomes the response body: the bytes are not copied on this side.
        finish(request->get(), 200, "application/octet-stream", take_bytes(std::move(answer.bytes)), true);
        break;
      case Answer::Kind::error:
        finish(request->get(), answer.text == unanswered_text ? 500 : 400, "application/json",
               to_json_text(Json(answer.text)), true);
        break;
    }
  };
  Shell* s = &shell;
  return std::make_shared<CallReply>([s](std::function<void()> task) { s->post(std::move(task)); }, std::move(send));
}

// A script call of the page's window.__VELMORA_EVENT__; without the extension an event counts as
// dealt with once the page's listeners have returned (or the promises they answered have settled).
class ScriptEventRoute final : public EventRoute {
 public:
  explicit ScriptEventRoute(Shell& shell) : shell_(shell) {}
  void send(const std::string& event, const std::string& payload_json, const std::string& id,
            std::function<void(bool)> handed) override {
    const std::string call = "window.__VELMORA_EVENT__(" + to_json_text(Json(event)) + "," + payload_json +
                             (id.empty() ? std::string() : "," + to_json_text(Json(id))) + ")";
    const std::string js = "typeof window.__VELMORA_EVENT__==='function'&&(" + call + ",true)";
    WebKitWebView* view = shell_.web_view();
    if (!handed) {
      webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
      return;
    }
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        on_result, new std::function<void(bool)>(std::move(handed)));
  }

 private:
  static void on_result(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::function<void(bool)>> handed(static_cast<std::function<void(bool)>*>(data));
    GError* error = nullptr;
    const core::GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    const core::GErrorPtr failed(error);
    (*handed)(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
  }
  Shell& shell_;
};

// The encoded query of a call's address ("" when it has none).
std::string query_of(const char* uri) {
  std::string query;
  if (GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr) {
    const core::Owned<GUri, g_uri_unref> owned(parsed);
    if (const char* q = g_uri_get_query(parsed)) query = q;
  }
  return query;
}

bool read_body(WebKitURISchemeRequest* request, std::string& out) {
  const core::GObjectPtr<GInputStream> in(webkit_uri_scheme_request_get_http_body(request));
  if (!in) return true;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in.get(), buf, sizeof buf, nullptr, nullptr);
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > max_call_body) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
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
  auto reply = scheme_call_reply(*shell, request);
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
    args = scheme_call_arguments(query_of(webkit_uri_scheme_request_get_uri(request)), std::move(body));
  } catch (const ArgumentError& e) {
    reply->error(e.what());
    return;
  }
  shell->dispatch_call(*name, std::move(args), reply);
}

}  // namespace

Json scheme_call_arguments(std::string_view query, std::string body) {
  auto bytes_of = [&body] { return std::vector<std::uint8_t>(body.begin(), body.end()); };
  if (query.empty()) return call_arguments(body);
  const std::string encoded(query);
  const core::Owned<GHashTable, g_hash_table_unref> params(
      g_uri_parse_params(encoded.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr));
  if (!params) return Json(nullptr);
  const auto* bytes_key = static_cast<const char*>(g_hash_table_lookup(params.get(), "bytes"));
  if (!bytes_key) return call_arguments(body);
  if (!*bytes_key) return Json(nullptr);
  const auto* others = static_cast<const char*>(g_hash_table_lookup(params.get(), "args"));
  return call_arguments(others ? others : "", bytes_key, bytes_of());
}

std::unique_ptr<EventRoute> script_event_route(Shell& shell) { return std::make_unique<ScriptEventRoute>(shell); }

void register_ipc_scheme(Shell& shell, WebKitWebContext* context) {
  std::string scheme(config::ipc_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_ipc_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora::shell
