// /dev/*: only with --dev and only for callers on this machine.
#include "body.hpp"
#include "dev.hpp"
#include "routes.hpp"

namespace velmora::site {

namespace {

bool from_loopback(const httplib::Request& req) {
  return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr.rfind("::ffff:127.", 0) == 0;
}

Handler local_only(Handler handler) {
  return guarded([handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    // refuse throws, so the wrapped handler never runs for a caller from elsewhere.
    if (!from_loopback(req)) refuse(403, "forbidden", "Development aids answer only this computer.");
    handler(req, res);
  });
}

// Builds a new fault from the defaults, so nothing carries over from the previous one: without
// actions it hits every action, and without times it lasts until switched off. The body is checked
// in full before set_fault, so a refused request leaves the current fault as it was.
void set_faults(Services& site, const httplib::Request& req, httplib::Response& res) {
  json body = parse_object_body(req);
  Body b(body, {"mode"}, {"actions", "times"});
  Fault fault;
  fault.mode = b.one_of("mode", {"none", "503", "401", "hang", "drop", "nodata"});
  if (b.has("actions")) {
    const json& actions = b.raw("actions");
    if (!actions.is_array()) refuse_bad_value("actions must be a list of action names.");
    for (const auto& a : actions) {
      if (!a.is_string()) refuse_bad_value("actions must be a list of action names.");
      fault.actions.push_back(a.get<std::string>());
    }
  }
  // Starts at 1 because before_api counts down only values above 0; no limit is asked for by
  // leaving times out.
  if (b.has("times")) fault.times = b.integer("times", 1, 1000000);
  site.dev.set_fault(fault);
  send_data(res, site.dev.fault_json());
}

}  // namespace

// The handlers hold site by reference, so it must outlive the server's use of these routes.
void add_dev_routes(httplib::Server& server, Services& site) {
  server.Get("/dev/outbox", local_only([&site](const httplib::Request& req, httplib::Response& res) {
               send_data(res, site.outbox.messages(req.get_param_value("email")));
             }));
  server.Get("/dev/requests", local_only([&site](const httplib::Request&, httplib::Response& res) {
               send_data(res, site.dev.requests());
             }));
  post_route(server, "/dev/requests/clear", local_only([&site](const httplib::Request&, httplib::Response& res) {
               site.dev.clear_requests();
               send_data(res, nullptr);
             }));
  server.Get("/dev/faults", local_only([&site](const httplib::Request&, httplib::Response& res) {
               send_data(res, site.dev.fault_json());
             }));
  post_route(server, "/dev/faults",
             local_only([&site](const httplib::Request& req, httplib::Response& res) { set_faults(site, req, res); }));
}

}  // namespace velmora::site
