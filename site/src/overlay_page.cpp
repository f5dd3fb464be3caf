// /overlay/<token>: the page OBS shows as a browser source (and the app's preview frame), and its
// own JSON read /overlay/<token>/state. The page may be framed (the app's preview shows it).
#include "embedded.hpp"
#include "overlays.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

// Inline scripts and styles are blocked by this policy, so the pages must load theirs from
// /overlay-assets. There is no frame-ancestors rule, and default-src doesn't stand in for it, so
// framing stays possible.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'";

// Answers with a readable HTML page, because this address is opened as a page; the state route
// answers the same case through refuse.
void send_gone(httplib::Response& res) {
  res.status = 404;
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Velmora overlay</title>"
      "<link rel=\"stylesheet\" href=\"/overlay-assets/overlay.css\"></head><body>"
      "<p class=\"idle\">This overlay link no longer works.</p></body></html>\n",
      "text/html; charset=utf-8");
}

// Reads the view asked for in the query. Without a known `follow` the view stays empty, `hunts` is
// ignored, and the overlay's stored settings decide.
OverlayView view_of(const httplib::Request& req) {
  OverlayView view;
  std::string follow = req.get_param_value("follow");
  if (follow != "latest" && follow != "hunts") return view;
  view.follow = follow;
  std::string list = req.get_param_value("hunts");
  size_t pos = 0;
  // Only valid ids count towards the four; other pieces are skipped. The last piece sets pos to
  // size + 1, which ends the loop: a list of 73 characters holding two ids is read at 0 and 37,
  // then pos is 74.
  while (pos <= list.size() && view.hunt_ids.size() < 4) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string id = list.substr(pos, end - pos);
    if (is_uuid(id)) view.hunt_ids.push_back(ascii_lower(id));
    pos = end + 1;
  }
  return view;
}

void page(Services& site, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.matches[1];
  // Called only to learn whether the token works; the state is dropped, as the HTML carries none
  // of it.
  if (!overlay_state(site, token, {})) return send_gone(res);
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_content(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Velmora overlay</title>"
      "<link rel=\"stylesheet\" href=\"/overlay-assets/overlay.css\"></head><body>"
      "<div id=\"overlay\" class=\"overlay\"></div>"
      "<script src=\"/overlay-assets/overlay.js\"></script></body></html>\n",
      "text/html; charset=utf-8");
}

void state(Services& site, const httplib::Request& req, httplib::Response& res) {
  auto answer = overlay_state(site, req.matches[1], view_of(req));
  // The next line reads the answer without another check, so it relies on refuse not returning.
  if (!answer) refuse(404, "not_found", "This overlay link no longer works.");
  send_data(res, *answer);
}

}  // namespace

// The handlers keep a reference to `site`, so it must outlive the server.
void add_overlay_page_routes(httplib::Server& server, Services& site) {
  // The token pattern has no slash and must match the whole path, so this route doesn't take
  // requests for /state.
  server.Get(R"(/overlay/([A-Za-z0-9_-]+))",
             guarded([&site](const httplib::Request& req, httplib::Response& res) { page(site, req, res); }));
  server.Get(R"(/overlay/([A-Za-z0-9_-]+)/state)",
             guarded([&site](const httplib::Request& req, httplib::Response& res) { state(site, req, res); }));
  server.Get("/overlay-assets/overlay.js", [](const httplib::Request&, httplib::Response& res) {
    auto js = embedded::overlay_js();
    res.set_content(js.data(), js.size(), "text/javascript; charset=utf-8");
  });
  server.Get("/overlay-assets/overlay.css", [](const httplib::Request&, httplib::Response& res) {
    auto css = embedded::overlay_css();
    res.set_content(css.data(), css.size(), "text/css; charset=utf-8");
  });
}

}  // namespace velmora::site
