#include "launcher/not_answering.hpp"

#include <gio/gio.h>

#include <cstdio>

#include "core/handles.hpp"

namespace velmora::launcher {

namespace {

constexpr const char* summary = "Velmora isn't answering";

}  // namespace

std::string not_answering_text(std::optional<pid_t> holder) {
  // A stopped or hung app heeds no request to quit; only kill -9 ends it. What it showed as
  // counted is on disk, and what it had not delivered goes out at the next start.
  std::string text =
      "Velmora is running but isn't answering, so it wasn't started a second time. Wait a moment and try again. If "
      "it stays stuck, ";
  if (holder)
    text += "end it with \"kill -9 " + std::to_string(*holder) + "\" in a terminal";
  else
    text += "end Velmora in your system monitor";
  return text + ", then start Velmora again.";
}

void tell_not_answering(std::optional<pid_t> holder) {
  const std::string text = not_answering_text(holder);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  const core::GVariantPtr shown(g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Velmora", 0U, "", summary, text.c_str(), nullptr, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

}  // namespace velmora::launcher
