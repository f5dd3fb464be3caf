// Sign-in: the e-mailed code and link through the outbox, the browser sign-in through the connect
// page, refresh with a grace period for the old token, and sign-out.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// Used with regex_match, which has to fit the whole string, so a longer or shorter token fails.
const std::regex kToken(R"(vlm_[A-Za-z0-9_-]{43})");
// A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. Capital
// letters do not match.
const std::regex kUuid(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Returns the answer unchecked, so the same call serves for the refusals and for the sign-in that
// succeeds.
Answer code_sign_in(const SiteProcess& site, const std::string& email, const std::string& code, const Verifier& v) {
  return site.post("/api/desktop/sign-in/code",
                   {{"email", email}, {"code", code}, {"verifier", v.secret}, {"label", nullptr}});
}

// The result always differs from the given code and always has six digits, so a refusal is about
// the wrong value and not the form: "123456" gives "654321", and anything else gives "123456".
std::string other_code(const std::string& code) { return code == "123456" ? "654321" : "123456"; }

// Refusals in the sign-in steps carry the same word in both error and code, and both are checked.
void expect_refusal(const Answer& a, const std::string& error) {
  EXPECT_EQ(a.status, 400) << a.raw;
  EXPECT_EQ(a.body["error"], error) << a.raw;
  EXPECT_EQ(a.body["code"], error) << a.raw;
}

// Nobody is signed in at the start. The verifier v is the one whose challenge the tests send, so
// its secret is the one that must be accepted, while a new Verifier() stands for another app's.
class SignIn : public ::testing::Test {
 protected:
  TempDir dir;
  SiteProcess site{dir.path()};
  Verifier v;

  // Sends just the challenge; the secret is first shown when the code is used. The checks are
  // EXPECTs because an ASSERT cannot be used in a function that returns a value. It expects a mail
  // to be sent, so a request over the limit has to be posted directly.
  json ask_code(const std::string& email, const Verifier& verifier) {
    auto sent = site.post("/api/desktop/sign-in/email", {{"email", email}, {"challenge", verifier.challenge}});
    EXPECT_EQ(sent.status, 200) << sent.raw;
    EXPECT_EQ(sent.body, json({{"sent", true}}));
    return last_mail(site, email);
  }
};

// The order of the tries is part of the test: a wrong code and then a wrong verifier are refused
// first, and the right pair still signs in afterwards. Neither failure uses up the code, but the
// success does.
TEST_F(SignIn, TheEmailedCodeSignsInWithTheRightVerifierOnly) {
  json mail = ask_code("ash@example.com", v);
  std::string code = mail["code"];
  EXPECT_TRUE(std::regex_match(code, std::regex(R"(\d{6})")));
  // rfind with position 0 looks at the start alone, so this asks whether the link begins with the
  // given text.
  EXPECT_EQ(mail["link"].get<std::string>().rfind("velmora://auth/callback?code=", 0), 0u);

  expect_refusal(code_sign_in(site, "ash@example.com", other_code(code), v), "invalid_code");
  expect_refusal(code_sign_in(site, "ash@example.com", code, Verifier()), "invalid_verifier");
  auto session = code_sign_in(site, "ash@example.com", code, v);
  ASSERT_EQ(session.status, 200) << session.raw;
  EXPECT_TRUE(std::regex_match(session.body["token"].get<std::string>(), kToken));
  EXPECT_TRUE(std::regex_match(session.body["user"]["id"].get<std::string>(), kUuid));
  EXPECT_EQ(session.body["user"]["email"], "ash@example.com");
  EXPECT_TRUE(session.body["expires_at"].is_string());
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", session.body["token"]).status, 200);

  expect_refusal(code_sign_in(site, "ash@example.com", code, v), "invalid_code");  // used once only

  // the outbox file holds the message; the database never holds a code or token in the clear
  std::ifstream outbox(dir.path() + "/outbox.jsonl");
  std::string lines((std::istreambuf_iterator<char>(outbox)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find(code), std::string::npos);
  // In write-ahead mode SQLite puts new changes in the -wal file before they reach the main one,
  // so what this sign-in has just written is looked for here.
  std::ifstream database(dir.path() + "/site.sqlite3-wal", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(database)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(session.body["token"].get<std::string>()), std::string::npos);
  std::string link = mail["link"];
  // The link's first '=' is the one after "code", so the text behind it is the code that the link
  // carries.
  EXPECT_EQ(bytes.find(link.substr(link.find('=') + 1)), std::string::npos);
}

TEST_F(SignIn, AttemptsAreCappedAndANewCodeReplacesTheOld) {
  std::string first = ask_code("misty@example.com", v)["code"];
  std::string second = ask_code("misty@example.com", v)["code"];
  // Two random codes of six digits can happen to be equal. The first would then be the valid one
  // and sign in, so the check is skipped in that case.
  if (first != second) expect_refusal(code_sign_in(site, "misty@example.com", first, v), "invalid_code");
  // With the try above, six wrong codes usually come before the right one, or five if the two
  // codes were equal. Both reach the cap.
  for (int i = 0; i < 5; ++i) code_sign_in(site, "misty@example.com", other_code(second), v);
  // The code is the right one this time, but once the cap is reached it is refused as "expired"
  // and no longer as "invalid_code".
  expect_refusal(code_sign_in(site, "misty@example.com", second, v), "expired");
}

TEST_F(SignIn, RequestsForOneAddressAreRateLimited) {
  for (int i = 0; i < 3; ++i) ask_code("gary@example.com", v);
  auto fourth = site.post("/api/desktop/sign-in/email", {{"email", "gary@example.com"}, {"challenge", v.challenge}});
  // Being over the limit is not an HTTP error: the status stays 200, and sent and message tell the
  // app what happened. An address out of form, like the one below without a dot in its domain, is
  // a 400.
  EXPECT_EQ(fourth.status, 200);
  EXPECT_EQ(fourth.body["sent"], false);
  EXPECT_EQ(fourth.body["message"], "Wait a minute, then ask for a new code.");
  auto bad = site.post("/api/desktop/sign-in/email", {{"email", "gary@example"}, {"challenge", v.challenge}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["code"], "invalid_email");
}

// The link carries a code of its own, sent as token without the e-mail address. As with the typed
// code, a wrong verifier leaves it usable and a success uses it up.
TEST_F(SignIn, TheEmailedLinkSignsInOnceWithTheVerifier) {
  std::string link = ask_code("ash@example.com", v)["link"];
  std::string code = link.substr(link.find('=') + 1);
  auto wrong =
      site.post("/api/desktop/sign-in/link", {{"token", code}, {"verifier", Verifier().secret}, {"label", nullptr}});
  expect_refusal(wrong, "invalid_verifier");
  auto session = site.post("/api/desktop/sign-in/link", {{"token", code}, {"verifier", v.secret}, {"label", nullptr}});
  ASSERT_EQ(session.status, 200) << session.raw;
  EXPECT_EQ(session.body["user"]["email"], "ash@example.com");
  auto again = site.post("/api/desktop/sign-in/link", {{"token", code}, {"verifier", v.secret}, {"label", nullptr}});
  expect_refusal(again, "invalid_code");
}

// The browser side of the connect page: cookies and form fields, as a browser keeps them.
struct Browser {
  // A reference, so the server has to outlive the Browser.
  const SiteProcess& site;
  // Keyed by the cookie's name, so a later Set-Cookie replaces the earlier value and does not add
  // a second one.
  std::map<std::string, std::string> cookies;

  // Joins the cookies as a browser sends them, for example "a=1; b=2". With none kept, no Cookie
  // header is sent at all, as on a first visit.
  httplib::Headers headers() const {
    std::string cookie;
    for (const auto& [k, v] : cookies) {
      if (!cookie.empty()) cookie += "; ";
      cookie.append(k).append("=").append(v);
    }
    return cookie.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie}};
  }
  // Takes the name and value of each Set-Cookie and drops the attributes. For "sid=abc; Path=/"
  // the '=' is at 3 and the ';' at 7, so the value is the 7 - 3 - 1 = 3 characters from position
  // 4, "abc". Without a ';' the length becomes huge and substr stops at the end of the string.
  // Since expiry is ignored, a cookie stays until it is replaced.
  void keep(const Answer& a) {
    for (const auto& [k, v] : a.headers) {
      if (k != "Set-Cookie") continue;
      auto eq = v.find('='), semi = v.find(';');
      cookies[v.substr(0, eq)] = v.substr(eq + 1, semi - eq - 1);
    }
  }
  // A redirect is returned as it came and not followed, so a test can check the 303 and then load
  // the target itself.
  Answer get(const std::string& path) {
    Answer a = site.get(path, "", headers());
    keep(a);
    return a;
  }
  Answer post(const std::string& path, const httplib::Params& fields) {
    // The bearer token is left empty: on these pages the cookies say who is asking. The encoding
    // helper comes from the detail namespace of httplib, which is internal to that library, so an
    // update of it may need a change here.
    Answer a = site.post_raw(path, httplib::detail::params_to_query_str(fields), "application/x-www-form-urlencoded",
                             "", headers());
    keep(a);
    return a;
  }
};

// Finds a field by its exact text, with value right after name and both in double quotes, so a
// change in the page's markup breaks it. A missing field gives an empty string, which the callers
// check for. The name goes into the pattern as it is, so it must hold no regex characters.
std::string hidden(const std::string& html, const std::string& name) {
  std::smatch m;
  std::regex field("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(html, m, field) ? m[1].str() : std::string();
}

// The browser goes through four stages: the form asks for the address, the mailed code signs the
// browser in, the confirm page asks for consent, and the redirect hands the app a code. That last
// code is no session yet: the app exchanges it, with the verifier's secret, for the token.
TEST_F(SignIn, TheBrowserSignInGoesThroughTheFormConnectAndTheRedirect) {
  const std::string state = "st4te-of-24-characters__";
  // The same address is opened twice. It shows the form at first and the confirm page once the
  // browser's cookies belong to a signed-in user.
  const std::string query = "/desktop/connect?challenge=" + v.challenge + "&state=" + state;
  Browser browser{site};

  auto form = browser.get(query);
  ASSERT_EQ(form.status, 200);
  EXPECT_EQ(form.header("X-Frame-Options"), "DENY");
  EXPECT_NE(form.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  std::string form_token = hidden(form.raw, "form");
  ASSERT_FALSE(form_token.empty());

  // The browser sends its real cookies here, so the 403 shows that they are not enough without the
  // token from the page's hidden field.
  auto forged = browser.post(
      "/desktop/email",
      {{"email", "ash@example.com"}, {"challenge", v.challenge}, {"state", state}, {"form", "not-the-token"}});
  EXPECT_EQ(forged.status, 403);
  auto code_page = browser.post(
      "/desktop/email",
      {{"email", " Ash@Example.com "}, {"challenge", v.challenge}, {"state", state}, {"form", form_token}});
  ASSERT_EQ(code_page.status, 200) << code_page.raw;
  std::string code = last_mail(site, "ash@example.com")["code"];
  // The code is typed with a space in the middle, like "123 456", and must be accepted.
  auto signed_in = browser.post("/desktop/code", {{"email", "ash@example.com"},
                                                  {"code", code.substr(0, 3) + " " + code.substr(3)},
                                                  {"challenge", v.challenge},
                                                  {"state", state},
                                                  {"form", form_token}});
  ASSERT_EQ(signed_in.status, 303) << signed_in.raw;
  // The redirect leads back to the address that was opened first, with challenge and state
  // unchanged.
  EXPECT_EQ(signed_in.header("Location"), query);

  auto confirm = browser.get(query);
  ASSERT_EQ(confirm.status, 200);
  EXPECT_NE(confirm.raw.find(">Connect</button>"), std::string::npos);
  EXPECT_NE(confirm.raw.find("ash@example.com"), std::string::npos);
  std::string csrf = hidden(confirm.raw, "csrf");
  ASSERT_FALSE(csrf.empty());
  // A forged value is refused but does not spoil the page: the right one from the same page is
  // accepted next.
  EXPECT_EQ(browser.post("/desktop/connect", {{"challenge", v.challenge}, {"state", state}, {"csrf", "forged"}}).status,
            403);

  auto connect = browser.post("/desktop/connect", {{"challenge", v.challenge}, {"state", state}, {"csrf", csrf}});
  ASSERT_EQ(connect.status, 303);
  std::smatch m;
  // The matches in m point into this string, so it has to be a named variable and must not change
  // while m is in use.
  std::string location = connect.header("Location");
  ASSERT_TRUE(
      std::regex_match(location, m, std::regex(R"(velmora://auth/connect\?code=([A-Za-z0-9_-]{20,100})&state=(.*))")))
      << location;
  // The state comes back exactly as the app sent it, which lets the app tell its own sign-in from
  // another.
  EXPECT_EQ(m[2].str(), state);
  std::string grant = m[1];

  expect_refusal(
      site.post("/api/desktop/sign-in", {{"code", grant}, {"verifier", Verifier().secret}, {"label", nullptr}}),
      "invalid_verifier");
  auto session = site.post("/api/desktop/sign-in", {{"code", grant}, {"verifier", v.secret}, {"label", nullptr}});
  ASSERT_EQ(session.status, 200) << session.raw;
  EXPECT_EQ(session.body["user"]["email"], "ash@example.com");
  expect_refusal(site.post("/api/desktop/sign-in", {{"code", grant}, {"verifier", v.secret}, {"label", nullptr}}),
                 "invalid_code");
}

// The four cases are a state that is too short, a state with an encoded script tag, a challenge
// that is too short, and no query at all. The refusal page must not repeat the tag, or a browser
// would run it.
TEST_F(SignIn, TheConnectPageRefusesAStateOrChallengeOutOfForm) {
  for (const std::string& query : std::vector<std::string>{"challenge=" + v.challenge + "&state=short77",
                                                           "challenge=" + v.challenge + "&state=%22%3E%3Cscript%3E1234",
                                                           "challenge=abc&state=st4te-of-24-characters__", ""}) {
    SCOPED_TRACE(query);
    auto page = site.get("/desktop/connect?" + query);
    EXPECT_EQ(page.status, 400);
    EXPECT_EQ(page.raw.find("<script>"), std::string::npos);
  }
  auto help = site.get("/desktop");
  EXPECT_EQ(help.status, 200);
  EXPECT_NE(help.raw.find("Sign in with your browser"), std::string::npos);
}

TEST(Session, RefreshKeepsTheOldTokenForAGraceAndSignOutRevokes) {
  TempDir dir;
  // A grace of 3 seconds is short enough to wait out, but the check that the old token still works
  // has to run within those 3 seconds.
  SiteProcess site(dir.path(), {"--dev", "--refresh-grace", "3"});
  SignedIn ash = sign_in(site, "ash@example.com");
  // The body is empty: the token in the request's header is what gets refreshed.
  auto refreshed = site.post_raw("/api/desktop/session/refresh", "", "", ash.token);
  ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
  std::string fresh = refreshed.body["token"];
  EXPECT_NE(fresh, ash.token);
  EXPECT_EQ(refreshed.body["user"]["id"], ash.user_id);
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", ash.token).status, 200) << "the old token still works a while";
  // The grace of 3 seconds plus 300 ms of margin.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", ash.token).status, 401);
  EXPECT_EQ(site.post_raw("/api/desktop/session/refresh", "", "", ash.token).status, 401);

  EXPECT_EQ(site.post_raw("/api/desktop/sign-out", "", "", fresh).status, 200);
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", fresh).status, 401);
  // The token is no longer known after the first sign-out, so a second one is refused like any
  // other request with it.
  EXPECT_EQ(site.post_raw("/api/desktop/sign-out", "", "", fresh).status, 401);
}

TEST(Session, WithinTheGraceARepeatRefreshAnswersTheSameSuccessorAndSigningItOutEndsBoth) {
  TempDir dir;
  // Ten minutes of grace, so no token here runs out during the test and each 401 comes from the
  // sign-out.
  SiteProcess site(dir.path(), {"--dev", "--refresh-grace", "600"});
  SignedIn ash = sign_in(site, "ash@example.com");
  auto refresh = [&](const std::string& token) { return site.post_raw("/api/desktop/session/refresh", "", "", token); };
  auto first = refresh(ash.token);
  ASSERT_EQ(first.status, 200) << first.raw;
  auto again = refresh(ash.token);
  ASSERT_EQ(again.status, 200) << again.raw;
  // The whole body is compared, so the expiry has to be the same as well: a repeat does not
  // prolong the session.
  EXPECT_EQ(again.body, first.body) << "the same successor, not a second 30-day token";
  std::string successor = first.body["token"];
  EXPECT_NE(successor, ash.token);

  // The successor itself refreshes as any token does.
  auto next = refresh(successor);
  ASSERT_EQ(next.status, 200);
  EXPECT_NE(next.body["token"], successor);
  // The chain is now ash.token, successor, newest. The first token answers the one right after it
  // and not the end of the chain.
  EXPECT_EQ(refresh(ash.token).body["token"], successor) << "the old token still names its own successor";

  // Signing out the newest ends every token it came from, even within their grace.
  std::string newest = next.body["token"];
  ASSERT_EQ(site.post_raw("/api/desktop/sign-out", "", "", newest).status, 200);
  for (const std::string& token : {ash.token, successor, newest}) {
    EXPECT_EQ(site.get("/api/desktop/data/list-hunts", token).status, 401) << token;
    // Refreshing has to fail as well, or an ended token could still be traded for a working one.
    EXPECT_EQ(refresh(token).status, 401) << token;
  }

  // Another session of the same user is not touched.
  SignedIn other = sign_in(site, "ash@example.com");
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", other.token).status, 200);
}

// Signing out with an older token of a family ends the tokens refreshed from it as well, however
// many refreshes down; another session of the same user goes on.
TEST(Session, SignOutWithAnOlderTokenEndsTheWholeFamily) {
  TempDir dir;
  SiteProcess site(dir.path(), {"--dev", "--refresh-grace", "600"});
  auto refresh = [&](const std::string& token) { return site.post_raw("/api/desktop/session/refresh", "", "", token); };
  // An index into the family of three tokens built below. Signing out with the last one is covered
  // by the test above.
  for (size_t which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "the first token" : "a token in the middle");
    // Each round has a user of its own, so nothing from the first round reaches the second.
    const std::string email = "ash" + std::to_string(which) + "@example.com";
    SignedIn ash = sign_in(site, email);
    std::vector<std::string> family = {ash.token};
    // Each step refreshes the newest token, so two steps give a chain of three.
    for (int i = 0; i < 2; ++i) {
      auto next = refresh(family.back());
      ASSERT_EQ(next.status, 200) << next.raw;
      family.push_back(next.body["token"]);
    }
    // Signed in before the sign-out, so this session is open at the moment the family ends and
    // must come through it.
    SignedIn other = sign_in(site, email);

    ASSERT_EQ(site.post_raw("/api/desktop/sign-out", "", "", family[which]).status, 200);
    for (const std::string& token : family) {
      EXPECT_EQ(site.get("/api/desktop/data/list-hunts", token).status, 401) << token;
      EXPECT_EQ(refresh(token).status, 401) << token;
    }
    EXPECT_EQ(site.get("/api/desktop/data/list-hunts", other.token).status, 200);
  }
}

TEST(Session, AnExpiredTokenIsRefused) {
  TempDir dir;
  // Sessions last 2 seconds here. The first request has to fall within that time, and the sleep of
  // 2300 ms passes the end with 300 ms to spare.
  SiteProcess site(dir.path(), {"--dev", "--session-ttl", "2"});
  SignedIn ash = sign_in(site, "ash@example.com");
  EXPECT_EQ(site.get("/api/desktop/data/list-hunts", ash.token).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  auto late = site.get("/api/desktop/data/list-hunts", ash.token);
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.body["code"], "unauthorized");
}

}  // namespace
}  // namespace velmora::site::test
