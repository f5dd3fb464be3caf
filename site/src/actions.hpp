// The data actions of the desktop API (/api/desktop/data/<action>): each runs for the user of the
// session token and answers the `data` of a successful answer, or throws a Refusal.
#pragma once

#include <map>
#include <string>

#include "envelope.hpp"
#include "services.hpp"

namespace velmora::site {

struct ActionContext {
  Services& site;
  const std::string& user_id;
  const json& body;  // an empty object for GET actions
  // The request's Idempotency-Key, empty when it has none. Count, time and tally steps apply a
  // key once per user and hunt; other actions ignore it.
  std::string idempotency_key;
};

using ActionFn = json (*)(ActionContext&);

struct Action {
  bool get;  // GET without a body (list-hunts, list-overlays); every other action is a POST
  ActionFn run;
};

using ActionTable = std::map<std::string, Action, std::less<>>;

void add_hunt_actions(ActionTable& table);
void add_overlay_actions(ActionTable& table);

// The largest id and number any request may carry for a catalogue row.
constexpr int64_t kMaxCatalogueId = 2147483647;

}  // namespace velmora::site
