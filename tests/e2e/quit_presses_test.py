"""Presses around a quit, end to end with the real app and the real site: from the moment the app
begins to quit (a quit signal, or the tray's Quit) its hotkeys reach the program in front, every
press it took before is counted and delivered, and none is lost between the two: the presses the
site counted and those the program in front saw add up to those made.

Run inside the headless session, in a private network namespace:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v quit_presses_test
"""
import json
import os
import queue
import signal
import subprocess
import sys
import threading
import time

from app_files import SESSION, keyring_set, press, settings_file
from auto_count_test import write_settings
from dbus_tools import Tray
from harness import App, wait_for
from site_case import SiteCase

HERE = os.path.dirname(os.path.abspath(__file__))
PRESSES = 40


class KeyWindow:
    """The program in front: a window that notes each key it is given (key_window.py)."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "key_window.py")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.lines.get(timeout=30)
        assert first.startswith("ready "), f"the key window did not start: {first!r}"

    def _read(self):
        for line in iter(self.proc.stdout.readline, ""):
            self.lines.put(line.strip())

    def keys(self):
        seen = []
        while not self.lines.empty():
            seen.append(self.lines.get())
        return seen

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class PressesAroundAQuit(SiteCase):
    def test_every_press_around_a_quit_is_counted_or_reaches_the_program_in_front(self):
        ways = (("a quit signal", "e2e-quit-signal@example.com"), ("the tray's Quit", "e2e-quit-tray@example.com"))
        for how, email in ways:
            with self.subTest(how):
                session = self.site.sign_in(email)
                keyring_set(SESSION, json.dumps(session))
                hunt = self.site.create_hunt(session["token"])
                write_settings({"settings": {"currentHuntId": hunt}})
                app = App()
                self.stops.append(app.stop)
                app.start()
                tray = Tray(app.proc.pid)
                wait_for(lambda: tray.label() == "0", 60, what="the hunt's count in the tray title")
                wait_for(lambda: app.call("plugin:global-shortcut|is_registered",
                                          {"shortcut": "Alt+Equal"}).get("value"), 20, what="the count-up hotkey")
                game = KeyWindow()
                self.stops.append(game.stop)

                def presses():
                    for _ in range(PRESSES):
                        press("alt+equal")
                        time.sleep(0.05)

                presser = threading.Thread(target=presses)
                presser.start()
                wait_for(lambda: tray.label() not in ("0", None), 10, interval=0.005, what="the first presses taken")
                if how == "a quit signal":
                    os.kill(app.proc.pid, signal.SIGTERM)
                else:
                    tray.click("Quit Velmora")
                self.assertEqual(app.wait_exit(30), 0)
                presser.join(60)
                app.stop()
                reached_game = game.keys().count("key alt+equal")
                game.stop()

                # Anything the quit left undelivered goes out at the next start.
                again = App()
                self.stops.append(again.stop)
                again.start()
                again_tray = Tray(again.proc.pid)
                user = session["user"]["id"]
                wait_for(lambda: not settings_file().get(f"queue:{user}", {}).get(hunt), 30, what="the queue delivered")
                taken = self.site.hunt(hunt)["count"]
                wait_for(lambda: again_tray.label() == str(taken), 30, what="the count as the site has it")
                self.assertGreater(taken, 0)
                self.assertGreater(reached_game, 0, "presses after the quit began reach the program in front")
                self.assertEqual(taken + reached_game, PRESSES)
                again.stop()


if __name__ == "__main__":
    import unittest

    unittest.main()
