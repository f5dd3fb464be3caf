// The tray (menu-bar status item): one indicator with the id "main", whose menu the web layer
// rebuilds with set_tray and whose clicks come back as the event tray-action.
#pragma once

#include <optional>
#include <string>

#include "tray/tray_state.hpp"

namespace velmora::shell {
class Shell;
}

namespace velmora::tray {

// Makes the status item (no menu, no title yet). Answers an error text when it cannot be made.
std::optional<std::string> create(shell::Shell& shell);

// Rebuilds the whole menu and the title; throws core::CommandError with the step's text.
void set_tray(shell::Shell& shell, const TrayState& state);

// Shows window main and gives it focus; does nothing when there is no such window.
void show_main(shell::Shell& shell);

}  // namespace velmora::tray
