// Accounts, e-mailed sign-in codes and links, browser sign-in grants, desktop sessions and the
// website's own sign-in. Tokens, codes and grants are stored as SHA-256 hashes only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db.hpp"
#include "envelope.hpp"
#include "options.hpp"
#include "outbox.hpp"

namespace velmora::site {

// Sign-in e-mails are limited per address and per client (the address a request comes from)
// first; the limit over all clients is only a backstop, far above normal use, so one client
// cannot hold up everyone's sign-in.
struct SignInLimits {
  int64_t code_ttl_ms = 15LL * 60 * 1000;
  int max_attempts = 5;
  int per_address_per_minute = 3;
  int per_client_per_minute = 30;
  int per_minute_overall = 600;
  int64_t grant_ttl_ms = 5LL * 60 * 1000;
  int64_t site_session_ttl_ms = 24LL * 3600 * 1000;
};

// What a successful sign-in or refresh answers: {token, expires_at, user {id, email}}.
struct SessionAnswer {
  std::string token;
  std::string expires_at;
  std::string user_id;
  std::string email;
  json to_json() const;
};

struct SiteUser {
  std::string user_id;
  std::string email;
  std::string csrf;
};

class Accounts {
 public:
  Accounts(Db& db, Outbox& outbox, const Options& options, SignInLimits limits = {});

  // sign-in/email: {"sent": true}, or {"sent": false, "message": ...} when asked too often.
  // `client` is the address the request came from.
  json request_app_code(const std::string& email, const std::string& challenge, const std::string& client);
  SessionAnswer sign_in_with_code(const std::string& email, const std::string& code, const std::string& verifier);
  SessionAnswer sign_in_with_link(const std::string& link_code, const std::string& verifier);
  SessionAnswer sign_in_with_grant(const std::string& code, const std::string& verifier);
  // A new session for a token that has not been refreshed; within the grace, a repeat for the
  // same token answers the same successor.
  SessionAnswer refresh(std::string_view token);
  // Ends the token's whole family: every token it was refreshed from and every token refreshed
  // from it.
  void sign_out(std::string_view token);
  // The user of a valid desktop session token.
  std::optional<std::string> user_for_token(std::string_view token);

  // The website's sign-in form: a code by e-mail, then a cookie session.
  // Answers a text to show when the code could not be sent.
  std::optional<std::string> request_site_code(const std::string& email, const std::string& client);
  // The new cookie value, or the text to show.
  struct SiteSignIn {
    std::optional<std::string> cookie;
    std::string problem;
  };
  SiteSignIn site_sign_in(const std::string& email, const std::string& code);
  std::optional<SiteUser> site_user(std::string_view cookie);
  void site_sign_out(std::string_view cookie);
  // A single-use browser sign-in grant for the user, tied to the app's challenge.
  std::string create_grant(const std::string& user_id, const std::string& challenge);

  static constexpr std::string_view token_prefix = "vlm_";

 private:
  struct Request;
  std::optional<std::string> rate_limited(const std::string& email, const std::string& client);
  int64_t open_request(const std::string& purpose, const std::string& email, const std::string& client,
                       const std::optional<std::string>& challenge, const std::string& code,
                       const std::optional<std::string>& link_code);
  std::optional<Request> latest_request(const std::string& purpose, const std::string& email);
  std::string find_or_create_user(const std::string& email);
  SessionAnswer issue_session(const std::string& user_id);
  SessionAnswer issue_session(const std::string& user_id, const std::string& token);
  // The token a refresh of `token` makes: the same every time, known only to this site.
  std::string successor_of(std::string_view token) const;
  std::string email_of(const std::string& user_id);
  void tidy(int64_t now);

  Db& m_db;
  Outbox& m_outbox;
  const Options& m_options;
  SignInLimits m_limits;
  std::string m_refresh_secret;
};

bool is_session_token(std::string_view token);

}  // namespace velmora::site
