#include "site_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "dev.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

const char* reason_code(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 413:
    case 414:
      return "too_large";
    case 415:
      return "unsupported_media_type";
    default:
      return status >= 500 ? "server_error" : "refused";
  }
}

const char* reason_message(int status) {
  switch (status) {
    case 404:
      return "There is nothing at this address.";
    case 413:
      return "The request body is larger than 64 KiB.";
    case 414:
      return "The address is too long.";
    default:
      return status >= 500 ? "Something went wrong on the site. Try again." : "The request was refused.";
  }
}

void too_large(httplib::Response& res) {
  send_json(res, 413, {{"code", "too_large"}, {"message", reason_message(413)}});
  close_after_answer(res);
}

// A declared body over the cap, or a chunked body on a request that no handler reads with the cap:
// refused before a byte of it is read.
bool refuse_body_unread(const httplib::Request& req, httplib::Response& res) {
  std::string length = trim(req.get_header_value("Content-Length"));
  if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
      (length.size() > 9 || std::stoull(length) > kMaxBodyBytes)) {
    too_large(res);
    return true;
  }
  bool chunked = ascii_lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
  if (chunked && req.method != "POST") {
    send_json(res, 400, {{"code", "bad_request"}, {"message", "Only POST requests carry a body here."}});
    close_after_answer(res);
    return true;
  }
  return false;
}

}  // namespace

void post_route(httplib::Server& server, const std::string& pattern, Handler handler) {
  server.Post(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                      const httplib::ContentReader& read) {
    std::string body;
    bool over = false;
    bool whole = read([&](const char* data, size_t n) {
      if (body.size() + n > kMaxBodyBytes) {
        over = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (over) return too_large(res);
    if (!whole) {
      send_json(res, 400, {{"code", "bad_request"}, {"message", "The request body could not be read."}});
      close_after_answer(res);
      return;
    }
    // The library hands the request over as const although it owns it as a plain object; the body
    // goes into it so the handler and the request log see it as with any other route.
    const_cast<httplib::Request&>(req).body = std::move(body);
    handler(req, res);
  });
}

// The request threads as the library sees them: its listener hands each new connection here, and
// when it stops, the request gate stops before the threads do.
class HttpServer::Queue final : public httplib::TaskQueue {
 public:
  explicit Queue(HttpServer& server) : m_server(server) {}
  void enqueue(std::function<void()> fn) override { m_server.m_threads->enqueue(std::move(fn)); }
  void shutdown() override {
    m_server.m_gate.stop();
    m_server.m_threads->shutdown();
  }

 private:
  HttpServer& m_server;
};

HttpServer::HttpServer(GateLimits limits) : m_gate(limits) {
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle_limit).count());
  set_request_threads(8);
}

void HttpServer::set_request_threads(size_t threads) {
  new_task_queue = [this, threads]() -> httplib::TaskQueue* {
    m_threads = std::make_unique<httplib::ThreadPool>(threads);
    m_gate.start([this](int fd, std::string bytes) {
      m_threads->enqueue([this, fd, bytes = std::move(bytes)]() mutable { serve(fd, std::move(bytes)); });
    });
    return new Queue(*this);
  };
}

bool HttpServer::widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }

// A new connection, on a request thread: served now when its whole request is already there, else
// left to the request gate until it is.
bool HttpServer::process_and_close_socket(socket_t sock) {
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (!m_gate.admit(sock)) return true;
  std::string bytes;
  bool open = read_available(sock, bytes, m_gate.limits().request.max_head + m_gate.limits().request.max_body);
  if (m_gate.scan(bytes).kind == RequestScan::Kind::complete)
    serve(sock, std::move(bytes));
  else if (open)
    m_gate.park(sock, std::move(bytes));
  else
    m_gate.close(sock);
  return true;
}

// Answers the whole requests a connection has sent, then hands it back to the gate to wait for the
// next one.
void HttpServer::serve(int fd, std::string bytes) {
  ConnectionStream stream(fd, std::move(bytes), write_timeout_sec_);
  for (;;) {
    bool peer_closes = false;
    take_close_after_answer();
    set_current_head(request_head(stream.rest()));
    bool answered = process_request(stream, false, peer_closes, nullptr);
    set_current_head({});
    if (take_close_after_answer()) return m_gate.drain(fd);
    if (!answered || peer_closes || !is_running()) return m_gate.close(fd);
    std::string rest = stream.take_rest();
    if (rest.empty() || m_gate.scan(rest).kind != RequestScan::Kind::complete) return m_gate.park(fd, std::move(rest));
    stream.reset(std::move(rest));
  }
}

namespace {

GateLimits gate_limits(const Options& options) {
  GateLimits limits;
  limits.request_limit = std::chrono::seconds(options.request_time_s);
  limits.request.max_body = kMaxBodyBytes;
  return limits;
}

}  // namespace

SiteServer::SiteServer(Services& site) : m_site(site), m_server(gate_limits(site.options)) {
  // Listen again at once after a restart (SO_REUSEADDR), but never share the port with a second
  // server (no SO_REUSEPORT, which the library would set by default).
  m_server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  m_origins.push_back(site.options.app_origin);
  m_origins.insert(m_origins.end(), site.options.extra_origins.begin(), site.options.extra_origins.end());
  if (site.options.dev) {
    m_origins.emplace_back("http://localhost:1420");
    m_origins.emplace_back("http://127.0.0.1:1420");
  }
  m_server.set_request_threads(static_cast<size_t>(site.options.threads));
  m_server.set_payload_max_length(kMaxBodyBytes);
  m_server.set_tcp_nodelay(true);
  m_server.set_keep_alive_max_count(10000);
  m_server.set_read_timeout(10);
  m_server.set_write_timeout(10);
  install_policy();
  add_session_routes(m_server, site);
  add_data_routes(m_server, site);
  add_page_routes(m_server, site);
  add_overlay_page_routes(m_server, site);
  add_sprite_routes(m_server, site);
  add_update_routes(m_server, site);
  if (site.options.dev) add_dev_routes(m_server, site);
  // Last: a POST to any other address is answered without reading its body.
  m_server.Post(".*", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    send_json(res, 404, {{"code", "not_found"}, {"message", reason_message(404)}});
    close_after_answer(res);
  });
}

bool SiteServer::host_allowed(const httplib::Request& req) const {
  std::string host = ascii_lower(req.get_header_value("Host"));
  return std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end();
}

bool SiteServer::origin_allowed(const std::string& origin) const {
  return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

// Before a request is routed: the host check, CORS, body limits and the development faults.
httplib::Server::HandlerResponse SiteServer::before_routing(const httplib::Request& req, httplib::Response& res) {
  // A Host other than this server's own is refused, so a page cannot reach the site through a
  // name it controls (DNS rebinding).
  if (!host_allowed(req)) {
    send_json(res, 421, {{"code", "bad_host"}, {"message", "This server answers only to its own address."}});
    return HandlerResponse::Handled;
  }
  std::string origin = req.get_header_value("Origin");
  bool cors = !origin.empty() && origin_allowed(origin);
  if (cors) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  if (req.method == "OPTIONS") {
    if (!cors) {
      send_json(res, 403, {{"code", "origin_not_allowed"}, {"message", "This origin may not call the site."}});
      return HandlerResponse::Handled;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "authorization, content-type, idempotency-key");
    res.set_header("Access-Control-Max-Age", "600");
    return HandlerResponse::Handled;
  }
  if (refuse_body_unread(req, res)) return HandlerResponse::Handled;
  if (starts_with(req.path, "/api/desktop/") && m_site.dev.before_api(req, res)) return HandlerResponse::Handled;
  return HandlerResponse::Unhandled;
}

void SiteServer::install_policy() {
  m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto handled = before_routing(req, res);
    // Answered here, a request's body is never read: its connection cannot carry another request.
    bool has_body = req.has_header("Transfer-Encoding") ||
                    (req.has_header("Content-Length") && trim(req.get_header_value("Content-Length")) != "0");
    if (handled == HandlerResponse::Handled && has_body) close_after_answer(res);
    return handled;
  });

  m_server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.content_provider_) {
      send_json(res, res.status, {{"code", reason_code(res.status)}, {"message", reason_message(res.status)}});
    }
    return HandlerResponse::Handled;
  }));

  m_server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, const std::exception_ptr&) {
    std::cerr << "velmora-site: " << req.method << " " << req.path << " failed\n";
    send_json(res, 500, {{"code", "server_error"}, {"message", reason_message(500)}});
  });

  m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    m_site.dev.after(req);
  });

  m_server.set_logger([this](const httplib::Request& req, const httplib::Response& res) { m_site.dev.log(req, res); });
}

int SiteServer::bind() {
  int port = m_site.options.port;
  if (port == 0) {
    port = m_server.bind_to_any_port(m_site.options.address);
    if (port <= 0) return -1;
  } else if (!m_server.bind_to_port(m_site.options.address, port)) {
    return -1;
  }
  if (!m_server.widen_backlog(1024)) std::cerr << "velmora-site: couldn't widen the listen backlog\n";
  std::string p = std::to_string(port);
  std::string address = ascii_lower(m_site.options.address);
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  m_hosts = {address + ":" + p, "127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
  return port;
}

bool SiteServer::listen() { return m_server.listen_after_bind(); }

void SiteServer::stop() {
  m_site.dev.release_all();
  m_server.stop();
}

}  // namespace velmora::site
