// The atoms one X session asks the server for once, when it connects.
#pragma once

#include <array>

#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

struct Session::Atoms {
  enum Name {
    client_list_stacking,
    supporting_wm_check,
    net_wm_name,
    utf8_string,
    wm_state,
    net_wm_state,
    state_hidden,
    net_wm_pid,
    window_type,
    type_normal,
    type_dialog,
    type_desktop,
    type_dock,
    type_toolbar,
    type_menu,
    type_utility,
    type_splash,
    type_dropdown_menu,
    type_popup_menu,
    type_tooltip,
    type_notification,
    type_combo,
    type_dnd,
    count
  };
  std::array<Atom, count> atom{};
  Atom operator[](Name n) const { return atom[n]; }
};

}  // namespace velmora::capture::x11
