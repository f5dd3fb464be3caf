// The HTTP server: what every answer gets (Host check, CORS for the app's origin, no caching,
// the envelope on refusals, the body cap) and the routes of every module.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "services.hpp"

namespace velmora::site {

constexpr size_t kMaxBodyBytes = 64 * 1024;

// The HTTP server with room for many connections waiting to be accepted: the library listens with
// a backlog of 5, so a burst of new connections would otherwise overflow it and be dropped.
class HttpServer : public httplib::Server {
 public:
  bool widen_backlog(int backlog);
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
  bool host_allowed(const httplib::Request& req) const;
  bool origin_allowed(const std::string& origin) const;

  Services& m_site;
  HttpServer m_server;
  std::vector<std::string> m_hosts;
  std::vector<std::string> m_origins;
};

}  // namespace velmora::site
