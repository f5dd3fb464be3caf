"""The shiny alert end to end: the real app watches a real window of the headless desktop (the
picture window, tests/e2e/picture_window.py) with a shiny box on the Pokémon. The counting screen
shows the console counting by itself and learning the usual look; an encounter of another colour
brings the shiny alert screen over the counting screen and a notification to the session's
notification daemon (dunst), and the two answers do what they say. Each screen is kept as a picture
at the window's first size and at its smallest.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v shiny_alert_test
"""
import json
import os
import subprocess
import time
import unittest

from app_files import SESSION, keyring_set
from auto_count_test import GameWindow, region_reference, write_settings
from dbus_tools import Tray
from harness import ARTIFACTS, wait_for
from site_case import SiteCase, button

SHOTS = os.path.join(ARTIFACTS, "screens")
FIRST_SIZE = (380, 560)
SMALLEST = (340, 480)

GRASS = "2f8f3a"
BATTLE = "e8e8d0"  # the battle screen's background, in the corner the console watches
USUAL = "d83a2e"  # the Pokémon as it usually looks
OTHER = "3a6ed8"  # the same Pokémon in other colours
THIRD = "3ad86e"

ALERT_HEADING = "This one looks different."
NOTIFICATION = ("Velmora", "This one looks different. Shiny?")


AUTO_SWITCH = "//label[normalize-space()='Auto counting']/input"


def shown_notifications():
    """Each notification the session's daemon has shown, as its history holds it. Those still on
    screen are closed first: the daemon's history holds only closed ones. The tests of one run share
    the daemon, so a test reads only what was shown since it began (`notifications(since)`)."""
    subprocess.run(["dunstctl", "close-all"], check=True)
    out = subprocess.run(["dunstctl", "history"], capture_output=True, text=True, check=True).stdout
    return [n for group in json.loads(out)["data"] for n in group]


def notification_ids():
    """The ids of the notifications shown so far: what a test passes to `notifications` later."""
    return frozenset(n["id"]["data"] for n in shown_notifications())


def notifications(since=frozenset()):
    """(title, body) of each notification shown, leaving out those whose ids are in `since`."""
    return [(n["summary"]["data"], n["body"]["data"]) for n in shown_notifications() if n["id"]["data"] not in since]


class ShinyAlertEndToEnd(SiteCase):
    # Driving the page

    def click(self, xpath):
        self.ui.click(self.ui.find(xpath))

    def text(self):
        return self.ui.page_text()

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.text(), timeout, what=f"the text {text!r} on the screen")

    def status(self):
        return self.ui.execute(
            "const p = document.querySelector('.auto-counting-status'); return p && p.textContent")

    def wait_status(self, text, timeout=30):
        return wait_for(lambda: self.status() == f"Switch: {text}", timeout,
                        what=f"the status {text!r} (last: {self.status()!r})")

    def shoot(self, name):
        """The window at its first size and at its smallest, checked for anything cut off."""
        for (width, height), suffix in ((FIRST_SIZE, ""), (SMALLEST, "-smallest")):
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            time.sleep(0.3)
            self.assertEqual(self.clipped(), [], f"cut off on {name} at {width}×{height}")
            self.app.picture(os.path.join(SHOTS, f"{name}{suffix}.png"))
        self.ui.set_window_size(*FIRST_SIZE)

    def clipped(self):
        """Elements outside the window sideways, boxes that scroll sideways, and (on the alert) the
        answers below the window's bottom edge."""
        return self.ui.execute("""
            const out = [];
            const width = document.documentElement.clientWidth;
            const height = document.documentElement.clientHeight;
            for (const el of document.querySelectorAll('#root *')) {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || r.height === 0) continue;
              const name = el.outerHTML.slice(0, 120);
              if (r.right > width + 0.5 || r.left < -0.5) out.push('outside the window: ' + name);
              else if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible')
                out.push('scrolls sideways: ' + name);
            }
            for (const el of document.querySelectorAll('.shiny-alert-answers button'))
              if (el.getBoundingClientRect().bottom > height + 0.5) out.push('below the window: ' + el.textContent);
            return out;""")

    def app_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.proc.pid)],
                               capture_output=True, text=True).stdout
        return set(found.split())

    def active_window(self):
        return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()

    # The game

    def battle(self, game, sprite):
        game.show(f"paint {BATTLE} {sprite}")

    def meet(self, game, tray, sprite, counted):
        """One encounter: it shows for 2.5 s (its look is gathered), then the overworld for 3 s, long
        enough to count the next one. `counted` is the tray's count it should reach."""
        self.battle(game, sprite)
        wait_for(lambda: tray.label() == str(counted), 5, what=f"encounter {counted} counted")
        time.sleep(2.5)
        game.show(f"paint {GRASS}")
        time.sleep(3)

    def test_an_encounter_of_other_colours_raises_the_alert_and_each_answer_does_what_it_says(self):
        earlier = notification_ids()
        game = GameWindow("Route 3")
        self.stops.append(game.stop)
        session = self.site.sign_in("e2e-shiny@example.com")
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt(session["token"], 25)
        watch = {
            "kind": "screen",
            "source": f"window:{game.xid}",
            "label": game.label,
            "instance": game.instance(),
            "regions": [{"id": "b4771e01", "name": "Box 1", "box": {"x": 0, "y": 0, "w": 0.2, "h": 0.2},
                         "reference": region_reference(BATTLE), "enabled": True, "countsFor": None}],
            "shiny": {"box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.4}, "level": "recommended"},
            "text": None,
            "threshold": 0.1,
            "cooldownMs": 3000,
            "paused": False,
        }
        console = {"id": "c0ffee02", "name": "Switch", "huntId": hunt, "hotkey": None, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})
        game.show(f"paint {GRASS}")
        self.start_app()
        tray = Tray(self.app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")

        # The counting screen opens by itself; the console counts by itself and learns the usual look.
        switch = self.ui.find(AUTO_SWITCH, timeout=20)
        self.assertIsNone(self.status())
        self.ui.click(switch)
        self.wait_status("watching · ✦ learning 0 of 5")
        for n in range(1, 6):
            self.meet(game, tray, USUAL, n)
            self.wait_status(f"watching · ✦ {'shiny alert on' if n == 5 else f'learning {n} of 5'}", 5)
        self.battle(game, USUAL)
        shown = time.monotonic()
        self.wait_status("matching · ✦ shiny alert on")
        self.assertIsNotNone(self.ui.find_all("//*[contains(@class, 'match-meter')]") or None)
        self.shoot("auto-counting")
        time.sleep(max(0.0, 2.5 - (time.monotonic() - shown)))  # all of its look is gathered
        game.show(f"paint {GRASS}")
        time.sleep(3)
        self.assertEqual(tray.label(), "6")
        self.assertNotIn(NOTIFICATION, notifications(earlier))

        # Another colour: the alert takes the window over, with the encounter's picture, and calls the user.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(game.xid)], check=False, timeout=10)
        self.assertNotIn(self.active_window(), self.app_windows())
        self.battle(game, OTHER)
        self.wait_text(ALERT_HEADING, 10)
        self.assertIn("✦ Shiny alert · Switch", self.text())
        self.assertIn("Pikachu · ", self.text())
        picture = self.ui.find("//img[@alt='The encounter']", timeout=20)
        wait_for(lambda: self.ui.execute("return arguments[0].naturalWidth", {self.ui.ELEMENT_KEY: picture}) == 320,
                 5, what="the encounter's picture")
        wait_for(lambda: NOTIFICATION in notifications(earlier), 5, what="the notification at the daemon")
        wait_for(lambda: self.active_window() in self.app_windows(), 5, what="the app's window brought forward")
        self.assertEqual(tray.label(), "7")
        game.show(f"paint {GRASS}")
        self.shoot("shiny-alert")
        # While the alert waits, the console counts nothing.
        time.sleep(3)
        self.battle(game, USUAL)
        time.sleep(2.5)
        self.assertEqual(tray.label(), "7")
        game.show(f"paint {GRASS}")

        # Not shiny: back to counting; that look is normal now.
        self.click(button("Not shiny, carry on"))
        self.wait_status("watching · ✦ shiny alert on")
        self.assertNotIn(ALERT_HEADING, self.text())
        time.sleep(3)
        self.meet(game, tray, OTHER, 8)
        self.assertNotIn(ALERT_HEADING, self.text())

        # Yet another look, answered shiny: the counting screen, with the console stopped.
        self.battle(game, THIRD)
        self.wait_text(ALERT_HEADING, 10)
        self.assertEqual(tray.label(), "9")
        game.show(f"paint {GRASS}")
        self.click(button("It's shiny!"))
        # The console is not watched any more, and its status says so rather than what it saw last.
        self.wait_status("not counting · ✦ stopped after a shiny: switch auto counting off and on to watch again", 10)
        self.assertIsNotNone(self.ui.find("//button[contains(@class, 'count-button')]", timeout=20))
        time.sleep(3)
        self.battle(game, USUAL)
        time.sleep(2.5)
        self.assertEqual(tray.label(), "9")
        game.show(f"paint {GRASS}")
        self.shoot("auto-counting-stopped")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 9, 10, what="every count in the database")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
