"""No press the app takes is lost, with the real app and the real site: a start while the site is
down, a disk that fills up (a small private tmpfs as the data folder), a damaged settings file,
and the page's web process killed; also a link handed over while the app starts.

Run inside the headless session, in a private network namespace:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v counts_kept_test
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from app_files import APP_ID, SESSION, keyring_set, press
from dbus_tools import Tray, session_bus
from gi.repository import Gio, GLib  # after dbus_tools, which picks the Gio version
from harness import App, run_app_once, wait_for, web_process_of, x_server_of_its_own
from site_case import SiteCase

HOTKEY_UP = "alt+equal"


def hunt_names(tray):
    switch = next((i for i in tray.layout()[1] if i["label"] == "Switch hunt"), None)
    return [c["label"] for c in switch["children"]] if switch else []


def read_json(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return {}


class DataFolder:
    """Where one test's app keeps its settings file: the session's own folder, or a small tmpfs of
    a private mount namespace that the app is started in and the test reaches through /proc."""

    def __init__(self, size=None):
        self.helper = None
        self.env = {}
        self.prefix = []
        if size is None:
            self.view = os.environ["XDG_DATA_HOME"]
            return
        self.folder = tempfile.mkdtemp(prefix="velmora-e2e-data-")
        self.helper = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             f'mount -t tmpfs -o size={size},mode=0700 tmpfs "$0" && echo ready && exec sleep 3600', self.folder],
            stdout=subprocess.PIPE, text=True)
        assert self.helper.stdout.readline().strip() == "ready", "no private tmpfs"
        self.env = {"XDG_DATA_HOME": self.folder}
        self.prefix = ["nsenter", "-t", str(self.helper.pid), "-m", "--"]
        self.view = f"/proc/{self.helper.pid}/root{self.folder}"

    def path(self, name="velmora.json"):
        return os.path.join(self.view, APP_ID, name)

    def settings(self):
        return read_json(self.path())

    def fill(self):
        """Takes every free byte of the tmpfs."""
        with open(os.path.join(self.view, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass

    def free(self):
        os.unlink(os.path.join(self.view, "filler"))

    def remove(self):
        if self.helper:
            self.helper.kill()
            self.helper.wait()
            shutil.rmtree(self.folder, ignore_errors=True)


class CountsKeptCase(SiteCase):
    """Starting the app over a data folder of the test's choosing, and reading what it keeps there."""

    def setUp(self):
        super().setUp()
        self.stops.append(lambda: self.site.request("POST", "/dev/faults", {"mode": "none"}) if self.site.proc else None)

    def signed_in_with_a_hunt(self, email):
        session = self.site.sign_in(email)
        keyring_set(SESSION, json.dumps(session))
        return session["user"]["id"], self.site.create_hunt(session["token"])

    def launch(self, data, shown=None):
        """Starts the app over the data folder; with `shown`, waits until the current hunt's count
        shows in the tray title and the count-up hotkey is taken."""
        app = App(env=data.env, prefix=data.prefix)
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        if shown is not None:
            wait_for(lambda: tray.label() == str(shown), 60, what=f"the count {shown} in the tray title")
            wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                     20, what="the count-up hotkey")
        return app, tray

    def first_start(self, data, user, hunt):
        """A first start: the hunt becomes the current one and this computer keeps the hunt list."""
        app, tray = self.launch(data)
        wait_for(lambda: "Pikachu" in hunt_names(tray), 30, what="the hunt in the tray menu")
        tray.click("Pikachu")
        wait_for(lambda: tray.label() == "0", 10, what="the hunt as the current one")
        wait_for(lambda: data.settings().get("settings", {}).get("currentHuntId") == hunt
                 and data.settings().get(f"hunts:{user}", {}).get("hunts"), 10,
                 what="the current hunt and the hunt list in the settings file")
        app.stop()

    def pending(self, data, user, hunt):
        return data.settings().get(f"queue:{user}", {}).get(hunt, {})

    def page_says(self, app, text, timeout=20):
        wait_for(lambda: text in app.driver.page_text(), timeout, what=f"the page saying {text!r}")


class CountsKept(CountsKeptCase):
    def test_an_offline_start_counts_every_hotkey_press_and_delivers_them_once_the_site_is_back(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-offline@example.com")
        self.first_start(data, user, hunt)

        self.site.stop()
        app, tray = self.launch(data, shown=0)
        for _ in range(10):
            press(HOTKEY_UP)
        wait_for(lambda: tray.label() == "10", 10, what="the presses shown")
        wait_for(lambda: self.pending(data, user, hunt).get("count") == 10, 10, what="the presses kept on disk")
        self.page_says(app, "Offline · counts are kept on this computer", 40)

        self.site.start()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 10, 60, what="the presses at the site")
        wait_for(lambda: not self.pending(data, user, hunt), 10, what="the queue emptied")
        self.assertEqual(tray.label(), "10")

    def test_a_full_disk_neither_loses_nor_doubles_a_count_and_says_so_while_full(self):
        data = DataFolder("4m")
        self.stops.append(data.remove)
        user, hunt = self.signed_in_with_a_hunt("e2e-full-disk@example.com")
        self.first_start(data, user, hunt)
        app, tray = self.launch(data, shown=0)

        # Two presses kept on disk while the site is down; then the disk fills.
        self.site.request("POST", "/dev/faults", {"mode": "503", "actions": ["bump-hunt"]})
        for _ in range(2):
            press(HOTKEY_UP)
        wait_for(lambda: self.pending(data, user, hunt).get("count") == 2, 10, what="two presses on disk")
        data.fill()
        # Presses made now are sent (no copy on disk can send them again), and the app says so.
        for _ in range(5):
            press(HOTKEY_UP)
        wait_for(lambda: tray.label() == "7", 10, what="the presses shown")
        self.page_says(app, "are sent to your account but not kept on this computer")
        self.site.request("POST", "/dev/faults", {"mode": "none"})
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 30, what="the presses made while full, at the site")
        # Quit from the tray: what the file holds stays there for the next start.
        tray.click("Quit Velmora")
        app.wait_exit(20)
        self.assertEqual(self.site.hunt(hunt)["count"], 5)
        data.free()

        app, tray = self.launch(data, shown=7)
        wait_for(lambda: not self.pending(data, user, hunt), 30, what="the queue emptied")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 7, 30, what="the kept presses at the site")
        time.sleep(2)
        self.assertEqual(self.site.hunt(hunt)["count"], 7)
        self.assertEqual(tray.label(), "7")

    def test_a_damaged_settings_file_is_put_aside_and_its_queue_and_current_hunt_are_kept(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-damaged@example.com")
        self.first_start(data, user, hunt)

        # Five counts queued, then the file cut off in the middle of its hunt list.
        values = data.settings()
        hunts = values.pop(f"hunts:{user}")
        values[f"queue:{user}"] = {hunt: {"count": 5, "seconds": 0}}
        values[f"hunts:{user}"] = hunts
        text = json.dumps(values)
        with open(data.path(), "w") as f:
            f.write(text[:-40])

        app, tray = self.launch(data)
        self.page_says(app, "so it was put aside as velmora.json.bad-")
        self.page_says(app, "What could still be read from it was kept.")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 30, what="the queued counts at the site")
        wait_for(lambda: tray.label() == "5", 10, what="the current hunt with its count")
        self.assertTrue(glob.glob(data.path("velmora.json.bad-*")))

    def test_presses_right_after_the_page_process_is_killed_all_arrive(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-page-crash@example.com")
        self.first_start(data, user, hunt)
        app, tray = self.launch(data, shown=0)
        page = web_process_of(app.proc.pid)
        self.assertIsNotNone(page, "no page process")

        os.kill(page, signal.SIGKILL)
        for _ in range(3):
            press(HOTKEY_UP)
        tray.click("Count up")
        tray.click("Count up")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 60, what="every press at the site")
        wait_for(lambda: tray.label() == "5", 10, what="the count shown again")
        self.assertNotEqual(web_process_of(app.proc.pid), page, "a new page process")


    def test_hotkey_presses_20_ms_before_the_page_process_is_killed_are_each_counted_once(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-press-kill@example.com")
        self.first_start(data, user, hunt)
        app, tray = self.launch(data, shown=0)
        for round_ in range(1, 6):
            page = web_process_of(app.proc.pid)
            self.assertIsNotNone(page, "no page process")
            press(HOTKEY_UP)
            time.sleep(0.02)
            os.kill(page, signal.SIGKILL)
            wait_for(lambda: (web_process_of(app.proc.pid) or page) != page, 30, what="a new page process")
            wait_for(lambda: tray.label() == str(round_), 30, what=f"press {round_} shown")
            # The next round's press goes to the page that came back, once it has taken the hotkey
            # over. (WebKit ends the whole app when a web process it has just started ends before
            # it reported in, so the next kill waits for the page to be up.)
            app.attach_to_page_again()
            wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                     30, what="the count-up hotkey taken by the page that came back")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 5, 30, what="every press at the site")
        time.sleep(2)
        self.assertEqual(self.site.hunt(hunt)["count"], 5, "no press counted twice")

    def test_a_press_shown_in_the_tray_is_on_disk_when_the_app_is_killed_that_moment(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-shown-kill@example.com")
        self.first_start(data, user, hunt)
        self.site.request("POST", "/dev/faults", {"mode": "503", "actions": ["bump-hunt"]})
        for round_ in range(1, 4):
            app, tray = self.launch(data, shown=round_ - 1)
            press(HOTKEY_UP)
            wait_for(lambda: tray.label() == str(round_), 10, interval=0.002, what="the press shown")
            os.kill(app.proc.pid, signal.SIGKILL)
            app.proc.wait(10)
            app.stop()
            self.assertEqual(self.pending(data, user, hunt).get("count"), round_, "the press shown is on disk")

    def test_a_damaged_end_of_the_settings_file_keeps_the_queue(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-damaged-end@example.com")
        self.first_start(data, user, hunt)
        self.site.request("POST", "/dev/faults", {"mode": "503", "actions": ["bump-hunt"]})
        app, tray = self.launch(data, shown=0)
        for _ in range(4):
            press(HOTKEY_UP)
        wait_for(lambda: self.pending(data, user, hunt).get("count") == 4, 10, what="the presses on disk")
        app.stop()
        # The end of the file zeroed, as after a crash of the file system.
        with open(data.path(), "rb") as f:
            text = f.read()
        with open(data.path(), "wb") as f:
            f.write(text[: len(text) // 2] + b"\0" * (len(text) - len(text) // 2))
        self.site.request("POST", "/dev/faults", {"mode": "none"})
        app, tray = self.launch(data)
        wait_for(lambda: self.site.hunt(hunt)["count"] == 4, 30, what="the queued presses at the site")

    def test_the_timers_seconds_outlive_an_x_display_that_goes_away(self):
        data = DataFolder()
        user, hunt = self.signed_in_with_a_hunt("e2e-display-gone@example.com")
        self.first_start(data, user, hunt)
        server, display = x_server_of_its_own()
        self.stops.append(lambda: (server.kill(), server.wait()))
        app = App(env={"DISPLAY": display})
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 60, what="the current hunt")
        tray.click("Start timer")
        wait_for(lambda: any(i["label"] == "Pause timer" for i in tray.layout()[1]), 10, what="the timer running")
        time.sleep(5)
        server.kill()
        server.wait()
        self.assertIsNotNone(app.wait_exit(30), "the app ends with its display")

        # Queued by the page's quit, or left stored with the time the app ended, for the next start.
        self.launch(data, shown=0)
        wait_for(lambda: self.site.hunt(hunt)["time_spent"] >= 4, 30, what="the timed seconds at the site")
        self.assertLess(self.site.hunt(hunt)["time_spent"], 60)
        wait_for(lambda: data.settings().get(f"timer:{user}", "gone") is None, 10, what="the seconds taken")


class StartUpHandOverTest(SiteCase):
    def test_a_link_handed_to_a_second_launch_while_the_app_starts_reaches_the_page(self):
        def owned():
            reply = session_bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", GLib.Variant("(s)", (APP_ID,)), GLib.VariantType("(b)"),
                                            Gio.DBusCallFlags.NONE, 2000, None)
            return reply.unpack()[0]

        link = "velmora://auth/callback?code=0123456789abcdef"
        codes = []

        def hand_over():
            wait_for(owned, 60, interval=0.01, what="the app's name on the bus")
            codes.append(run_app_once([link]))

        second = threading.Thread(target=hand_over)
        second.start()
        app = self.start_app()
        second.join(60)
        self.assertEqual(codes, [0])
        # Nobody asked for that sign-in here, so finishing it fails: the page had the link.
        wait_for(lambda: "That sign-in link didn't work. Ask for a new one." in app.driver.page_text(), 30,
                 what="the link's answer on the sign-in screen")


if __name__ == "__main__":
    unittest.main()
