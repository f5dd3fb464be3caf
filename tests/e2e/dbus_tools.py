"""D-Bus helpers for the end-to-end tests: the tray as the desktop sees it, and peers that own
the lock and sleep services' names (tests/e2e/fake_bus_peer.py)."""
import os
import select
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
INDICATOR_PATH = "/org/ayatana/NotificationItem/velmora"


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def _call(bus, dest, path, iface, method, params=None, reply=None, timeout=5000):
    return bus.call_sync(dest, path, iface, method, params,
                         GLib.VariantType.new(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, timeout, None)


def unique_name_of(pid, bus=None, timeout=30):
    bus = bus or session_bus()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        names = _call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "ListNames", None, "(as)").unpack()[0]
        for n in names:
            if not n.startswith(":"):
                continue
            try:
                p = _call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (n,)), "(u)").unpack()[0]
            except GLib.Error:
                continue
            if p == pid:
                try:
                    _call(bus, n, INDICATOR_PATH, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Id")), "(v)")
                    return n
                except GLib.Error:
                    pass
        time.sleep(0.1)
    raise AssertionError(f"no tray item on the bus for pid {pid}")


class Tray:
    """The app's tray item and its menu, read and clicked over D-Bus."""

    def __init__(self, pid):
        self.bus = session_bus()
        self.name = unique_name_of(pid, self.bus)

    def prop(self, name):
        v = _call(self.bus, self.name, INDICATOR_PATH, "org.freedesktop.DBus.Properties", "Get",
                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
        return v.unpack()[0]

    def label(self):
        return self.prop("XAyatanaLabel")

    def _menu_path(self):
        return self.prop("Menu")

    def layout(self):
        """(revision, [items]); each item {id, label, enabled, visible, type, children}."""
        rev, root = _call(self.bus, self.name, self._menu_path(), "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()

        def item(node):
            ident, props, children = node
            return {
                "dbus_id": ident,
                "label": props.get("label", ""),
                "enabled": props.get("enabled", True),
                "visible": props.get("visible", True),
                "type": props.get("type", "standard"),
                "children": [item(c) for c in children],
            }

        return rev, [c for c in item(root)["children"] if c["visible"]]

    def click(self, label):
        """Clicks the item whose label is `label` (searching submenus)."""
        _, items = self.layout()

        def find(nodes):
            for n in nodes:
                if n["label"] == label:
                    return n
                hit = find(n["children"])
                if hit:
                    return hit
            return None

        node = find(items)
        assert node, f"no menu item labelled {label!r}"
        _call(self.bus, self.name, self._menu_path(), "com.canonical.dbusmenu", "Event",
              GLib.Variant("(isvu)", (node["dbus_id"], "clicked", GLib.Variant("s", ""), 0)))


class BusPeer:
    """A child process that owns a well-known name on a bus and emits its signals on request."""

    def __init__(self, role, address=None):
        env = dict(os.environ)
        if address:
            env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_bus_peer.py"), role],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        line = self.proc.stdout.readline().strip()
        assert line == "ready", f"bus peer {role} did not start: {line!r}"

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "done"

    def heard(self, line, timeout):
        """Waits for the peer to print `line`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if ready and self.proc.stdout.readline().strip() == line:
                return
        raise AssertionError(f"the bus peer did not say {line!r} within {timeout} s")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class SystemBus:
    """A private bus standing in for the system bus (no logind runs here)."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "system_bus_socket")
        conf = os.path.join(folder, "system-bus.conf")
        with open(conf, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={self.socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow eavesdrop="false"/>
  </policy>
</busconfig>
""")
        self.proc = subprocess.Popen(["dbus-daemon", f"--config-file={conf}", "--nofork"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while not os.path.exists(self.socket) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.address = f"unix:path={self.socket}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
