/*
 * Turns e-mailed codes, links and browser grants into sessions, and keeps those sessions in the
 * database. Asking for a code writes an `email_requests` row; a sign-in checks that row, closes
 * it, finds or creates the user and adds a desktop token or a website cookie. Desktop tokens are
 * then refreshed into successors, linked by hash so that a sign-out can follow the chain both
 * ways. The private helpers take no lock themselves: the public methods hold `m_db.lock()` around
 * them, so each check and the write that depends on it run as one step.
 */
#include "accounts.hpp"

#include "crypto.hpp"
#include "text.hpp"
#include "timeutil.hpp"

namespace velmora::site {

namespace {

constexpr const char* kInvalidCode = "That code didn't work. Check it, or ask for a new one.";
constexpr const char* kExpired = "That sign-in expired. Ask for a new one.";
constexpr const char* kWrongVerifier = "That sign-in didn't come from this app. Start again.";
constexpr const char* kTooOften = "Wait a minute, then ask for a new code.";

// Sign-in refusals carry the reason both as `code` and as `error`, which the app reads.
[[noreturn]] void refuse_sign_in(const std::string& code, const std::string& message) {
  Refusal r(400, code, message);
  r.extra["error"] = code;
  throw r;
}

[[noreturn]] void refuse_token() { refuse(401, "unauthorized", "Sign in again."); }

// The salt is new for each request, so the same six digits give a different hash in every row.
std::string code_hash(const std::string& salt, const std::string& code) { return sha256_hex(salt + ":" + code); }

// Derived from the cookie, so nothing more has to be stored and the value stays the same as long
// as the cookie does. The "csrf:" prefix keeps it different from the hash of the bare cookie that
// `site_sessions` holds.
std::string site_csrf(std::string_view cookie) { return to_base64url(sha256("csrf:" + std::string(cookie))); }

std::string callback_link(const std::string& link_code) { return "velmora://auth/callback?code=" + link_code; }

}  // namespace

bool is_session_token(std::string_view token) {
  // 47 is the four characters of the prefix plus 43 of base64url, which is what 32 bytes take
  // without padding. The size is tested first, so `substr(4)` cannot be out of range.
  return token.size() == 47 && token.substr(0, 4) == Accounts::token_prefix && is_base64url(token.substr(4), 43, 43);
}

json SessionAnswer::to_json() const {
  return json{{"token", token}, {"expires_at", expires_at}, {"user", json{{"id", user_id}, {"email", email}}}};
}

// One open `email_requests` row as `latest_request` reads it. `challenge` is empty for website
// codes, which are not tied to an app.
struct Accounts::Request {
  int64_t id;
  std::optional<std::string> challenge;
  std::string salt;
  std::string hash;
  int64_t expires_ms;
  int attempts;
  bool closed;
};

Accounts::Accounts(Db& db, Outbox& outbox, const Options& options, SignInLimits limits)
    : m_db(db), m_outbox(outbox), m_options(options), m_limits(limits) {
  auto lock = m_db.lock();
  {
    // The secret has to outlive a restart: with another one, `successor_of` would make a different
    // token and a repeated refresh would be refused. It is therefore made once, on the first
    // start, and read from `meta` afterwards.
    auto s = m_db.prepare("SELECT value FROM meta WHERE key = 'refresh_secret'");
    if (s.step()) m_refresh_secret = s.text(0);
  }
  if (m_refresh_secret.empty()) {
    m_refresh_secret = random_token_b64(32);
    m_db.prepare("INSERT INTO meta (key, value) VALUES ('refresh_secret', ?)").bind_all(m_refresh_secret).run();
  }
}

// Runs with each new e-mail request, under its caller's lock. E-mail requests must stay longer
// than the minute `rate_limited` counts over and the life of a code. Used grants and ended
// sessions also stay a day past their expiry, so a late try still finds the row and gets the
// fitting answer. Expired website sessions can go at once, as `site_user` ignores them.
void Accounts::tidy(int64_t now) {
  const int64_t day = 24LL * 3600 * 1000;
  m_db.prepare("DELETE FROM email_requests WHERE created_ms < ?").bind_all(now - day).run();
  m_db.prepare("DELETE FROM grants WHERE expires_ms < ?").bind_all(now - day).run();
  m_db.prepare("DELETE FROM sessions WHERE expires_ms < ?").bind_all(now - day).run();
  m_db.prepare("DELETE FROM site_sessions WHERE expires_ms < ?").bind_all(now).run();
}

// Answers the text to show, or nothing when a mail may be sent. It counts rows of the last 60
// seconds, closed ones and both purposes included: with the default of 3 per address, the fourth
// request within a minute is refused. A refused request adds no row, so asking again does not
// lengthen the wait.
std::optional<std::string> Accounts::rate_limited(const std::string& email, const std::string& client) {
  int64_t since = now_ms() - 60LL * 1000;
  // `since` is bound last, so the time must be the last placeholder of each query passed in.
  auto count = [&](const char* sql, auto... values) {
    auto s = m_db.prepare(sql);
    s.bind_all(values..., since);
    s.step();
    return s.integer(0);
  };
  if (count("SELECT count(*) FROM email_requests WHERE email = ? AND created_ms > ?", email) >=
      m_limits.per_address_per_minute) {
    return kTooOften;
  }
  if (count("SELECT count(*) FROM email_requests WHERE client = ? AND created_ms > ?", client) >=
      m_limits.per_client_per_minute) {
    return kTooOften;
  }
  if (count("SELECT count(*) FROM email_requests WHERE created_ms > ?") >= m_limits.per_minute_overall) {
    return kTooOften;
  }
  return std::nullopt;
}

// Closes the open requests of the same address and purpose, then adds the new one. An app code and
// a website code for one address can thus be open side by side. The caller has already checked
// `rate_limited` under the same lock.
int64_t Accounts::open_request(const std::string& purpose, const std::string& email, const std::string& client,
                               const std::optional<std::string>& challenge, const std::string& code,
                               const std::optional<std::string>& link_code) {
  int64_t now = now_ms();
  tidy(now);
  // A new request replaces the earlier ones for the same address: their codes stop working.
  m_db.prepare("UPDATE email_requests SET closed = 1 WHERE email = ? AND purpose = ? AND closed = 0")
      .bind_all(email, purpose)
      .run();
  // The short code is salted because its row is found by address. The link code is hashed without
  // a salt, since `sign_in_with_link` has nothing but that hash to find the row by.
  std::string salt = random_token_b64(16);
  std::optional<std::string> link_hash;
  if (link_code) link_hash = sha256_hex(*link_code);
  m_db.prepare(
          "INSERT INTO email_requests (purpose, email, client, challenge, code_salt, code_hash, link_hash, created_ms, "
          "expires_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(purpose, email, client, challenge, salt, code_hash(salt, code), link_hash, now,
                now + m_limits.code_ttl_ms)
      .run();
  return m_db.last_insert_rowid();
}

// Expired rows and rows with no attempts left are returned too, so the caller can answer "expired"
// rather than "invalid". The id decides between two rows made in the same millisecond.
std::optional<Accounts::Request> Accounts::latest_request(const std::string& purpose, const std::string& email) {
  auto s = m_db.prepare(
      "SELECT id, challenge, code_salt, code_hash, expires_ms, attempts, closed FROM email_requests "
      "WHERE email = ? AND purpose = ? AND closed = 0 ORDER BY created_ms DESC, id DESC LIMIT 1");
  s.bind_all(email, purpose);
  if (!s.step()) return std::nullopt;
  return Request{s.integer(0),     s.text_or_null(1), s.text(2),
                 s.text(3),        s.integer(4),      static_cast<int>(s.integer(5)),
                 s.integer(6) != 0};
}

json Accounts::request_app_code(const std::string& email, const std::string& challenge, const std::string& client) {
  std::string code = random_digits(6);
  std::string link_code = random_token_b64(32);
  {
    // The count and the new row share one lock; otherwise two requests at once could both take the
    // last place under the limit. The mail is sent after the lock is released.
    auto lock = m_db.lock();
    if (auto wait = rate_limited(email, client)) return json{{"sent", false}, {"message", *wait}};
    open_request("app", email, client, challenge, code, link_code);
  }
  std::string link = callback_link(link_code);
  // The 15 minutes in the text are written out by hand and match the default `code_ttl_ms`; change
  // them together.
  m_outbox.send(Mail{email, "Your Velmora sign-in code", code, link,
                     "Your Velmora code is " + code +
                         ". Type it in the desktop app, or open this link on the "
                         "computer where you asked for it: " +
                         link + "\nThe code works for 15 minutes.",
                     now_iso()});
  return json{{"sent", true}};
}

// The code must be right and the verifier must match the challenge given when the code was asked
// for. Each failure of either costs an attempt, and after `max_attempts` of them, 5 by default,
// even the right code is answered as expired.
SessionAnswer Accounts::sign_in_with_code(const std::string& email, const std::string& code,
                                          const std::string& verifier) {
  auto lock = m_db.lock();
  auto request = latest_request("app", email);
  if (!request) refuse_sign_in("invalid_code", kInvalidCode);
  if (now_ms() >= request->expires_ms || request->attempts >= m_limits.max_attempts) {
    refuse_sign_in("expired", kExpired);
  }
  bool code_ok = equal_in_constant_time(code_hash(request->salt, code), request->hash);
  bool verifier_ok = request->challenge && equal_in_constant_time(challenge_for(verifier), *request->challenge);
  if (!code_ok || !verifier_ok) {
    // No transaction is open here, so the raised count stays when the refusal is thrown.
    m_db.prepare("UPDATE email_requests SET attempts = attempts + 1 WHERE id = ?").bind_all(request->id).run();
    if (!code_ok) refuse_sign_in("invalid_code", kInvalidCode);
    refuse_sign_in("invalid_verifier", kWrongVerifier);
  }
  m_db.prepare("UPDATE email_requests SET closed = 1 WHERE id = ?").bind_all(request->id).run();
  return issue_session(find_or_create_user(email));
}

// The link finds its row by hash alone, and the address comes from that row. Code and link of one
// mail share the row, so using either ends both, and a newer request for the address ends them as
// well.
SessionAnswer Accounts::sign_in_with_link(const std::string& link_code, const std::string& verifier) {
  auto lock = m_db.lock();
  auto s = m_db.prepare(
      "SELECT id, email, challenge, expires_ms, closed FROM email_requests WHERE link_hash = ? AND purpose = 'app'");
  s.bind_all(sha256_hex(link_code));
  if (!s.step()) refuse_sign_in("invalid_code", kInvalidCode);
  int64_t id = s.integer(0);
  std::string email = s.text(1);
  auto challenge = s.text_or_null(2);
  int64_t expires = s.integer(3);
  bool closed = s.integer(4) != 0;
  if (closed) refuse_sign_in("invalid_code", kInvalidCode);
  if (now_ms() >= expires) refuse_sign_in("expired", kExpired);
  if (!challenge || !equal_in_constant_time(challenge_for(verifier), *challenge)) {
    refuse_sign_in("invalid_verifier", kWrongVerifier);
  }
  m_db.prepare("UPDATE email_requests SET closed = 1 WHERE id = ?").bind_all(id).run();
  return issue_session(find_or_create_user(email));
}

// Redeems a code made by `create_grant`. The row is marked used rather than deleted, so a second
// try can be told that the grant was used already.
SessionAnswer Accounts::sign_in_with_grant(const std::string& code, const std::string& verifier) {
  auto lock = m_db.lock();
  std::string hash = sha256_hex(code);
  auto s = m_db.prepare("SELECT user_id, challenge, expires_ms, used FROM grants WHERE code_hash = ?");
  s.bind_all(hash);
  if (!s.step()) refuse_sign_in("invalid_code", "That sign-in didn't work. Start again.");
  std::string user_id = s.text(0), challenge = s.text(1);
  int64_t expires = s.integer(2);
  bool used = s.integer(3) != 0;
  if (used) refuse_sign_in("invalid_code", "That sign-in was used already. Start again.");
  if (now_ms() >= expires) refuse_sign_in("expired", "That sign-in expired. Start again.");
  if (!equal_in_constant_time(challenge_for(verifier), challenge)) refuse_sign_in("invalid_verifier", kWrongVerifier);
  m_db.prepare("UPDATE grants SET used = 1 WHERE code_hash = ?").bind_all(hash).run();
  return issue_session(user_id);
}

// The first sign-in with an address creates its account. The caller's lock keeps two first
// sign-ins from both adding the user.
std::string Accounts::find_or_create_user(const std::string& email) {
  auto find = m_db.prepare("SELECT id FROM users WHERE email = ?");
  find.bind_all(email);
  if (find.step()) return find.text(0);
  std::string id = new_uuid();
  m_db.prepare("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)").bind_all(id, email, now_iso()).run();
  return id;
}

std::string Accounts::email_of(const std::string& user_id) {
  auto s = m_db.prepare("SELECT email FROM users WHERE id = ?");
  s.bind_all(user_id);
  return s.step() ? s.text(0) : std::string();
}

SessionAnswer Accounts::issue_session(const std::string& user_id) {
  return issue_session(user_id, std::string(token_prefix) + random_token_b64(32));
}

// An HMAC of the old token under the stored secret, so a repeated refresh can rebuild the
// successor although only its hash is kept. Its 32 bytes give 43 characters, the length
// `is_session_token` asks for.
std::string Accounts::successor_of(std::string_view token) const {
  return std::string(token_prefix) + to_base64url(hmac_sha256(m_refresh_secret, "refresh:" + std::string(token)));
}

// Stores only the hash; the token itself leaves in the answer and cannot be read back later.
SessionAnswer Accounts::issue_session(const std::string& user_id, const std::string& token) {
  int64_t now = now_ms();
  int64_t expires = now + m_options.session_ttl_s * 1000;
  m_db.prepare("INSERT INTO sessions (token_hash, user_id, created_ms, expires_ms) VALUES (?, ?, ?, ?)")
      .bind_all(sha256_hex(token), user_id, now, expires)
      .run();
  return SessionAnswer{token, iso_from_ms(expires), user_id, email_of(user_id)};
}

// Uses the reader connection and takes no lock here. Malformed, unknown, revoked and expired
// tokens all answer nothing, and a refreshed token stops here once its grace is over.
std::optional<std::string> Accounts::user_for_token(std::string_view token) {
  if (!is_session_token(token)) return std::nullopt;
  Db& db = m_db.reader();
  auto s = db.prepare("SELECT user_id FROM sessions WHERE token_hash = ? AND revoked = 0 AND expires_ms > ?");
  s.bind_all(sha256_hex(token), now_ms());
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Replaces a token by its successor and leaves the old one a short grace. The `min` in the update
// can only shorten a life: with a grace of 60 s, a token with 10 s left keeps its 10 s. The old
// row's change and the new row are committed together, so a token never points to a successor that
// was not stored.
SessionAnswer Accounts::refresh(std::string_view token) {
  auto user = user_for_token(token);
  if (!user) refuse_token();
  auto lock = m_db.lock();
  Db::Transaction tx(m_db);
  const std::string hash = sha256_hex(token);
  std::optional<std::string> successor_hash;
  {
    // Read again under the lock, because a sign-out or another refresh may have come between
    // `user_for_token` and here.
    auto s = m_db.prepare("SELECT successor_hash, revoked FROM sessions WHERE token_hash = ?");
    s.bind_all(hash);
    if (!s.step() || s.integer(1) != 0) refuse_token();
    successor_hash = s.text_or_null(0);
  }
  const std::string successor = successor_of(token);
  if (successor_hash) {
    // Refreshed already, and still within its grace: the same successor, as long as it lives.
    if (*successor_hash != sha256_hex(successor)) refuse_token();
    // The repeat answers the successor's own expiry, so asking again does not lengthen the
    // session. A successor that was signed out or has expired is refused.
    auto s = m_db.prepare("SELECT expires_ms FROM sessions WHERE token_hash = ? AND revoked = 0 AND expires_ms > ?");
    s.bind_all(*successor_hash, now_ms());
    if (!s.step()) refuse_token();
    int64_t expires = s.integer(0);
    while (s.step()) {
    }
    // Leaves without a commit, as nothing was written on this path.
    return SessionAnswer{successor, iso_from_ms(expires), *user, email_of(*user)};
  }
  // The old token keeps working for a short grace period, so requests already on their way with it
  // are not refused while the app saves the new one.
  m_db.prepare("UPDATE sessions SET expires_ms = min(expires_ms, ?), successor_hash = ? WHERE token_hash = ?")
      .bind_all(now_ms() + m_options.refresh_grace_s * 1000, sha256_hex(successor), hash)
      .run();
  SessionAnswer answer = issue_session(*user, successor);
  tx.commit();
  return answer;
}

// Expiry is not checked, so an expired token whose row is still there can end its family. If A was
// refreshed to B and B to C, signing out with B finds A, whose `successor_hash` is B, and C, which
// B names. `UNION` drops hashes already found, which ends the recursion.
void Accounts::sign_out(std::string_view token) {
  if (!is_session_token(token)) refuse_token();
  auto lock = m_db.lock();
  Db::Transaction tx(m_db);
  const std::string hash = sha256_hex(token);
  // This token is revoked on its own first, because the number of changed rows tells whether it
  // was known and not yet revoked.
  int changed =
      m_db.prepare("UPDATE sessions SET revoked = 1 WHERE token_hash = ? AND revoked = 0").bind_all(hash).run();
  if (changed == 0) refuse_token();
  // The whole family ends with it: the tokens it was refreshed from (some may still be in their
  // grace) and every token refreshed from it, however many refreshes down.
  m_db.prepare(
          "WITH RECURSIVE family(hash) AS (SELECT ? "
          "UNION SELECT s.token_hash FROM sessions s JOIN family f ON s.successor_hash = f.hash "
          "UNION SELECT s.successor_hash FROM sessions s JOIN family f ON s.token_hash = f.hash "
          "WHERE s.successor_hash IS NOT NULL) "
          "UPDATE sessions SET revoked = 1 WHERE token_hash IN (SELECT hash FROM family) AND revoked = 0")
      .bind_all(hash)
      .run();
  tx.commit();
}

// An empty answer means the code was sent. The request has no challenge and no link, and its
// "site" purpose keeps the code from working in the app's sign-in.
std::optional<std::string> Accounts::request_site_code(const std::string& email, const std::string& client) {
  std::string code = random_digits(6);
  {
    auto lock = m_db.lock();
    if (auto wait = rate_limited(email, client)) return wait;
    open_request("site", email, client, std::nullopt, code, std::nullopt);
  }
  m_outbox.send(Mail{email, "Your Velmora sign-in code", code, std::nullopt,
                     "Your code for signing in on the Velmora website is " + code + ". It works for 15 minutes.",
                     now_iso()});
  return std::nullopt;
}

// Makes the same checks as `sign_in_with_code` except the verifier, but answers a text for the
// form instead of throwing. The cookie is returned in the clear once and stored as a hash.
Accounts::SiteSignIn Accounts::site_sign_in(const std::string& email, const std::string& code) {
  auto lock = m_db.lock();
  auto request = latest_request("site", email);
  if (!request) return {std::nullopt, kInvalidCode};
  if (now_ms() >= request->expires_ms || request->attempts >= m_limits.max_attempts) {
    return {std::nullopt, "That code expired. Ask for a new one."};
  }
  if (!equal_in_constant_time(code_hash(request->salt, code), request->hash)) {
    m_db.prepare("UPDATE email_requests SET attempts = attempts + 1 WHERE id = ?").bind_all(request->id).run();
    return {std::nullopt, kInvalidCode};
  }
  m_db.prepare("UPDATE email_requests SET closed = 1 WHERE id = ?").bind_all(request->id).run();
  std::string user = find_or_create_user(email);
  std::string cookie = random_token_b64(32);
  m_db.prepare("INSERT INTO site_sessions (token_hash, user_id, expires_ms) VALUES (?, ?, ?)")
      .bind_all(sha256_hex(cookie), user, now_ms() + m_limits.site_session_ttl_ms)
      .run();
  return {cookie, ""};
}

// The cookie is 32 random bytes, so 43 characters; another length is turned away before the
// database is asked.
std::optional<SiteUser> Accounts::site_user(std::string_view cookie) {
  if (!is_base64url(cookie, 43, 43)) return std::nullopt;
  auto lock = m_db.lock();
  auto s = m_db.prepare(
      "SELECT u.id, u.email FROM site_sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_ms > ?");
  s.bind_all(sha256_hex(cookie), now_ms());
  if (!s.step()) return std::nullopt;
  return SiteUser{s.text(0), s.text(1), site_csrf(cookie)};
}

// A cookie without a session deletes nothing and is no error.
void Accounts::site_sign_out(std::string_view cookie) {
  auto lock = m_db.lock();
  m_db.prepare("DELETE FROM site_sessions WHERE token_hash = ?").bind_all(sha256_hex(cookie)).run();
}

// The code is returned only here, its hash is what is stored. `sign_in_with_grant` later wants the
// verifier that fits `challenge`.
std::string Accounts::create_grant(const std::string& user_id, const std::string& challenge) {
  std::string code = random_token_b64(32);
  auto lock = m_db.lock();
  m_db.prepare("INSERT INTO grants (code_hash, user_id, challenge, expires_ms) VALUES (?, ?, ?, ?)")
      .bind_all(sha256_hex(code), user_id, challenge, now_ms() + m_limits.grant_ttl_ms)
      .run();
  return code;
}

}  // namespace velmora::site
