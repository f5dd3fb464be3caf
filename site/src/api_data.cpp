// /api/desktop/data/<action>: the three public catalogue reads and the signed-in data actions.
#include <algorithm>
#include <charconv>

#include "actions.hpp"
#include "connections.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

// Built on the first call; C++ makes that initialisation safe between request threads, and
// afterwards the table is only read.
const ActionTable& action_table() {
  static const ActionTable table = [] {
    ActionTable t;
    add_hunt_actions(t);
    add_overlay_actions(t);
    return t;
  }();
  return table;
}

// A query parameter that must be a whole number in [min, max], written in plain decimal digits.
int64_t whole_param(const httplib::Request& req, const char* name, int64_t min, int64_t max) {
  // A missing parameter reads as empty text and is refused. The digit test is needed because
  // `from_chars` alone would take "-5" or stop after the 12 of "12a"; a number too large for 64
  // bits is caught by `ec`. Leading zeros pass, so "007" is 7.
  std::string text = req.get_param_value(name);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
    refuse_bad_value(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ".");
  }
  return v;
}

void form_availability(Services& site, const httplib::Request& req, httplib::Response& res) {
  send_data(res, site.catalogue.form_availability(whole_param(req, "form_id", 1, kMaxCatalogueId)));
}

void search_forms(Services& site, const httplib::Request& req, httplib::Response& res) {
  bool by_species = req.has_param("species_id"), by_name = req.has_param("name");
  // Equal means both were given or neither was.
  if (by_species == by_name) refuse_bad_value("Search by species_id or by name, one of the two.");
  // `limit` is required, since `whole_param` refuses a missing value.
  int64_t limit = whole_param(req, "limit", 1, 50);
  if (by_species) {
    send_data(res, site.catalogue.search_by_species(whole_param(req, "species_id", 1, kMaxCatalogueId), limit));
    return;
  }
  std::string name = req.get_param_value("name");
  // The length is counted in code points, not bytes, and only once the text is known to be valid
  // UTF-8.
  if (!valid_utf8(name) || code_points(name) < 1 || code_points(name) > 100) {
    refuse_bad_value("name must be 1 to 100 characters of text.");
  }
  send_data(res, site.catalogue.search_by_name(name, limit));
}

// The Idempotency-Key header: 1 to 100 visible ASCII characters, or empty when there is none. A
// header sent empty is refused, not taken as none: the client meant its change to apply once.
std::string idempotency_key(const httplib::Request& req) {
  if (!req.has_header("Idempotency-Key")) {
    if (request_names_header("Idempotency-Key")) refuse_bad_value("Idempotency-Key must not be empty.");
    return {};
  }
  std::string key = req.get_header_value("Idempotency-Key");
  // Bytes above ASCII fail whether `char` is signed or not: as negative values they are below the
  // space, as positive ones above 0x7f.
  bool visible = std::all_of(key.begin(), key.end(), [](char ch) { return ch > ' ' && ch < 0x7f; });
  if (key.empty() || key.size() > 100 || !visible) {
    refuse_bad_value("Idempotency-Key must be 1 to 100 visible ASCII characters.");
  }
  return key;
}

// The order decides which refusal a client sees. Catalogue reads are answered before any token is
// looked at. For the other actions an unknown name gives 404 and a wrong method 405, both before
// the 401 for a bad token; the body and the key are read only for a signed-in user.
void data_action(Services& site, const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  bool get = req.method == "GET";
  if (name == "game-catalog" || name == "form-availability" || name == "search-forms") {
    if (!get) refuse(405, "method_not_allowed", "Catalogue reads are GET requests.");
    if (name == "game-catalog") {
      res.set_content(site.catalogue.game_catalog_answer(), "application/json");
    } else if (name == "form-availability") {
      form_availability(site, req, res);
    } else {
      search_forms(site, req, res);
    }
    return;
  }
  auto it = action_table().find(name);
  if (it == action_table().end()) refuse(404, "unknown_action", "There is no action " + name + ".");
  if (it->second.get != get) {
    refuse(405, "method_not_allowed", name + (it->second.get ? " is a GET request." : " is a POST request."));
  }
  auto user = site.accounts.user_for_token(bearer_token(req));
  if (!user) refuse(401, "unauthorized", "Sign in again.");
  json body = get ? json::object() : parse_object_body(req);
  // The context refers to `user` and `body` without owning them; both live until the action has
  // returned.
  ActionContext context{site, *user, body, idempotency_key(req)};
  send_data(res, it->second.run(context));
}

}  // namespace

void add_data_routes(httplib::Server& server, Services& site) {
  // Both methods share one handler, so an action called with the wrong one reaches `data_action`
  // and gets its 405. The handler keeps a reference to `site`, which must outlive the server's use
  // of it.
  auto handler = guarded([&site](const httplib::Request& req, httplib::Response& res) { data_action(site, req, res); });
  server.Get(R"(/api/desktop/data/([A-Za-z0-9_-]+))", handler);
  post_route(server, R"(/api/desktop/data/([A-Za-z0-9_-]+))", handler);
}

}  // namespace velmora::site
