"""Several instances of one game end to end: four windows of one emulator program show one game,
frame rate in the title, each a process of its own started with its own save file; three consoles
each watch one window by a box, the fourth window is played by hand. The real app counts each
encounter for the console of its window only, through a start whose titles moved on, a window
closed and the game opened again, then a restart of the app with every emulator restarted in
another order (the X server hands their window ids out again, to other instances); every count
reaches a real velmora-site's database, and the counting screen says what each console does.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v instances_test
"""
import json
import time
import unittest

from app_files import SESSION, keyring_set, settings_file
from auto_count_test import GAME_CLASS, GameWindow, encounter_box, write_settings
from dbus_tools import Tray
from harness import App, wait_for
from site_case import SiteCase

# The titles the consoles' windows had when their watches were saved.
SAVED_TITLES = ["Emerald (59.7 fps)", "Emerald (60.1 fps)", "Emerald (58.9 fps)"]
SAVES = ["one.sav", "two.sav", "three.sav"]
CLOSED = "Console 1: That window isn't open. Open the game again, or choose its window under Set up."


class SeveralInstancesEndToEnd(SiteCase):
    def start(self):
        """The app, signed in, with auto counting switched on."""
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() not in (None, ""), 25, what="the tray title")
        tray.click("Turn auto counting on")
        wait_for(lambda: any(i["label"] == "Turn auto counting off" for i in tray.layout()[1]), 5,
                 what="auto counting switched on")
        return app

    def encounter(self, shown, expected):
        """An encounter in each of the windows `shown` at once; the counts it must lead to."""
        seen = []
        for window in shown:
            window.encounter()
        wait_for(lambda: seen.append(self.counts()) or seen[-1] == expected, 20,
                 what=f"the counts {expected} (counts {seen[-1:]})")
        time.sleep(2)  # still the same encounter: no second count
        for window in shown:
            window.overworld()
        time.sleep(3.5)  # the box must look gone for 2 s, and the cooldown is 3 s
        self.assertEqual(self.counts(), expected)

    def counts(self):
        return [self.site.hunt(hunt)["count"] for hunt in self.hunts]

    def saved_instances(self):
        consoles = settings_file().get(f"setup:{self.user}", [])
        return [(c.get("auto") or {}).get("instance", {}).get("pid") for c in consoles]

    def test_each_console_counts_its_own_instance_through_a_close_a_reopen_and_restarts(self):
        # While the app was closed the titles moved on: each watched window now carries another
        # console's saved title; the fourth is played by hand.
        windows = [GameWindow(SAVED_TITLES[(n + 1) % 3], save=SAVES[n]) for n in range(3)]
        by_hand = GameWindow("Emerald (60.0 fps)", save="hand.sav")
        for window in windows + [by_hand]:
            self.stops.append(window.stop)
        session = self.site.sign_in("e2e-instances@example.com")
        self.user = session["user"]["id"]
        keyring_set(SESSION, json.dumps(session))
        self.hunts = [self.site.create_hunt(session["token"], 25) for _ in range(3)]
        consoles = [{"id": f"c0ffee0{n + 1}", "name": f"Console {n + 1}", "huntId": hunt, "hotkey": None,
                     "auto": {"kind": "screen", "source": f"window:{windows[n].xid}",
                              "label": f"{GAME_CLASS} — {SAVED_TITLES[n]}", "instance": windows[n].instance(),
                              "regions": [encounter_box()], "shiny": None, "text": None, "threshold": 0.1,
                              "cooldownMs": 3000, "paused": False}}
                    for n, hunt in enumerate(self.hunts)]
        write_settings({"settings": {"currentHuntId": self.hunts[0]}, f"setup:{self.user}": consoles})
        for window in windows + [by_hand]:
            window.overworld()
        app = self.start()
        wait_for(lambda: "Console 1: watching" in app.driver.page_text(), 10, what="console 1 watching")
        time.sleep(2.5)

        self.encounter([windows[0], by_hand], [1, 0, 0])
        self.encounter([windows[1]], [1, 1, 0])
        self.encounter([windows[2]], [1, 1, 1])

        # The first console's window closes: it takes no sibling, says so, and the others count on.
        windows[0].stop()
        wait_for(lambda: CLOSED in app.driver.page_text(), 10, what="console 1 saying its window is closed")
        self.encounter(windows[1:] + [by_hand], [1, 2, 2])

        # Its emulator started again with its save file and another frame rate: found again.
        windows[0] = GameWindow("Emerald (31.0 fps)", save=SAVES[0])
        self.stops.append(windows[0].stop)
        windows[0].overworld()
        wait_for(lambda: "Console 1: watching" in app.driver.page_text(), 10, what="console 1 watching again")
        time.sleep(2.5)
        self.encounter([windows[0], by_hand], [2, 2, 2])
        # The console keeps the instance it follows now.
        wait_for(lambda: self.saved_instances()[0] == windows[0].proc.pid, 15, what="the new instance saved")
        app.stop()

        # Every emulator restarted while the app was away, in the reverse order: the X server hands
        # their window ids out again, each to another instance.
        ids = {window.xid for window in windows}
        titles = [window.title for window in windows]  # started as before: the same command lines
        for window in windows:
            window.stop()
        windows = [None, None, None]
        for n in (2, 1, 0):
            windows[n] = GameWindow(titles[n], save=SAVES[n])
            self.stops.append(windows[n].stop)
            windows[n].overworld()
        self.assertTrue(ids & {window.xid for window in windows}, "no window id handed out again")
        app = self.start()
        wait_for(lambda: "Console 1: watching" in app.driver.page_text(), 10, what="console 1 watching")
        time.sleep(2.5)
        self.encounter([windows[0], by_hand], [3, 2, 2])
        self.encounter([windows[1]], [3, 3, 2])
        self.encounter([windows[2], by_hand], [3, 3, 3])
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
