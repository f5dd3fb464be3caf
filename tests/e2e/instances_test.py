"""Several instances of one game end to end: four windows of one emulator program show one game,
frame rate in the title; three consoles each watch one window by a box, the fourth window is
played by hand. The real app counts each encounter for the console of its window only, through
a start whose titles moved on, a window closed and the game opened again; every count reaches a
real velmora-site's database.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v instances_test
"""
import json
import time
import unittest

from app_files import SESSION, keyring_set
from auto_count_test import GAME_CLASS, GameWindow, encounter_box, write_settings
from dbus_tools import Tray
from harness import App, wait_for
from site_case import SiteCase

# The titles the consoles' windows had when their watches were saved.
SAVED_TITLES = ["Emerald (59.7 fps)", "Emerald (60.1 fps)", "Emerald (58.9 fps)"]


class SeveralInstancesEndToEnd(SiteCase):
    def test_each_console_counts_its_own_window_through_a_restart_a_close_and_a_reopen(self):
        # While the app was closed the titles moved on: each watched window now carries another
        # console's saved title; the fourth is played by hand.
        windows = [GameWindow(SAVED_TITLES[(n + 1) % 3]) for n in range(3)] + [GameWindow("Emerald (60.0 fps)")]
        for window in windows:
            self.stops.append(window.stop)
        session = self.site.sign_in("e2e-instances@example.com")
        keyring_set(SESSION, json.dumps(session))
        hunts = [self.site.create_hunt(session["token"], 25) for _ in range(3)]
        consoles = [{"id": f"c0ffee0{n + 1}", "name": f"Console {n + 1}", "huntId": hunt, "hotkey": None,
                     "auto": {"kind": "screen", "source": f"window:{windows[n].xid}",
                              "label": f"{GAME_CLASS} — {SAVED_TITLES[n]}",
                              "regions": [encounter_box()], "shiny": None, "text": None, "threshold": 0.1,
                              "cooldownMs": 3000, "paused": False}}
                    for n, hunt in enumerate(hunts)]
        write_settings({"settings": {"currentHuntId": hunts[0]}, f"setup:{session['user']['id']}": consoles})
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() not in (None, ""), 25, what="the tray title")
        for window in windows:
            window.overworld()
        tray.click("Turn auto counting on")
        wait_for(lambda: any(i["label"] == "Turn auto counting off" for i in tray.layout()[1]), 5,
                 what="auto counting switched on")
        time.sleep(2.5)

        seen = []
        counts = lambda: [self.site.hunt(hunt)["count"] for hunt in hunts]  # noqa: E731

        def encounter(shown, expected):
            """An encounter in each of the windows `shown` at once; the counts it must lead to."""
            for window in shown:
                window.encounter()
            wait_for(lambda: seen.append(counts()) or seen[-1] == expected, 20,
                     what=f"the counts {expected} (counts {seen[-1:]})")
            time.sleep(2)  # still the same encounter: no second count
            for window in shown:
                window.overworld()
            time.sleep(3.5)  # the box must look gone for 2 s, and the cooldown is 3 s
            self.assertEqual(counts(), expected)

        encounter([windows[0], windows[3]], [1, 0, 0])
        encounter([windows[1]], [1, 1, 0])
        encounter([windows[2]], [1, 1, 1])

        # The first console's window closes: it takes none of its siblings.
        windows[0].stop()
        watched = {"id": consoles[0]["auto"]["source"], "label": consoles[0]["auto"]["label"]}
        wait_for(lambda: app.call("capture_target_of", watched).get("value", "") is None, 10,
                 what="the closed window found nowhere")
        encounter(windows[1:], [1, 2, 2])

        # The game opened again, with another frame rate: the first console counts it again.
        again = GameWindow("Emerald (31.0 fps)")
        self.stops.append(again.stop)
        again.overworld()
        found = wait_for(lambda: app.call("capture_target_of", watched).get("value"), 10,
                         what="the game opened again found")
        self.assertEqual(found, {"id": f"window:{again.xid}", "label": again.label})
        time.sleep(2.5)
        encounter([again, windows[3]], [2, 2, 2])
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
