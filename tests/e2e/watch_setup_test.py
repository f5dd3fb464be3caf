"""The watch setup end to end: the real app, opened on a console from the settings screen, is set up
to watch a real window of the headless desktop (tests/e2e/picture_window.py): a box drawn on the
frozen picture is saved, then a phrase is picked on the read-the-screen panel, which reads the window
with the real text recogniser; with auto counting on, the app counts each encounter by itself and
the counts reach a real velmora-site's database. The screens are kept as pictures in the test
artefacts folder at the window's first size and at its smallest.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v watch_setup_test
"""
import base64
import json
import os
import time
import unittest

from app_files import SESSION, keyring_set, settings_file
from auto_count_test import ENCOUNTER, GameWindow, write_settings
from dbus_tools import Tray
from harness import ARTIFACTS, wait_for
from site_case import SiteCase, button

SHOTS = os.path.join(ARTIFACTS, "screens")
FIRST_SIZE = (380, 560)
SMALLEST = (340, 480)
PIDGEY = 16
CONSOLE = "c0ffee01"


class WatchSetupEndToEnd(SiteCase):
    # Driving the page

    def click(self, xpath, timeout=30):
        self.ui.click(self.ui.find(xpath, timeout))

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def console_watch(self):
        return next(c for c in settings_file().get(f"setup:{self.user}", []) if c["id"] == CONSOLE)["auto"]

    def shoot(self, name, show=None):
        """The window at its first size and at its smallest, checked for anything cut off; `show`
        (an XPath) is scrolled into view first, else the screen is shown from its top."""
        for (width, height), suffix in ((FIRST_SIZE, ""), (SMALLEST, "-smallest")):
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            if show:
                self.ui.scroll_into_view(self.ui.find(show))
            else:
                self.ui.execute("document.querySelector('.watch-setup-body').scrollTop = 0")
            time.sleep(0.4)
            self.assertEqual(self.clipped(), [], f"cut off on {name} at {width}×{height}")
            self.app.picture(os.path.join(SHOTS, f"{name}{suffix}.png"))
        self.ui.set_window_size(*FIRST_SIZE)

    def clipped(self):
        """Elements that stick out of the window sideways, or that hide part of what they hold
        without saying so (a text cut with an ellipsis says so)."""
        return self.ui.execute("""
            const out = [];
            const width = document.documentElement.clientWidth;
            for (const el of document.querySelectorAll('#root *')) {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || r.height === 0) continue;
              const name = el.outerHTML.slice(0, 120);
              const style = getComputedStyle(el);
              if (r.right > width + 0.5 || r.left < -0.5) out.push('outside the window: ' + name);
              else if (el.scrollWidth > el.clientWidth + 1 && style.overflowX !== 'visible'
                       && style.textOverflow !== 'ellipsis' && el.tagName !== 'SELECT')
                out.push('scrolls sideways: ' + name);
            }
            return out;""")

    # The journey

    def test_a_console_set_up_from_the_settings_screen_counts_by_itself(self):
        game = GameWindow("Viridian Forest")
        self.stops.append(game.stop)
        session = self.site.sign_in("e2e-watch-setup@example.com")
        self.user = session["user"]["id"]
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt_in_game(session["token"], PIDGEY, "firered-leafgreen")
        console = {"id": CONSOLE, "name": "Switch", "huntId": hunt, "hotkey": None, "auto": None}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{self.user}": [console]})
        self.start_app()
        tray = Tray(self.app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")

        # From the counting screen to the settings screen, and on to the console's watch setup.
        self.click(button("Settings"), 20)
        self.click(button("Set up auto counting"))
        self.wait_text("Auto · Switch")
        self.click(f"//select/optgroup/option[normalize-space()={json.dumps(game.label, ensure_ascii=False)}]")
        game.encounter()
        wait_for(lambda: self.ui.execute(
            "const i = document.querySelector('.box-editor-picture'); return !!i && i.naturalWidth > 0"),
            10, what="the window's picture")

        # A box drawn round the Pokémon on the frozen picture.
        self.click(button("Use boxes instead"))
        self.wait_text("Let the app find what to watch while you count three encounters")
        self.shoot("watch-setup")
        self.click(button("Freeze and draw it myself"))
        self.ui.drag(self.ui.find("//div[contains(@class, 'box-editor')]"), (0.32, 0.32), (0.68, 0.62))
        self.click(button("Use this box"))
        wait_for(lambda: self.console_watch() is not None, 5, what="the watch in the settings file")
        watch = self.console_watch()
        self.assertEqual((watch["kind"], watch["source"], watch["label"]), ("screen", f"window:{game.xid}", game.label))
        self.assertEqual([r["name"] for r in watch["regions"]], ["Box 1"])
        reference = base64.b64decode(watch["regions"][0]["reference"])
        self.assertEqual(len(reference), 48 * 27 * 3)
        middle = reference[3 * (13 * 48 + 24):3 * (13 * 48 + 24) + 3]
        self.assertTrue(all(abs(a - b) < 40 for a, b in zip(middle, bytes.fromhex(ENCOUNTER))), middle.hex())
        self.wait_text("Ready. Turn on Auto counting on the counter, or press Alt+A, and it counts each time the box matches.")
        self.wait_text("Matches: this would count.")
        self.shoot("watch-setup-box", show="//*[contains(@class, 'watch-setup-section')]")
        self.shoot("watch-setup-matching", show=button("Stop auto counting this input"))

        # The read-the-screen panel reads the window with the real recogniser, and a phrase is picked.
        game.show("text Wild PIDGEY appeared!")
        self.click(button("Read the screen instead"))
        self.shoot("watch-setup-phrases", show="//*[contains(@class, 'read-screen-phrases')]")
        self.click("//button[contains(@class, 'read-screen-phrase')][contains(., 'Wild [Pokémon] appeared!')]")
        self.wait_text("Counts when Wild [Pokémon] appeared! shows.")
        self.wait_text("Matches: this would count (Pidgey).", 90)
        rule = self.console_watch()["text"]
        self.assertEqual(rule, {"phrase": {"id": "frlg-wild", "kind": "wild", "template": "Wild {pokemon} appeared!"},
                                "autoTrack": True})
        self.shoot("watch-setup-read-screen", show="//*[contains(@class, 'read-screen-now')]")

        # With auto counting on, each encounter counts by itself; the one on screen already does not.
        self.click(button("← Back"))
        self.wait_text(f"Auto counting: {game.label}")
        tray.click("Turn auto counting on")
        time.sleep(3)
        self.assertEqual(tray.label(), "0")
        for n in (1, 2):
            game.overworld()
            time.sleep(3.5)
            game.show("text Wild PIDGEY appeared!")
            wait_for(lambda: tray.label() == str(n), 15, what=f"encounter {n} read and counted")
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 2, 10, what="both counts in the database")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
