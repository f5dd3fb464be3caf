"""A game window for the auto-counting tests: a GTK window that shows what it is told on its
standard input, one command a line, and answers each command once the new picture is drawn.

    picture_window.py [--title T] [--program P] [--size WxH] [--save NAME]

--program is the window's application (WM_CLASS); --save only stands in the command line, as the
save file an emulator is started with does, so instances can be told apart by it.

Commands:
    paint RRGGBB [RRGGBB]   fill the window with the first colour; the second fills the middle
                            of the window (x and y from 25 % to 75 %), like a sprite in a battle
    text WORDS...           dark text on a light box across the lower part, like a game's text box
    retitle MS              from now on the title changes every MS milliseconds, as an emulator
                            writes its frame rate into it: "<title> (59.7 fps)", …; 0 stops it
    animate MS              from now on a small square in the top left corner changes its colour
                            every MS milliseconds, as a game's screen keeps moving; 0 stops it

Prints "ready <window id>" once the window is shown and drawn, and "drawn <n>" after the n-th
command's picture is on screen, followed by the moment it was painted (time.monotonic()); a
command that changes no picture is answered at once.
Everything is drawn by GTK's own widgets and style sheets.
"""
import argparse
import sys
import time
import warnings

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401


class PictureWindow:
    def __init__(self, title, app_class, width, height):
        self.width, self.height = width, height
        self.background, self.middle, self.text = "2060a0", None, None
        self.title = title
        self.commands = 0
        self.owed = 0  # commands whose picture is not on screen yet
        self.retitling = None  # the source id of the title changes, while they run
        self.retitled = 0
        self.animating = None  # the source id of the corner's changes, while they run
        self.phase = False
        self.announced = False

        self.style = Gtk.CssProvider()
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), self.style,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        self.window = Gtk.Window(title=title)
        self.window.set_name("game")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            self.window.set_wmclass(app_class.lower(), app_class)
        self.window.set_default_size(width, height)
        self.window.set_size_request(width, height)
        self.window.set_resizable(False)
        layout = Gtk.Fixed()
        self.sprite = Gtk.EventBox()
        self.sprite.set_name("sprite")
        self.sprite.set_size_request(width // 2, height // 2)
        layout.put(self.sprite, width // 4, height // 4)
        self.box = Gtk.Label(xalign=0.05)
        self.box.set_name("textbox")
        self.box.set_size_request(width, height - int(height * 0.68))
        layout.put(self.box, 0, int(height * 0.68))
        self.corner = Gtk.EventBox()
        self.corner.set_name("corner")
        self.corner.set_size_request(max(2, width // 20), max(2, width // 20))
        layout.put(self.corner, 0, 0)
        self.window.add(layout)
        self.window.connect("destroy", Gtk.main_quit)
        self.restyle()
        self.window.show_all()
        self.window.get_frame_clock().connect("after-paint", self.painted)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.command)

    def restyle(self):
        css = f"#game {{ background: #{self.background}; }}\n"
        css += f"#sprite {{ background: #{self.middle or self.background}; }}\n"
        css += f"#corner {{ background: #{self.background}; }}\n#corner.lit {{ background: #ffffff; }}\n"
        if self.text:
            css += (f"#textbox {{ background: #f7f7f7; color: #1a1a1f; font: bold {int(self.height * 0.11)}px "
                    "'DejaVu Sans'; }\n")
            self.box.set_text(self.text)
        else:
            css += f"#textbox {{ background: transparent; color: transparent; }}\n"
            self.box.set_text("")
        self.style.load_from_data(css.encode())
        self.sprite.set_visible(True)
        self.window.queue_draw()

    def painted(self, clock):
        # after-paint: this frame's picture has gone to the X server.
        if not self.announced:
            self.announced = True
            GLib.timeout_add(100, self.announce)
        if self.owed:
            GLib.timeout_add(50, self.answer, self.commands, time.monotonic())
            self.owed = 0

    def announce(self):
        print(f"ready {self.window.get_window().get_xid()}", flush=True)
        return False

    def answer(self, upto, painted):
        print(f"drawn {upto} {painted:.6f}", flush=True)
        return False

    def retitle(self):
        self.retitled += 1
        self.window.set_title(f"{self.title} ({59.5 + self.retitled % 6 / 10:.1f} fps)")
        return True

    def animate(self):
        # A style class switched, not the style sheet loaded again: each change costs this window little.
        self.phase = not self.phase
        if self.phase:
            self.corner.get_style_context().add_class("lit")
        else:
            self.corner.get_style_context().remove_class("lit")
        return True

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if words and words[0] == "paint" and len(words) in (2, 3):
            self.background = words[1]
            self.middle = words[2] if len(words) == 3 else None
            self.text = None
        elif words and words[0] == "text":
            self.text = line.strip()[len("text"):].strip()
        elif len(words) == 2 and words[0] == "retitle" and words[1].isdigit():
            if self.retitling is not None:
                GLib.source_remove(self.retitling)
                self.retitling = None
            if int(words[1]) > 0:
                self.retitling = GLib.timeout_add(int(words[1]), self.retitle)
            self.commands += 1
            print(f"drawn {self.commands} {time.monotonic():.6f}", flush=True)
            return True
        elif len(words) == 2 and words[0] == "animate" and words[1].isdigit():
            if self.animating is not None:
                GLib.source_remove(self.animating)
                self.animating = None
            if int(words[1]) > 0:
                self.animating = GLib.timeout_add(int(words[1]), self.animate)
            elif self.phase:
                self.animate()
            self.commands += 1
            print(f"drawn {self.commands} {time.monotonic():.6f}", flush=True)
            return True
        else:
            print(f"unknown command {line.strip()!r}", file=sys.stderr, flush=True)
            return True
        self.commands += 1
        self.owed += 1
        self.restyle()
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="Route 1")
    # Not "--class": GTK takes that option for itself before the script sees it.
    parser.add_argument("--program", dest="app_class", default="VelmoraTestGame")
    parser.add_argument("--save", default=None)
    parser.add_argument("--size", default="320x180")
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split("x"))
    PictureWindow(args.title, args.app_class, width, height)
    Gtk.main()


if __name__ == "__main__":
    main()
