// Desktop notifications through org.freedesktop.Notifications on the session bus, sent with the
// application name "Velmora". Every call is asynchronous on the main loop, so a slow or missing
// notification daemon never holds up the window.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/core_names.hpp"
#include "shell/services/notification_content.hpp"

namespace velmora::shell::notification {

inline constexpr const char* app_name = "Velmora";

class Notifier {
 public:
  // The id the daemon gave the notification, or the error text (nothing shown).
  using Done = std::function<void(std::optional<std::uint32_t> id, const std::string& error)>;

  // Sends on `bus`, or on the session bus when none is given.
  explicit Notifier(GDBusConnection* bus = nullptr);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void show(const Content& content, Done done);
  // Closes a notification shown here; unknown ids are ignored.
  void close(std::uint32_t id);
  // The notifications shown here and not closed yet: [{id, title, body}, ...].
  Json active() const;

  // Called when the daemon reports one of our notifications closed, or clicked (its default
  // action).
  std::function<void(std::uint32_t id)> on_closed;
  std::function<void(std::uint32_t id)> on_clicked;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmora::shell::notification
