#include "site_server.hpp"

#include <sys/socket.h>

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
    case 400: return "bad_request";
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 413: return "too_large";
    case 414: return "too_large";
    case 415: return "unsupported_media_type";
    default: return status >= 500 ? "server_error" : "refused";
  }
}

const char* reason_message(int status) {
  switch (status) {
    case 404: return "There is nothing at this address.";
    case 413: return "The request body is larger than 64 KiB.";
    case 414: return "The address is too long.";
    default: return status >= 500 ? "Something went wrong on the site. Try again." : "The request was refused.";
  }
}

}  // namespace

bool HttpServer::widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }

SiteServer::SiteServer(Services& site) : m_site(site) {
  // Listen again at once after a restart (SO_REUSEADDR), but never share the port with a second
  // server (no SO_REUSEPORT, which the library would set by default).
  m_server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  m_origins.push_back(site.options.app_origin);
  m_origins.insert(m_origins.end(), site.options.extra_origins.begin(), site.options.extra_origins.end());
  if (site.options.dev) {
    m_origins.push_back("http://localhost:1420");
    m_origins.push_back("http://127.0.0.1:1420");
  }
  int threads = site.options.threads;
  m_server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  m_server.set_payload_max_length(kMaxBodyBytes);
  m_server.set_tcp_nodelay(true);
  m_server.set_keep_alive_max_count(10000);
  m_server.set_keep_alive_timeout(5);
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
}

bool SiteServer::host_allowed(const httplib::Request& req) const {
  std::string host = ascii_lower(req.get_header_value("Host"));
  return std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end();
}

bool SiteServer::origin_allowed(const std::string& origin) const {
  return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

void SiteServer::install_policy() {
  m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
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
      res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
      res.set_header("Access-Control-Max-Age", "600");
      return HandlerResponse::Handled;
    }
    if (starts_with(req.path, "/api/desktop/") && m_site.dev.before_api(req, res)) return HandlerResponse::Handled;
    return HandlerResponse::Unhandled;
  });

  m_server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && !res.content_provider_) {
          send_json(res, res.status, {{"code", reason_code(res.status)}, {"message", reason_message(res.status)}});
        }
        return HandlerResponse::Handled;
      }));

  m_server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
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
