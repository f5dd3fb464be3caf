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
from auto_count_test import GameWindow, encounter_box, region_reference, screen_watch, write_settings
from dbus_tools import Tray
from harness import App, wait_for, web_process_of
from shiny_alert_test import ALERT_HEADING, AUTO_SWITCH, BATTLE, GRASS, OTHER, USUAL
from site_case import SiteCase

STARTS_AGAIN = "Velmora starts again."
CONSOLE_KEY = "Alt+KeyK"
RESTORED = "stopped unexpectedly and was loaded again"


def children(pid, ended=False):
    """The pids and names of the live processes whose parent is `pid` (with `ended`, those that
    ended and were not reaped)."""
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
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        if parent == str(pid) and (state == "Z") == ended:
            found.append((int(entry), name))
    return found


def log_of(app):
    with open(app.log_path, errors="replace") as f:
        return f.read()


class PageDown(SiteCase):
    def watching_app(self, game, email, watch=None, env=None):
        """A signed-in app whose one console watches the game window (by default for an encounter box)
        for the current hunt: (app, tray, hunt id)."""
        session = self.site.sign_in(email)
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt(session["token"])
        watch = watch or screen_watch(game, [encounter_box()], None)
        # The console's own hotkey is taken last, by the registration that follows its consoles' load.
        console = {"id": "c0ffee01", "name": "Switch", "huntId": hunt, "hotkey": CONSOLE_KEY, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})
        app = App(env=env)
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")
        self.wait_for_hotkeys(app)
        return app, tray, hunt

    def wait_for_hotkeys(self, app):
        """Waits until the page has taken every hotkey of its last registration (the console's is the
        last it takes), so no later registration lets them go for a moment."""
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": CONSOLE_KEY}).get("value"),
                 20, what="the hotkeys")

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
            except AssertionError:
                wait_for(lambda: web_process_of(app.proc.pid) not in (None, page, born), 60,
                         what="the page loaded again after a plain crash")
                continue
            # The app said so before it started again: its new start is there once it runs a page.
            wait_for(lambda: any(pid not in (page, born) and name.startswith("WebKitWebProces")
                                 for pid, name in children(app.proc.pid)), 60, what="the new start's page")
            return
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
        # The processes each ended start left behind are reaped as they end.
        wait_for(lambda: not children(pid, ended=True), 30, what="no ended process left unreaped")

        # The hotkeys and auto counting work on.
        self.wait_for_hotkeys(app)
        press("alt+equal")
        wait_for(lambda: tray.label() == "4", 10, what="a press after the last start")
        time.sleep(2.5)  # the box must look gone for 2 s after the engine starts
        game.encounter()
        wait_for(lambda: tray.label() == "5", 10, what="the next encounter counted")
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 30, what="every count at the site")
        self.assertTrue(app.running())


    def presses_while_the_page_is_stopped(self, app, presses):
        """The page's process stops, the presses are made, and then it is killed: every press the
        shell handed it is the shell's to keep again, and the page loads again."""
        page = web_process_of(app.proc.pid)
        os.kill(page, signal.SIGSTOP)
        for _ in range(presses):
            press("alt+equal")
        os.kill(page, signal.SIGKILL)
        wait_for(lambda: web_process_of(app.proc.pid) not in (None, page), 60, what="the page loaded again")
        app.attach_to_page_again()

    def test_200_presses_while_the_page_is_down_are_each_counted_once(self):
        game = GameWindow("Route 12")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, "e2e-down-200@example.com")
        self.presses_while_the_page_is_stopped(app, 200)
        wait_for(lambda: tray.label() == "200", 60, what="every press counted")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 200, 30, what="every press at the site")
        wait_for(lambda: RESTORED in app.driver.page_text(), 10, what="the word that the page came back")
        self.assertIn("as you left them", app.driver.page_text())
        time.sleep(2)
        self.assertEqual(self.site.hunt(hunt)["count"], 200)

    def test_presses_past_the_bound_while_the_page_is_down_are_told_on_the_banner(self):
        game = GameWindow("Route 13")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, "e2e-down-bound@example.com",
                                            env={"VELMORA_TEST_PRESSES_KEPT": "150"})
        self.presses_while_the_page_is_stopped(app, 200)
        wait_for(lambda: tray.label() == "150", 60, what="the presses kept counted")
        wait_for(lambda: "50 presses made meanwhile weren’t kept, so count them again." in app.driver.page_text(),
                 20, what="the banner saying how many were not kept")
        self.assertNotIn("Your counts, timer", app.driver.page_text())
        wait_for(lambda: self.site.hunt(hunt)["count"] == 150, 30, what="the presses kept at the site")

    def test_what_the_shiny_alert_learned_outlives_a_page_crash(self):
        game = GameWindow("Route 14")
        self.stops.append(game.stop)
        watch = screen_watch(game, [{"id": "b4771e01", "name": "Box 1", "box": {"x": 0, "y": 0, "w": 0.2, "h": 0.2},
                                     "reference": region_reference(BATTLE), "enabled": True, "countsFor": None}], None)
        watch["shiny"] = {"box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.4}, "level": "recommended"}
        game.show(f"paint {GRASS}")
        app, tray, hunt = self.watching_app(game, "e2e-down-shiny@example.com", watch)
        status = lambda: app.driver.execute(  # noqa: E731
            "const p = document.querySelector('.auto-counting-status'); return p && p.textContent")
        app.driver.click(app.driver.find(AUTO_SWITCH, timeout=20))
        wait_for(lambda: status() == "Switch: watching · ✦ learning 0 of 5", 30, what="the console learning")
        for n in range(1, 6):
            game.show(f"paint {BATTLE} {USUAL}")
            wait_for(lambda: tray.label() == str(n), 5, what=f"encounter {n} counted")
            time.sleep(2.5)  # its look is gathered
            game.show(f"paint {GRASS}")
            time.sleep(3)
        wait_for(lambda: status() == "Switch: watching · ✦ shiny alert on", 5, what="the usual look learned")

        page = web_process_of(app.proc.pid)
        os.kill(page, signal.SIGKILL)
        wait_for(lambda: web_process_of(app.proc.pid) not in (None, page), 60, what="the page loaded again")
        app.attach_to_page_again()
        wait_for(lambda: RESTORED in app.driver.page_text(), 30, what="the word that the page came back")
        wait_for(lambda: status() == "Switch: watching · ✦ shiny alert on", 30,
                 what=f"the learned look kept (last: {status()!r})")
        time.sleep(2.5)  # the box must look gone for 2 s after the engine starts
        game.show(f"paint {BATTLE} {OTHER}")
        wait_for(lambda: ALERT_HEADING in app.driver.page_text(), 15, what="the alert on the next shiny")
        self.assertEqual(tray.label(), "6")


if __name__ == "__main__":
    import unittest

    unittest.main()
