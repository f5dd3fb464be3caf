#include "lock/lock.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/handles.hpp"

namespace velmora::lock {

namespace {

struct Watch {
  std::function<void()> on_lock;
};

// The signals: (sender, interface, member, path or null, argument) where the argument says
// whether the signal carries a boolean that must be true.
void on_bool_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    gpointer data) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean value = FALSE;
  g_variant_get(params, "(b)", &value);
  if (value) static_cast<Watch*>(data)->on_lock();
}

void on_plain_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     gpointer data) {
  static_cast<Watch*>(data)->on_lock();
}

void subscribe(GDBusConnection* bus, const char* sender, const char* iface, const char* member, const char* path,
               GDBusSignalCallback cb, Watch* w) {
  g_dbus_connection_signal_subscribe(bus, sender, iface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, cb, w,
                                     nullptr);
}

void on_session_bus(GObject*, GAsyncResult* res, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(res, nullptr);
  if (!bus) return;  // no session bus: nothing to watch
  auto* w = static_cast<Watch*>(data);
  subscribe(bus, "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr, on_bool_signal,
            w);
  subscribe(bus, "org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", nullptr, on_bool_signal, w);
}

struct SessionLookup {
  GDBusConnection* bus;
  Watch* watch;
  bool by_pid;  // the first question; "auto" comes second
};

void on_session_path(GObject* source, GAsyncResult* res, gpointer data);

void ask_session(SessionLookup* lookup) {
  const char* method = lookup->by_pid ? "GetSessionByPID" : "GetSession";
  GVariant* args = lookup->by_pid ? g_variant_new("(u)", static_cast<guint32>(getpid())) : g_variant_new("(s)", "auto");
  g_dbus_connection_call(lookup->bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", method, args, G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_session_path, lookup);
}

void on_session_path(GObject* source, GAsyncResult* res, gpointer data) {
  auto* lookup = static_cast<SessionLookup*>(data);
  const core::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
  if (reply) {
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    subscribe(lookup->bus, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Lock", path, on_plain_signal,
              lookup->watch);
  } else if (lookup->by_pid) {
    // An app started by the desktop often runs in a scope of the user's service manager, outside any
    // login session: then the user's own graphical session ("auto") is the one that locks.
    lookup->by_pid = false;
    ask_session(lookup);
    return;
  }
  // Without a session there is no session lock to watch; sleep is still watched.
  delete lookup;
}

void on_system_bus(GObject*, GAsyncResult* res, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(res, nullptr);
  if (!bus) return;
  auto* w = static_cast<Watch*>(data);
  subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", on_bool_signal, w);
  ask_session(new SessionLookup{bus, w, true});
}

}  // namespace

void watch(std::function<void()> on_lock) {
  auto* w = new Watch{std::move(on_lock)};  // lives as long as the process
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, w);
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, w);
}

}  // namespace velmora::lock
