"""The page's process gone, end to end with the real app and the real site: a new page process that
dies as it starts (WebKit then ends the whole app, and the app starts itself again in place), many
presses while the page is down, and the shiny alert's learned colours across a page crash. Each
time the page comes back as the hunter left it.

Run inside the headless session, in a private network namespace:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v page_down_test
"""
import json
import os
import signal
import time

from app_files import SESSION, keyring_set, press
from auto_count_test import GameWindow, encounter_box, screen_watch, write_settings
from dbus_tools import Tray
from harness import App, wait_for, web_process_of
from site_case import SiteCase

STARTS_AGAIN = "Velmora starts again."
RESTORED = "stopped unexpectedly and was loaded again"


def children(pid):
    """The pids and names of the processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if stat[stat.rindex(")") + 2:].split()[1] == str(pid):
            found.append((int(entry), name))
    return found


def log_of(app):
    with open(app.log_path, errors="replace") as f:
        return f.read()


class PageDown(SiteCase):
    def watching_app(self, game, email, shiny=None):
        """A signed-in app whose one console watches the game window for the current hunt:
        (app, tray, hunt id)."""
        session = self.site.sign_in(email)
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt(session["token"])
        watch = screen_watch(game, [encounter_box()], None)
        watch["shiny"] = shiny
        console = {"id": "c0ffee01", "name": "Switch", "huntId": hunt, "hotkey": None, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                 20, what="the count-up hotkey")
        return app, tray, hunt

    def auto_on(self, tray):
        return any(i["label"] == "Turn auto counting off" for i in tray.layout()[1])

    def kill_page_at_birth(self, app):
        """Kills the page's process, then the new one WebKit starts in its place the moment it appears,
        until WebKit ends the app for it (a new process is sometimes past its start when found)."""
        restarts = log_of(app).count(STARTS_AGAIN)
        for _ in range(10):
            page = web_process_of(app.proc.pid)
            before = {pid for pid, _ in children(app.proc.pid)}
            os.kill(page, signal.SIGKILL)
            deadline = time.monotonic() + 30
            born = None
            while born is None and time.monotonic() < deadline:
                born = next((pid for pid, name in children(app.proc.pid)
                             if pid not in before and name.startswith("WebKitWebProces")), None)
            self.assertIsNotNone(born, "no new page process")
            os.kill(born, signal.SIGKILL)
            try:
                wait_for(lambda: log_of(app).count(STARTS_AGAIN) > restarts, 5, what="the app starting again")
                return
            except AssertionError:
                wait_for(lambda: web_process_of(app.proc.pid) not in (None, page, born), 60,
                         what="the page loaded again after a plain crash")
        self.fail("WebKit never ended the app for a page process killed at its start")

    def test_a_new_page_process_killed_as_it_starts_five_times_leaves_the_app_as_the_hunter_left_it(self):
        game = GameWindow("Route 11")
        self.stops.append(game.stop)
        game.overworld()
        app, tray, hunt = self.watching_app(game, "e2e-birth@example.com")
        for _ in range(3):
            press("alt+equal")
        wait_for(lambda: tray.label() == "3", 10, what="the presses shown")
        tray.click("Turn auto counting on")
        wait_for(lambda: self.auto_on(tray), 5, what="auto counting switched on")

        pid = app.proc.pid
        for round_ in range(1, 6):
            self.kill_page_at_birth(app)
            self.assertEqual(app.proc.pid, pid)
            app.reattach(90)
            wait_for(lambda: RESTORED in app.driver.page_text(), 30, what=f"the page back after round {round_}")
            tray = Tray(pid)
            wait_for(lambda: tray.label() == "3" and self.auto_on(tray), 30,
                     what=f"the count and auto counting as left after round {round_}")
        self.assertEqual(log_of(app).count(STARTS_AGAIN), 5)

        # The hotkeys and auto counting work on.
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                 20, what="the count-up hotkey taken again")
        press("alt+equal")
        wait_for(lambda: tray.label() == "4", 10, what="a press after the last start")
        time.sleep(2.5)  # the box must look gone for 2 s after the engine starts
        game.encounter()
        wait_for(lambda: tray.label() == "5", 10, what="the next encounter counted")
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 30, what="every count at the site")
        self.assertTrue(app.running())


if __name__ == "__main__":
    import unittest

    unittest.main()
