/*
 * Keeps a bounded in-memory log of requests with secret values masked, and makes chosen desktop
 * API requests fail for tests. A fault stored by set_fault is read by before_api, which answers
 * the request itself, holds it for a while, or marks the thread so that after closes the
 * connection. The fault, its generation, the held count and the log share one mutex. The drop mark
 * is thread-local instead, so before_api and after must run on the same thread for a given
 * request.
 */
#include "dev.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/bounded_parse.hpp"
#include "timeutil.hpp"

namespace velmora::site {

namespace {

constexpr size_t kLogSize = 2000;
constexpr auto kLongestHang = std::chrono::minutes(5);

thread_local bool t_drop_answer = false;

bool is_secret_key(const std::string& key) {
  // Keys are compared whole and with case, so a new secret field must be listed here under its
  // exact name.
  static const char* secrets[] = {"verifier", "code", "token", "challenge", "password", "csrf", "form", "cookie"};
  return std::any_of(std::begin(secrets), std::end(secrets), [&](const char* s) { return key == s; });
}

void mask(json& v) {
  if (v.is_object()) {
    for (auto& [key, value] : v.items()) {
      // The whole value goes, even an object or array. A null stays, so the log still shows that
      // nothing was sent.
      if (is_secret_key(key) && !value.is_null()) {
        value = "***";
      } else {
        mask(value);
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) mask(item);
  }
}

// Closes the connection a request came on, so its client gets no answer at all. The socket is the
// one whose two ends are this request's local and remote addresses.
void drop_connection(const httplib::Request& req) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Descriptors that are not sockets, or are sockets without a peer, fail one of these two calls
    // and are skipped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    auto port_of = [](const sockaddr_storage& a) {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return static_cast<uint16_t>(0);
    };
    // shutdown ends the connection but leaves the descriptor open, so its number cannot be reused
    // while the server still holds it.
    if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace

json masked_body(const std::string& body) {
  if (body.empty()) return nullptr;
  std::string why;
  auto v = parse_bounded_json<json>(body, &why);
  // Text that does not parse has no keys to mask by, so only its size is reported.
  if (!v && why == json_too_deep) return "(" + std::to_string(body.size()) + " bytes, JSON nested too deep)";
  if (!v) return "(" + std::to_string(body.size()) + " bytes, not JSON)";
  mask(*v);
  return std::move(*v);
}

std::string masked_target(const std::string& path, const httplib::Params& params) {
  std::string out = path;
  if (out.rfind("/overlay/", 0) == 0) {
    auto rest = out.find('/', 9);
    out = "/overlay/***" + (rest == std::string::npos ? std::string() : out.substr(rest));
  }
  bool first = true;
  for (const auto& [key, value] : params) {
    out += first ? "?" : "&";
    first = false;
    out += key + "=" + (is_secret_key(key) ? std::string("***") : value);
  }
  return out;
}

void DevTools::set_fault(const Fault& fault) {
  {
    std::lock_guard guard(m_mutex);
    m_fault = fault;
    // Held requests watch this number rather than the mode, so setting even an identical fault
    // again lets them go.
    ++m_generation;
  }
  m_changed.notify_all();
}

json DevTools::fault_json() const {
  std::lock_guard guard(m_mutex);
  return json{{"mode", m_fault.mode}, {"actions", m_fault.actions}, {"times", m_fault.times}, {"held", m_held}};
}

// Reads m_fault without locking, so the caller must hold m_mutex.
bool DevTools::matches(const std::string& path) const {
  if (m_fault.mode == "none") return false;
  if (m_fault.actions.empty()) return true;
  // The path must be at least as long as this prefix, or substr throws.
  // "/api/desktop/data/bump-hunt" leaves "data/bump-hunt", which both "bump-hunt" and
  // "data/bump-hunt" match.
  std::string rest = path.substr(std::string("/api/desktop/").size());
  return std::any_of(m_fault.actions.begin(), m_fault.actions.end(),
                     [&](const std::string& a) { return rest == a || rest == "data/" + a; });
}

bool DevTools::before_api(const httplib::Request& req, httplib::Response& res) {
  if (!m_enabled) return false;
  std::unique_lock lock(m_mutex);
  if (!matches(req.path)) return false;
  // Copied because the countdown below may reset the fault while this request still has to suffer
  // it.
  std::string mode = m_fault.mode;
  // With times at 1 this request is the last one affected and the fault resets to "none"; at -1
  // nothing is counted down.
  if (m_fault.times > 0 && --m_fault.times == 0) {
    m_fault = Fault{};
    ++m_generation;
    m_changed.notify_all();
  }
  if (mode == "hang") {
    // Taken after the possible increment above, so a request that used up the last count waits for
    // the next change and not for its own.
    uint64_t generation = m_generation;
    ++m_held;
    // The wait gives up the mutex, so other requests and set_fault can proceed. After a change, a
    // stop or five minutes the request carries on as normal.
    m_changed.wait_for(lock, kLongestHang, [&] { return m_generation != generation || m_stopping; });
    --m_held;
    return false;
  }
  lock.unlock();
  if (mode == "503") {
    send_json(res, 503, {{"code", "unavailable"}, {"message", "Velmora is not available right now."}});
    return true;
  }
  if (mode == "401") {
    send_json(res, 401, {{"code", "unauthorized"}, {"message", "Sign in again."}});
    return true;
  }
  if (mode == "nodata") {
    send_json(res, 200, json::object());
    return true;
  }
  if (mode == "drop") t_drop_answer = true;
  return false;
}

void DevTools::after(const httplib::Request& req) {
  if (!t_drop_answer) return;
  // Cleared first, so the next request served by this thread keeps its connection.
  t_drop_answer = false;
  drop_connection(req);
}

void DevTools::release_all() {
  {
    std::lock_guard guard(m_mutex);
    // Never set back, so a request that meets "hang" after this passes straight through.
    m_stopping = true;
  }
  m_changed.notify_all();
}

void DevTools::log(const httplib::Request& req, const httplib::Response& res) {
  if (!m_enabled) return;
  json entry = {{"at", now_iso()},
                {"method", req.method},
                {"target", masked_target(req.path, req.params)},
                {"status", res.status},
                {"authorization", req.has_header("Authorization")},
                {"content_type", req.has_header("Content-Type")},
                // A key names a change, not a person: it is shown so resends can be told apart.
                {"idempotency_key",
                 req.has_header("Idempotency-Key") ? json(req.get_header_value("Idempotency-Key")) : json(nullptr)},
                {"body", req.method == "POST" ? masked_body(req.body) : json(nullptr)}};
  std::cerr << "velmora-site: " << entry["method"].get<std::string>() << " " << entry["target"].get<std::string>()
            << " " << res.status << (entry["authorization"].get<bool>() ? " [bearer]" : "");
  if (!entry["body"].is_null()) std::cerr << " " << entry["body"].dump();
  std::cerr << "\n";
  std::lock_guard guard(m_mutex);
  // The entry is moved away here, so the printing above has to come first.
  m_log.push_back(std::move(entry));
  if (m_log.size() > kLogSize) m_log.pop_front();
}

json DevTools::requests() const {
  std::lock_guard guard(m_mutex);
  return json(m_log);
}

void DevTools::clear_requests() {
  std::lock_guard guard(m_mutex);
  m_log.clear();
}

}  // namespace velmora::site
