// The website's own pages: the browser sign-in (/desktop/connect: a sign-in form when needed, then
// the "Connect" confirmation, which sends the browser back to the app), and the /desktop help page.
// Every page refuses to be framed; every form carries a token bound to this browser.
#include "crypto.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

// Holds the website sign-in once a code has been accepted. signed_in reads it on each request that
// depends on who the user is.
constexpr const char* kSessionCookie = "velmora_site";
// Binds the email and code forms to this browser while there is no session yet. After sign-in the
// forms carry the csrf value of the session's user instead.
constexpr const char* kFormCookie = "velmora_form";

// Written into every page by send_page. The style has to stay inline, because the page's policy
// allows inline styles only and the browser would refuse a linked stylesheet, font or image.
constexpr const char* kStyle = R"CSS(
:root { color-scheme: dark; }
body { margin: 0; background: #0f1115; color: #e8eaef; font: 15px/1.5 system-ui, sans-serif; }
main { max-width: 420px; margin: 12vh auto; padding: 0 24px; }
h1 { font-size: 22px; margin: 0 0 12px; }
p { margin: 0 0 14px; color: #b8bdc8; }
strong { color: #e8eaef; }
label { display: block; font-size: 13px; margin: 0 0 6px; color: #b8bdc8; }
input[type=email], input[type=text] { width: 100%; box-sizing: border-box; padding: 10px 12px; border-radius: 8px;
  border: 1px solid #2c313c; background: #171a21; color: #e8eaef; font-size: 15px; margin-bottom: 14px; }
button { padding: 10px 18px; border-radius: 8px; border: 0; background: #f2c230; color: #14161b; font-weight: 600;
  font-size: 15px; cursor: pointer; }
button.link { background: none; color: #9aa3b5; padding: 0; font-weight: 400; text-decoration: underline; }
.problem { color: #ff7b72; }
.small { font-size: 13px; }
form { margin: 0 0 18px; }
)CSS";

struct Page {
  // Plain text: send_page escapes it, while body goes in as it is. Escaping the title here as well
  // would show the entities in the browser tab.
  std::string title;
  std::string body;  // HTML; every outside value in it is escaped
};

void send_page(httplib::Response& res, int status, const Page& page) {
  res.status = status;
  res.set_header("X-Frame-Options", "DENY");
  // Everything not listed is blocked, scripts included. form-action names velmora: beside 'self'
  // because browsers may apply it to the redirect that follows a form, and the Connect form ends
  // in a redirect to that scheme.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' velmora:; "
                 "frame-ancestors 'none'; base-uri 'none'");
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
          html_escape(page.title) + " · Velmora</title><style>" + kStyle + "</style></head><body><main>" + page.body +
          "</main></body></html>\n",
      "text/html; charset=utf-8");
}

// Returns the first cookie of exactly this name, or an empty string. In "a=1; velmora_form=xyz"
// the first pair ends at 3, the second is trimmed to "velmora_form=xyz" and split at its first
// '=', giving "xyz". Later '=' characters stay in the value.
std::string cookie_value(const httplib::Request& req, const std::string& name) {
  std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    // The last pair has no semicolon after it. It runs to the end of the header, and pos then
    // moves past the end and stops the loop.
    if (end == std::string::npos) end = header.size();
    std::string pair = trim(header.substr(pos, end - pos));
    auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

// The value is written as it stands, so it must not contain a semicolon or a line break. A max_age
// of 0 makes the browser drop the cookie. SameSite=Lax still sends it when a link opens the page,
// but not with a form posted from another site.
std::string cookie(const std::string& name, const std::string& value, int max_age) {
  return name + "=" + value + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(max_age);
}

// Reads the body only, so values in the address of a POST do not count. Any other content type
// gives no fields, and the handlers then refuse the request when their checks meet empty values.
httplib::Params form_fields(const httplib::Request& req) {
  httplib::Params fields;
  if (media_type(req.get_header_value("Content-Type")) == "application/x-www-form-urlencoded") {
    // Splits the pairs and undoes the percent-encoding. It belongs to the library's internal
    // namespace, so an upgrade of httplib may change it.
    httplib::detail::parse_query_text(req.body, fields);
  }
  return fields;
}

// A missing field and an empty one look the same to the callers, which validate the text they get.
std::string field(const httplib::Params& fields, const char* name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// The two values that travel through the whole sign-in, in hidden fields and redirect addresses.
// The challenge ends up in the grant, and the state goes back to the app unchanged.
struct Connect {
  std::string challenge;
  std::string state;
  // Besides the lengths, this fixes the alphabet: letters, digits, '-' and '_'. That is what lets
  // both values stand in an address without percent-encoding.
  bool valid() const { return is_base64url(challenge, 43, 43) && is_base64url(state, 8, 64); }
  // Encodes nothing, so call it only after valid() has returned true, as the handlers below do.
  std::string query() const { return "challenge=" + challenge + "&state=" + state; }
  std::string hidden() const {
    return R"(<input type="hidden" name="challenge" value=")" + html_escape(challenge) +
           R"("><input type="hidden" name="state" value=")" + html_escape(state) + "\">";
  }
};

// Only the value is escaped. The name must be a constant from the code, never request text.
std::string hidden(const char* name, const std::string& value) {
  return std::string(R"(<input type="hidden" name=")") + name + "\" value=\"" + html_escape(value) + "\">";
}

// An empty problem adds nothing to the page. The form senders use the same emptiness to choose
// between status 200 and 400.
std::string problem_line(const std::string& problem) {
  return problem.empty() ? "" : R"(<p class="problem" role="alert">)" + html_escape(problem) + "</p>";
}

// The dead end for requests whose challenge, state or token fails its check. It offers no form,
// since a new attempt needs fresh values from the app.
void send_start_again(httplib::Response& res, int status) {
  send_page(res, status,
            {"Start again",
             "<h1>Start again from the app</h1><p>This sign-in page is incomplete or out of date. "
             "Open Velmora on your computer and choose <strong>Sign in with your browser</strong>.</p>"});
}

// The form token of the sign-in forms: set as a cookie and repeated in each form.
std::string form_token(const httplib::Request& req, httplib::Response& res) {
  std::string token = cookie_value(req, kFormCookie);
  // A well-formed token is kept, so a form already open in another tab still matches. Anything
  // else is replaced by 32 random bytes: 256 bits at 6 per character make 43 characters, the
  // length checked here.
  if (!is_base64url(token, 43, 43)) {
    token = random_token_b64(32);
    // Sent only with a new token, so the hour runs from the first form and is not extended by
    // later ones.
    res.set_header("Set-Cookie", cookie(kFormCookie, token, 3600));
  }
  return token;
}

// Another site can make the browser post a form, but it cannot read this cookie to repeat its
// value in the field. The shape check matters too: without it a missing cookie and a missing
// field, both empty, would be equal.
bool form_token_ok(const httplib::Request& req, const httplib::Params& fields) {
  std::string cookie_token = cookie_value(req, kFormCookie);
  return is_base64url(cookie_token, 43, 43) && equal_in_constant_time(cookie_token, field(fields, "form"));
}

// Serves the first visit, with email and problem empty, and each retry, where the address is put
// back into the box for correction.
void send_email_form(const httplib::Request& req, httplib::Response& res, const Connect& c, const std::string& email,
                     const std::string& problem) {
  std::string token = form_token(req, res);
  send_page(res, problem.empty() ? 200 : 400,
            {"Sign in",
             "<h1>Sign in to connect Velmora</h1>"
             "<p>We'll email you a code. New here? The same email makes your account.</p>" +
                 problem_line(problem) + R"(<form method="post" action="/desktop/email">)" + c.hidden() +
                 hidden("form", token) +
                 "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" "
                 "autocomplete=\"email\" required value=\"" +
                 html_escape(email) +
                 "\">"
                 "<button type=\"submit\">Email me a code</button></form>"});
}

// The email travels in a hidden field because post_code needs it again. The input takes 7
// characters so that a code typed as "123 456" fits; post_code removes the space.
void send_code_form(const httplib::Request& req, httplib::Response& res, const Connect& c, const std::string& email,
                    const std::string& problem) {
  std::string token = form_token(req, res);
  send_page(res, problem.empty() ? 200 : 400,
            {"Enter the code", "<h1>Check your email</h1><p>Enter the code we sent to <strong>" + html_escape(email) +
                                   "</strong>.</p>" + problem_line(problem) +
                                   R"(<form method="post" action="/desktop/code">)" + c.hidden() +
                                   hidden("form", token) + hidden("email", email) +
                                   "<label for=\"code\">Code</label><input id=\"code\" name=\"code\" type=\"text\" "
                                   "inputmode=\"numeric\" autocomplete=\"one-time-code\" maxlength=\"7\" required>"
                                   "<button type=\"submit\">Sign in</button></form>"});
}

// Both forms repeat the challenge and state, so choosing another email returns to this same
// sign-in. Their csrf value comes from the session, not from the form cookie.
void send_confirmation(httplib::Response& res, const Connect& c, const SiteUser& user) {
  send_page(res, 200,
            {"Connect Velmora",
             "<h1>Connect the Velmora app</h1><p>Signed in as <strong>" + html_escape(user.email) +
                 "</strong>.</p><p>This connects the Velmora app on the computer where you just chose "
                 "<strong>Sign in with your browser</strong>. If you didn't start a sign-in yourself, close this page."
                 "</p><form method=\"post\" action=\"/desktop/connect\">" +
                 c.hidden() + hidden("csrf", user.csrf) +
                 "<button type=\"submit\">Connect</button></form>"
                 "<form method=\"post\" action=\"/desktop/sign-out\">" +
                 c.hidden() + hidden("csrf", user.csrf) +
                 R"(<button class="link small" type="submit">Use another email</button></form>)"});
}

std::optional<SiteUser> signed_in(Services& site, const httplib::Request& req) {
  return site.accounts.site_user(cookie_value(req, kSessionCookie));
}

// Opening this address never makes a grant, even for a signed-in user. It only shows the
// confirmation, and the grant waits for the form that page posts.
void get_connect(Services& site, const httplib::Request& req, httplib::Response& res) {
  Connect c{req.get_param_value("challenge"), req.get_param_value("state")};
  if (!c.valid()) return send_start_again(res, 400);
  if (auto user = signed_in(site, req)) return send_confirmation(res, c, *user);
  send_email_form(req, res, c, "", "");
}

void post_email(Services& site, const httplib::Request& req, httplib::Response& res) {
  auto fields = form_fields(req);
  Connect c{field(fields, "challenge"), field(fields, "state")};
  // Checked before anything else, so that a form from elsewhere cannot cause an email to be sent.
  if (!c.valid() || !form_token_ok(req, fields)) return send_start_again(res, 403);
  std::string typed = field(fields, "email");
  auto email = normalise_email(typed);
  if (!email) return send_email_form(req, res, c, typed, "Check the email address.");
  // A returned text is the reason for refusal and goes back to the email form. No value means the
  // flow can go on to the code.
  if (auto problem = site.accounts.request_site_code(*email, req.remote_addr)) {
    return send_email_form(req, res, c, *email, *problem);
  }
  send_code_form(req, res, c, *email, "");
}

void post_code(Services& site, const httplib::Request& req, httplib::Response& res) {
  auto fields = form_fields(req);
  Connect c{field(fields, "challenge"), field(fields, "state")};
  if (!c.valid() || !form_token_ok(req, fields)) return send_start_again(res, 403);
  // The hidden field comes back from the browser like any other input, so the address is
  // normalised again before use.
  auto email = normalise_email(field(fields, "email"));
  if (!email) return send_email_form(req, res, c, "", "Check the email address.");
  std::string code;
  for (char ch : field(fields, "code")) {
    if (ch != ' ' && ch != '\t') code.push_back(ch);
  }
  // Only six plain digits reach site_sign_in. "123 456" has become "123456" by now, while "12345"
  // or "12a456" brings the form back.
  if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos) {
    return send_code_form(req, res, c, *email, "Enter the 6-digit code from the email.");
  }
  auto result = site.accounts.site_sign_in(*email, code);
  if (!result.cookie) return send_code_form(req, res, c, *email, result.problem);
  res.set_header("Set-Cookie", cookie(kSessionCookie, *result.cookie, 24 * 3600));
  // Status 303 turns the POST into a GET, so reloading does not send the code again. get_connect
  // then finds the new cookie and shows the confirmation.
  res.set_redirect("/desktop/connect?" + c.query(), 303);
}

void post_connect(Services& site, const httplib::Request& req, httplib::Response& res) {
  auto fields = form_fields(req);
  Connect c{field(fields, "challenge"), field(fields, "state")};
  if (!c.valid()) return send_start_again(res, 400);
  auto user = signed_in(site, req);
  // The session may have ended while the page was open. The GET then shows the email form with the
  // same challenge and state.
  if (!user) return res.set_redirect("/desktop/connect?" + c.query(), 303);
  // Must come before create_grant: the session cookie alone does not show that the user pressed
  // Connect on our page.
  if (!equal_in_constant_time(field(fields, "csrf"), user->csrf)) return send_start_again(res, 403);
  std::string code = site.accounts.create_grant(user->user_id, c.challenge);
  std::string link = "velmora://auth/connect?code=" + code + "&state=" + c.state;
  res.set_redirect(link, 303);
  // send_page sets the status again, so it has to be given 303 too; with 200 the redirect would be
  // lost. The body is for a browser that does not open the app by itself.
  send_page(res, 303,
            {"Opening Velmora",
             "<h1>Opening Velmora…</h1><p>Your browser hands the sign-in back to the app. "
             "If nothing happens, <a href=\"" +
                 html_escape(link) + "\">open Velmora</a>.</p>"});
}

// Without a session or with a wrong csrf value nothing is signed out, but the redirect still
// follows.
void post_sign_out(Services& site, const httplib::Request& req, httplib::Response& res) {
  auto fields = form_fields(req);
  auto user = signed_in(site, req);
  if (user && equal_in_constant_time(field(fields, "csrf"), user->csrf)) {
    site.accounts.site_sign_out(cookie_value(req, kSessionCookie));
    // An empty value with age 0 removes the cookie. Name and path must equal those it was set
    // with, which using cookie() for both ensures.
    res.set_header("Set-Cookie", cookie(kSessionCookie, "", 0));
  }
  Connect c{field(fields, "challenge"), field(fields, "state")};
  // Values that fail valid() must not go into an address, so the help page takes over.
  res.set_redirect(c.valid() ? "/desktop/connect?" + c.query() : "/desktop", 303);
}

void desktop_help(httplib::Response& res) {
  send_page(res, 200,
            {"Velmora for your desktop",
             "<h1>Sign in to the desktop app</h1>"
             "<p>Open Velmora and choose <strong>Sign in with your browser</strong>. A page opens here; click "
             "<strong>Connect</strong> and the app is signed in.</p>"
             "<p>If your browser didn't open, choose <strong>Use an email code instead</strong> in the app and type "
             "the code we email you.</p>"});
}

}  // namespace

void add_page_routes(httplib::Server& server, Services& site) {
  // Turns a page function into a guarded handler. The handlers keep a reference to site, so it
  // must outlive the server; fn is copied into each of them.
  auto page = [&site](void (*fn)(Services&, const httplib::Request&, httplib::Response&)) {
    return guarded([&site, fn](const httplib::Request& req, httplib::Response& res) { fn(site, req, res); });
  };
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { desktop_help(res); });
  server.Get("/desktop", [](const httplib::Request&, httplib::Response& res) { desktop_help(res); });
  server.Get("/desktop/connect", page(get_connect));
  post_route(server, "/desktop/connect", page(post_connect));
  post_route(server, "/desktop/email", page(post_email));
  post_route(server, "/desktop/code", page(post_code));
  post_route(server, "/desktop/sign-out", page(post_sign_out));
}

}  // namespace velmora::site
