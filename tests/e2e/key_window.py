"""The program in front, for the tests of keys the app lets go: a GTK window that takes the focus and
prints "key <name>" for each key pressed in it (with Alt held, "key alt+<name>").

    key_window.py

Prints "ready <window id>" once the window is shown and has the focus.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401


def main():
    window = Gtk.Window(title="Velmora test game")
    window.set_default_size(200, 100)

    def pressed(_, event):
        name = Gdk.keyval_name(event.keyval) or str(event.keyval)
        alt = "alt+" if event.state & Gdk.ModifierType.MOD1_MASK else ""
        print(f"key {alt}{name.lower()}", flush=True)
        return True

    def focused(*_):
        if window.is_active() and not getattr(window, "announced", False):
            window.announced = True
            print(f"ready {window.get_window().get_xid()}", flush=True)

    window.connect("key-press-event", pressed)
    window.connect("notify::is-active", focused)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_HUP, lambda *_: Gtk.main_quit())
    Gtk.main()


if __name__ == "__main__":
    main()
