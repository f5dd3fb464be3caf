// The HTTP server: what every answer gets (Host check, CORS for the app's origin, no caching,
// the envelope on refusals, the body cap) and the routes of every module.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "connections.hpp"
#include "services.hpp"

namespace velmora::site {

constexpr size_t kMaxBodyBytes = size_t{64} * 1024;

// The HTTP server with room for many connections waiting to be accepted (the library listens with
// a backlog of 5, so a burst of new connections would otherwise overflow it and be dropped), and
// whose request threads serve only connections that have sent a whole request: until then a
// connection waits in the request gate, not on a thread.
class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(GateLimits limits);
  bool widen_backlog(int backlog);
  void set_request_threads(size_t threads);

 private:
  class Queue;
  bool process_and_close_socket(socket_t sock) override;
  void serve(int fd, std::string bytes);

  RequestGate m_gate;
  std::unique_ptr<httplib::ThreadPool> m_threads;
};

class SiteServer {
 public:
  explicit SiteServer(Services& site);
  // Binds to the configured address and port; answers the port, or -1 when that fails.
  int bind();
  bool listen();
  void stop();

 private:
  void install_policy();
  httplib::Server::HandlerResponse before_routing(const httplib::Request& req, httplib::Response& res);
  bool host_allowed(const httplib::Request& req) const;
  bool origin_allowed(const std::string& origin) const;

  Services& m_site;
  HttpServer m_server;
  std::vector<std::string> m_hosts;
  std::vector<std::string> m_origins;
};

}  // namespace velmora::site
