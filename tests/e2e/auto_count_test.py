"""Auto counting end to end: the real app watches a real window of the headless desktop (a small
GTK game window that changes its picture when told, tests/e2e/picture_window.py) and counts each
encounter by itself; the counts reach a real velmora-site's database.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v auto_count_test
"""
import base64
import hashlib
import json
import os
import queue
import subprocess
import sys
import threading
import time
import unittest

from app_files import APP_ID, SESSION, keyring_set
from dbus_tools import Tray
from harness import App, stop_process, wait_for, web_process_of
from site_case import SiteCase

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_CLASS = "VelmoraTestGame"
OVERWORLD = "2f8f3a"  # grass
ENCOUNTER = "d83a2e"  # the Pokémon in the middle of the screen


def window_instance(pid):
    """What a console saves of the instance of a window of process `pid`, as the app's shell gives it:
    the process, its start on this boot's clock, a digest of its command line, and now as the moment
    the console last saw the window."""
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot = f.read().strip()
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[22 - 3])
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        arguments = f.read().split(b"\0")
    if arguments and arguments[-1] == b"":
        arguments.pop()
    digest = hashlib.sha256(b"".join(a + b"\0" for a in arguments)).hexdigest()
    return {"boot": boot, "pid": pid, "started": ticks * 1000 // os.sysconf("SC_CLK_TCK"), "command": digest,
            "seen": int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000)}


class GameWindow:
    """The picture window of a program of its own, running until stop(). `save` stands in its
    command line as an emulator's save file does."""

    def __init__(self, title, size="320x180", program=GAME_CLASS, save=None):
        self.title = title
        self.label = f"{program} — {title}"
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "picture_window.py"), "--title", title,
                                      "--program", program, "--size", size] + (["--save", save] if save else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._line(15)
        if not first.startswith("ready "):
            self.stop()
            raise AssertionError(f"the picture window did not start: {first!r}")
        self.xid = int(first.split()[1])
        self.commands = 0

    def instance(self):
        """What a console watching this window saves of its instance, as if it saw it now."""
        return window_instance(self.proc.pid)

    def _read(self):
        for line in iter(self.proc.stdout.readline, ""):
            self.lines.put(line.strip())
        self.lines.put("")

    def _line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return ""

    def show(self, command):
        """Shows a new picture and waits until it is drawn; gives the moment it was painted
        (time.monotonic())."""
        self.commands += 1
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self._line(5).split()
        if answer[:2] != ["drawn", str(self.commands)] or len(answer) != 3:
            raise AssertionError(f"the picture window answered {' '.join(answer)!r} to {command!r}")
        return float(answer[2])

    def overworld(self):
        self.show(f"paint {OVERWORLD}")

    def encounter(self):
        self.show(f"paint {OVERWORLD} {ENCOUNTER}")

    def retitle(self, every_ms):
        """From now on the window's title changes every `every_ms` milliseconds (0: no more)."""
        self.show(f"retitle {every_ms}")

    def stop(self):
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        stop_process(self.proc, 5)
        self.proc.stdout.close()


def region_reference(hex_colour):
    """A 48 × 27 region picture of one colour, as a watch keeps it."""
    rgb = bytes.fromhex(hex_colour)
    return base64.b64encode(rgb * (48 * 27)).decode()


WILD_PIDGEY = "Wild PIDGEY appeared!"
WILD_RULE = {"phrase": {"id": "frlg-wild", "kind": "wild", "template": "Wild {pokemon} appeared!"}, "autoTrack": False}


def encounter_box():
    """A box in the middle of the game window, matching the Pokémon of an encounter."""
    return {"id": "a1b2c3d4", "name": "Box 1", "box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.3},
            "reference": region_reference(ENCOUNTER), "enabled": True, "countsFor": None}


def screen_watch(game, regions, text):
    """A console's watch of the game window by its boxes, or by a text rule."""
    return {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "instance": game.instance(),
            "regions": regions,
            "shiny": None, "text": text, "threshold": 0.1, "cooldownMs": 3000, "paused": False}


def write_settings(values):
    """Writes the app's settings file before it starts (the app reads it once, at start)."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "velmora.json"), "w") as f:
        json.dump(values, f, ensure_ascii=False)


class AutoCountEndToEnd(SiteCase):
    users = 0

    def setUp(self):
        super().setUp()
        AutoCountEndToEnd.users += 1
        self.email = f"e2e-watcher{AutoCountEndToEnd.users}@example.com"

    def watching_app(self, game, watch, form_id=25):
        """A signed-in app whose one console watches the game window for the user's one hunt, with
        the watch set in the settings file before the app starts: (app, tray, hunt id)."""
        session = self.site.sign_in(self.email)
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt(session["token"], form_id)
        console = {"id": "c0ffee01", "name": "Switch", "huntId": hunt, "hotkey": None, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")
        targets = app.call("capture_targets")["value"]
        self.assertIn({"id": f"window:{game.xid}", "label": game.label}, targets)
        return app, tray, hunt

    def switch_auto(self, tray, on):
        tray.click("Turn auto counting on" if on else "Turn auto counting off")
        after = "Turn auto counting off" if on else "Turn auto counting on"
        wait_for(lambda: any(i["label"] == after for i in tray.layout()[1]), 5, what=f"auto counting switched {on}")

    def test_a_console_watching_a_window_counts_each_encounter_by_itself(self):
        game = GameWindow("Route 1")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, {
            "kind": "screen",
            "source": f"window:{game.xid}",
            "label": game.label,
            "instance": game.instance(),
            "regions": [{"id": "a1b2c3d4", "name": "Box 1", "box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.4},
                         "reference": region_reference(ENCOUNTER), "enabled": True, "countsFor": None}],
            "shiny": None,
            "text": None,
            "threshold": 0.1,
            "cooldownMs": 3000,
            "paused": False,
        })
        # An encounter already on screen when auto counting is switched on is not counted.
        game.encounter()
        self.switch_auto(tray, True)
        time.sleep(2.5)
        self.assertEqual(tray.label(), "0")

        for n in (1, 2):
            game.overworld()
            time.sleep(3)  # the box must look gone for 2 s, and the cooldown is 3 s
            game.encounter()
            wait_for(lambda: tray.label() == str(n), 5, what=f"encounter {n} counted")
            time.sleep(2)  # still the same encounter: no second count
            self.assertEqual(tray.label(), str(n))
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 2, 10, what="both counts in the database")

        # Switched off, it counts nothing more.
        self.switch_auto(tray, False)
        time.sleep(3)
        game.encounter()
        time.sleep(3)
        self.assertEqual(tray.label(), "2")
        self.assertEqual(self.site.hunt(hunt)["count"], 2)
        self.assertTrue(app.running())

    def test_a_killed_page_process_comes_back_with_auto_counting_on_and_counts_the_next_encounter(self):
        game = GameWindow("Route 9")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, screen_watch(game, [encounter_box()], None))
        game.overworld()
        self.switch_auto(tray, True)
        page = web_process_of(app.proc.pid)
        self.assertIsNotNone(page, "no page process")
        os.kill(page, 9)
        wait_for(lambda: (web_process_of(app.proc.pid) or page) != page, 30, what="a new page process")
        # The page comes back as it was: auto counting on, and it says why it was loaded again.
        app.attach_to_page_again()
        wait_for(lambda: "stopped unexpectedly and was loaded again" in app.driver.page_text(), 30,
                 what="the word that the page was loaded again")
        wait_for(lambda: any(i["label"] == "Turn auto counting off" for i in tray.layout()[1]), 10,
                 what="auto counting on again")
        time.sleep(3)  # the box must look gone for 2 s after the engine starts
        game.encounter()
        wait_for(lambda: tray.label() == "1", 10, what="the encounter after the page came back counted")
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 1, 10, what="the count in the database")

    def test_a_console_reading_the_screen_counts_each_time_the_phrase_appears(self):
        game = GameWindow("Route 2")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, {
            "kind": "screen",
            "source": f"window:{game.xid}",
            "label": game.label,
            "instance": game.instance(),
            "regions": [],
            "shiny": None,
            "text": {"phrase": {"id": "frlg-wild", "kind": "wild", "template": "Wild {pokemon} appeared!"},
                     "autoTrack": True},
            "threshold": 0.1,
            "cooldownMs": 3000,
            "paused": False,
        }, form_id=16)  # a Pidgey hunt
        game.show("text Wild PIDGEY appeared!")
        self.switch_auto(tray, True)
        time.sleep(3)
        self.assertEqual(tray.label(), "0")  # it was on screen before: not counted

        for n in (1, 2):
            game.overworld()
            time.sleep(3.5)
            game.show("text Wild PIDGEY appeared!")
            wait_for(lambda: tray.label() == str(n), 10, what=f"encounter {n} read and counted")
            time.sleep(2)
            self.assertEqual(tray.label(), str(n))
        game.overworld()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 2, 10, what="both counts in the database")
        self.assertTrue(app.running())

    def test_a_console_counts_every_encounter_of_a_window_whose_title_changes_all_the_time(self):
        """Emulators write their frame rate into the title every second: the watch follows the window."""
        game = GameWindow("Emerald")
        self.stops.append(game.stop)
        app, tray, hunt = self.watching_app(game, screen_watch(game, [encounter_box()], None))
        game.overworld()
        self.switch_auto(tray, True)
        time.sleep(2.5)
        for n in (1, 2, 3, 4):
            if n == 2:
                game.retitle(500)  # found with its saved title, then renamed twice a second
            game.encounter()
            wait_for(lambda: tray.label() == str(n), 5, what=f"encounter {n} counted")
            time.sleep(2)
            game.overworld()
            time.sleep(3)  # the box must look gone for 2 s, and the cooldown is 3 s
        wait_for(lambda: self.site.hunt(hunt)["count"] == 4, 10, what="every count in the database")
        self.assertNotIn(game.label, [t["label"] for t in app.call("capture_targets")["value"]])
        # The setup screen asks which listed window the watch takes: the same one, renamed.
        found = app.call("capture_target_of", {"id": f"window:{game.xid}", "label": game.label})
        self.assertEqual(found.get("value", {}).get("id"), f"window:{game.xid}", found)
        self.assertTrue(app.running())

    def test_eight_consoles_watching_one_window_each_count_every_encounter_once(self):
        """Consoles that watch one window share its frames: each still counts every encounter, once."""
        game = GameWindow("Route 4")
        self.stops.append(game.stop)
        session = self.site.sign_in(self.email)
        keyring_set(SESSION, json.dumps(session))
        hunts = [self.site.create_hunt(session["token"], 25) for _ in range(8)]
        consoles = [{"id": f"c0ffee0{n}", "name": f"Console {n}", "huntId": hunt, "hotkey": None,
                     "auto": screen_watch(game, [encounter_box()], None)} for n, hunt in enumerate(hunts, 1)]
        write_settings({"settings": {"currentHuntId": hunts[0]}, f"setup:{session['user']['id']}": consoles})
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() not in (None, ""), 25, what="the tray title")
        game.encounter()  # on screen before auto counting is on: not counted
        self.switch_auto(tray, True)
        time.sleep(2.5)

        seen = []
        counts = lambda: [self.site.hunt(hunt)["count"] for hunt in hunts]  # noqa: E731
        for n in (1, 2, 3):
            game.overworld()
            time.sleep(3.5)  # the box must look gone for 2 s, and the cooldown is 3 s
            game.encounter()
            wait_for(lambda: seen.append(counts()) or seen[-1] == [n] * 8, 20,
                     what=f"encounter {n} counted on every console (counts {seen[-1:]})")
        time.sleep(2)  # still the same encounter: no second count
        game.overworld()
        time.sleep(2)
        self.assertEqual(counts(), [3] * 8)
        self.assertTrue(app.running())

    def test_minutes_of_encounters_are_all_counted_by_a_box_and_by_the_text(self):
        """Hunters leave auto counting on for hours, so nothing may stop it after a while (the app's own
        JavaScript engine once froze the app about two minutes in, at its first full garbage collection)."""
        game = GameWindow("Route 3")
        self.stops.append(game.stop)
        session = self.site.sign_in(self.email)
        keyring_set(SESSION, json.dumps(session))
        boxes, text = (self.site.create_hunt(session["token"], form) for form in (25, 16))
        consoles = [
            {"id": "c0ffee01", "name": "Boxes", "huntId": boxes, "hotkey": None,
             "auto": screen_watch(game, [encounter_box()], None)},
            {"id": "c0ffee02", "name": "Text", "huntId": text, "hotkey": None,
             "auto": screen_watch(game, [], WILD_RULE)},
        ]
        write_settings({"settings": {"currentHuntId": boxes}, f"setup:{session['user']['id']}": consoles})
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() not in (None, ""), 25, what="the tray title")
        game.overworld()
        self.switch_auto(tray, True)
        time.sleep(3)

        counts = lambda: (self.site.hunt(boxes)["count"], self.site.hunt(text)["count"])  # noqa: E731
        encounters = 28  # about three minutes
        for n in range(1, encounters + 1):
            game.encounter()
            game.show(f"text {WILD_PIDGEY}")
            time.sleep(3)
            game.overworld()
            time.sleep(3.5)
        wait_for(lambda: counts() == (encounters, encounters), 10, what=f"{encounters} counts on both hunts")
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
