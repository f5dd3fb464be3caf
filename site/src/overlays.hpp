// What an overlay page shows: its stored settings and the owner's hunts it follows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "envelope.hpp"
#include "services.hpp"

namespace velmora::site {

struct OverlayView {
  // Unsaved settings the preview frame received: which hunts to show instead of the stored ones.
  std::optional<std::string> follow;
  std::vector<std::string> hunt_ids;
};

// {settings, hunts}, or nothing for an unknown token. Only the overlay owner's active hunts are shown,
// with no notes, nicknames or e-mail address.
std::optional<json> overlay_state(Services& site, const std::string& token, const OverlayView& view);

bool is_overlay_token(std::string_view token);

}  // namespace velmora::site
