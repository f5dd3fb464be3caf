"""Owns a well-known D-Bus name and emits its signals when told on stdin.

Roles:
  fdo-screensaver    org.freedesktop.ScreenSaver: "lock" / "unlock" emit ActiveChanged(true/false)
  gnome-screensaver  org.gnome.ScreenSaver: the same
  logind             org.freedesktop.login1 on DBUS_SESSION_BUS_ADDRESS (point it at a private
                     "system" bus): answers GetSessionByPID and GetSession("auto"); "sleep"/"wake"
                     emit PrepareForSleep(true/false), "lock"/"unlock" emit Lock()/Unlock() on the session
  logind-outside     the same, for a process outside any session: GetSessionByPID fails
  app                the app's own name, app.velmora.Velmora, with nothing behind it (stop the
                     process to have a running app that never answers)
  app-ending         the app's name held by an app that has begun to end: its objects are gone, so
                     a launch's first call to it is refused as GDBus refuses a call to an object
                     it no longer has; prints "asked" when that call comes
Prints "ready" once the name is owned, then "done" after each command.
"""
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

role = sys.argv[1]
SESSION_PATH = "/org/freedesktop/login1/session/_31"
ROLES = {
    "fdo-screensaver": ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"),
    "gnome-screensaver": ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"),
    "logind": ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"),
}
ROLES["logind-outside"] = ROLES["logind"]
ROLES["app"] = ("app.velmora.Velmora", "/app/velmora/Velmora", "org.gtk.Application")
ROLES["app-ending"] = ROLES["app"]
name, path, iface = ROLES[role]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

LOGIND_XML = """<node><interface name="org.freedesktop.login1.Manager">
<method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
<method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
<signal name="PrepareForSleep"><arg type="b"/></signal></interface></node>"""

if role.startswith("logind"):
    info = Gio.DBusNodeInfo.new_for_xml(LOGIND_XML).interfaces[0]

    def on_call(conn, sender, obj, iface_name, method, params, invocation):
        if method == "GetSessionByPID" and role == "logind-outside":
            invocation.return_dbus_error("org.freedesktop.login1.NoSessionForPID", "PID does not belong to any session")
        elif method == "GetSession" and params.unpack()[0] != "auto":
            invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession", "No such session")
        else:
            invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))

    bus.register_object(path, info, on_call, None, None)

if role == "app-ending":
    actions = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.gtk.Actions">
<method name="DescribeAll"><arg type="a{s(bgav)}" direction="out"/></method></interface></node>""").interfaces[0]

    def on_app_call(conn, sender, obj, iface_name, method, params, invocation):
        print("asked", flush=True)
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod",
                                     f"No such interface '{iface_name}' on object at path {obj}")

    bus.register_object(path, actions, on_app_call, None, None)

owned = threading.Event()
Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, lambda *a: owned.set(), None)
loop = GLib.MainLoop()
threading.Thread(target=loop.run, daemon=True).start()
owned.wait(5)
print("ready", flush=True)


def emit(obj_path, interface, member, params):
    done = threading.Event()

    def go():
        bus.emit_signal(None, obj_path, interface, member, params)
        bus.flush_sync(None)
        done.set()
        return False

    GLib.idle_add(go)
    done.wait(5)


for line in sys.stdin:
    cmd = line.strip()
    if role in ("fdo-screensaver", "gnome-screensaver"):
        emit(path, iface, "ActiveChanged", GLib.Variant("(b)", (cmd == "lock",)))
    elif cmd in ("sleep", "wake"):
        emit(path, iface, "PrepareForSleep", GLib.Variant("(b)", (cmd == "sleep",)))
    elif cmd in ("lock", "unlock"):
        emit(SESSION_PATH, "org.freedesktop.login1.Session", "Lock" if cmd == "lock" else "Unlock", None)
    print("done", flush=True)
loop.quit()
