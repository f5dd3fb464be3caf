// Session endpoints of the desktop API: e-mailed code and link, browser sign-in, refresh, sign-out.
// A session answer is the top-level object {token, expires_at, user}.
#include <iostream>

#include "body.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

// Puts the code into the refusal twice, as its own code and as an extra member named error, then
// throws it for guarded() to answer. As it never returns, callers may use a checked value straight
// after the check.
[[noreturn]] void refuse_sign_in(const std::string& code, const std::string& message) {
  Refusal r(400, code, message);
  r.extra["error"] = code;
  throw r;
}

std::string verifier_of(const Body& b) {
  // Both callers name verifier as required, so raw() finds it. The type is tested before get_ref,
  // which throws on a value that is not a string.
  const json& v = b.raw("verifier");
  if (!v.is_string() || !is_base64url(v.get_ref<const std::string&>(), 43, 128)) {
    refuse_sign_in("invalid_verifier", "That sign-in didn't come from this app. Start again.");
  }
  return v.get<std::string>();
}

// The label is only checked, and its value goes no further: absent or null passes, while a text
// longer than 100 UTF-16 units refuses the request.
void check_label(const Body& b) {
  if (b.has("label")) b.text_or_null("label", 100);
}

void sign_in_email(Services& site, const httplib::Request& req, httplib::Response& res) {
  // The parsed body is a temporary here. Body keeps its own copy, so the references typed and
  // challenge point into b and stay valid to the end of the function.
  Body b(parse_object_body(req), {"email", "challenge"});
  const json& typed = b.raw("email");
  // A value that is not a string ends as an empty optional, just like an address that can't be
  // normalised, so both get the same answer.
  auto email = typed.is_string() ? normalise_email(typed.get<std::string>()) : std::nullopt;
  if (!email) refuse(400, "invalid_email", "Check the email address.");
  const json& challenge = b.raw("challenge");
  if (!challenge.is_string() || !is_base64url(challenge.get_ref<const std::string&>(), 43, 43)) {
    refuse_bad_value("challenge must be 43 base64url characters.");
  }
  // The account call runs before send_json, so a refusal thrown from it reaches guarded() while
  // the answer is still unwritten.
  send_json(res, 200, site.accounts.request_app_code(*email, challenge.get<std::string>(), req.remote_addr));
}

void sign_in_code(Services& site, const httplib::Request& req, httplib::Response& res) {
  json body = parse_object_body(req);
  Body b(body, {"email", "code", "verifier"}, {"label"});
  check_label(b);
  const json& typed = b.raw("email");
  auto email = typed.is_string() ? normalise_email(typed.get<std::string>()) : std::nullopt;
  const json& code = b.raw("code");
  // The size is in bytes, so six ASCII digits are the only match: "012345" passes with its leading
  // zero, "12345" and "12 456" don't. It stays a text, as a number would lose that zero.
  bool six_digits = code.is_string() && code.get_ref<const std::string&>().size() == 6 &&
                    code.get_ref<const std::string&>().find_first_not_of("0123456789") == std::string::npos;
  // A bad address and a bad code share one answer, which doesn't tell which of them failed. The
  // verifier is looked at only after this.
  if (!email || !six_digits) refuse_sign_in("invalid_code", "That code didn't work. Check it, or ask for a new one.");
  auto verifier = verifier_of(b);
  send_json(res, 200, site.accounts.sign_in_with_code(*email, code.get<std::string>(), verifier).to_json());
}

// A sign-in that hands over one base64url text of `min` to `max` characters, named `field`, with
// the verifier; `message` answers a text that is not one.
template <typename SignIn>
void sign_in_with_text(const httplib::Request& req, httplib::Response& res, std::string_view field, size_t min,
                       size_t max, const std::string& message, SignIn sign_in) {
  json body = parse_object_body(req);
  // The field is the required name, so the two routes can't be mixed up: a body with "code" sent
  // to the link route is refused for an unknown member.
  Body b(body, {field, "verifier"}, {"label"});
  check_label(b);
  const json& text = b.raw(field);
  if (!text.is_string() || !is_base64url(text.get_ref<const std::string&>(), min, max)) {
    refuse_sign_in("invalid_code", message);
  }
  auto verifier = verifier_of(b);
  send_json(res, 200, sign_in(text.get<std::string>(), verifier).to_json());
}

void sign_in_link(Services& site, const httplib::Request& req, httplib::Response& res) {
  sign_in_with_text(req, res, "token", 43, 43, "That sign-in link didn't work. Ask for a new one.",
                    [&](const std::string& token, const std::string& verifier) {
                      // The lambda runs before sign_in_with_text returns, so capturing by
                      // reference is enough.
                      return site.accounts.sign_in_with_link(token, verifier);
                    });
}

void sign_in_browser(Services& site, const httplib::Request& req, httplib::Response& res) {
  sign_in_with_text(req, res, "code", 20, 100, "That sign-in didn't work. Start again.",
                    [&](const std::string& code, const std::string& verifier) {
                      return site.accounts.sign_in_with_grant(code, verifier);
                    });
}

}  // namespace

std::string bearer_token(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  // The scheme matches in any letter case, with its space: "BEARER abc" gives "abc". A missing
  // header or another scheme gives an empty token, which refresh and sign-out pass on to accounts
  // as it is.
  if (header.size() < 7 || ascii_lower(header.substr(0, 7)) != "bearer ") return {};
  return trim(header.substr(7));
}

Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const Refusal& refusal) {
      send_refusal(res, refusal);
    } catch (const std::exception& e) {
      // The exception's text goes to the log only; the client gets a fixed message.
      std::cerr << "velmora-site: " << req.method << " " << req.path << " failed: " << e.what() << "\n";
      send_json(res, 500, {{"code", "server_error"}, {"message", "Something went wrong on the site. Try again."}});
    }
  };
}

// The handlers keep a reference to site, so it must outlive the server's use of them.
void add_session_routes(httplib::Server& server, Services& site) {
  auto post = [&](const char* path, void (*fn)(Services&, const httplib::Request&, httplib::Response&)) {
    post_route(server, path,
               guarded([&site, fn](const httplib::Request& req, httplib::Response& res) { fn(site, req, res); }));
  };
  post("/api/desktop/sign-in/email", sign_in_email);
  post("/api/desktop/sign-in/code", sign_in_code);
  post("/api/desktop/sign-in/link", sign_in_link);
  post("/api/desktop/sign-in", sign_in_browser);
  post_route(server, "/api/desktop/session/refresh",
             guarded([&site](const httplib::Request& req, httplib::Response& res) {
               send_json(res, 200, site.accounts.refresh(bearer_token(req)).to_json());
             }));
  post_route(server, "/api/desktop/sign-out", guarded([&site](const httplib::Request& req, httplib::Response& res) {
               site.accounts.sign_out(bearer_token(req));
               send_json(res, 200, {{"ok", true}});
             }));
}

}  // namespace velmora::site
