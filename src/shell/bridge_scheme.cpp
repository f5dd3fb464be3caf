// The bridge's route for a page without the page extension: each call is a POST to
// ipc://localhost/<command>, answered as the scheme request's response; listeners made this way
// hear their events as evaluated scripts.
#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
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

// Answers one ipc request; the first answer wins, and WebKit is only touched on the main thread.
class SchemeReply final : public Reply {
 public:
  SchemeReply(Shell& shell, WebKitURISchemeRequest* request) : shell_(shell), request_(core::take_ref(request)) {}
  ~SchemeReply() override {
    if (!answered_.exchange(true)) {
      // Nobody answered: never leave the page's call pending.
      shell_.post([request = hand_over()] {
        finish(request->get(), 500, "application/json", to_json_text(Json("the command ended without an answer")),
               true);
      });
    }
  }
  void json(Json value) override { send(200, "application/json", take_bytes(to_json_text(value))); }
  // The frame's own buffer becomes the response body: the bytes are not copied on this side.
  void bytes(std::vector<std::uint8_t> data) override {
    send(200, "application/octet-stream", take_bytes(std::move(data)));
  }
  void error(std::string text) override { send(400, "application/json", take_bytes(to_json_text(Json(text)))); }

 private:
  // Takes the body, which the response is given once it goes out.
  void send(int status, const char* mime, GBytes* taken) {
    auto body = std::make_shared<core::GBytesPtr>(taken);
    if (answered_.exchange(true)) return;
    shell_.post(
        [request = hand_over(), status, mime, body] { finish(request->get(), status, mime, body->release(), true); });
  }
  // The request for the one answer, which lets it go on the main thread once it has run.
  std::shared_ptr<RequestPtr> hand_over() { return std::make_shared<RequestPtr>(std::move(request_)); }
  Shell& shell_;
  RequestPtr request_;
  std::atomic<bool> answered_{false};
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

}  // namespace

void register_ipc_scheme(Shell& shell, WebKitWebContext* context) {
  std::string scheme(config::ipc_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_ipc_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora::shell
