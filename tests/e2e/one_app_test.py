"""One app per data folder, end to end with the real app and the real site: while the app is stopped
(a hang, a debugger, a frozen desktop) launches neither hand over nor start a second app on its
folder; each tells the user that Velmora isn't answering, and every press is counted once.

Run inside the headless session, in a private network namespace:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v one_app_test
"""
import json
import os
import signal
import subprocess
import time

from app_files import SESSION, keyring_set, press
from dbus_tools import Tray
from harness import APP, App, wait_for
from shiny_alert_test import notification_ids, notifications
from site_case import SiteCase

NOT_ANSWERING = "Velmora is running but isn't answering, so it wasn't started a second time."


def velmora_processes():
    """The pids of every running velmora (the launcher and the app are one process)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == os.path.realpath(APP):
                found.append(int(entry))
        except OSError:
            continue
    return found


class AStoppedApp(SiteCase):
    def setUp(self):
        super().setUp()
        session = self.site.sign_in("e2e-stopped@example.com")
        keyring_set(SESSION, json.dumps(session))
        self.hunt = self.site.create_hunt(session["token"])
        folder = os.path.join(os.environ["XDG_DATA_HOME"], "app.velmora.Velmora")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "velmora.json"), "w") as f:
            json.dump({"settings": {"currentHuntId": self.hunt}}, f)

    def test_launches_during_a_30_s_stop_start_no_second_app_and_every_press_counts_once(self):
        app = App()
        self.stops.append(app.stop)
        app.start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 60, what="the hunt's count in the tray title")
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                 20, what="the count-up hotkey")
        for _ in range(3):
            press("alt+equal")
        wait_for(lambda: tray.label() == "3", 10, what="the presses shown")
        earlier = notification_ids()

        os.kill(app.proc.pid, signal.SIGSTOP)
        self.stops.append(lambda: os.kill(app.proc.pid, signal.SIGCONT))
        stopped = time.monotonic()
        env = dict(os.environ)
        env.pop("WEBKIT_INSPECTOR_SERVER", None)
        launches = []
        for _ in range(5):
            launches.append(subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                             text=True))
            time.sleep(1)
        self.stops.append(lambda: [p.kill() for p in launches if p.poll() is None])
        # Each gives up once the hand-over has waited its bound, well within the stop.
        for launch in launches:
            self.assertEqual(launch.wait(90), 1)
            told = launch.stderr.read()
            self.assertIn(NOT_ANSWERING, told)
            self.assertIn(f'kill -9 {app.proc.pid}', told)
        self.assertLess(time.monotonic() - stopped, 30, "the launches ended while the app was stopped")
        self.assertEqual(velmora_processes(), [app.proc.pid])
        time.sleep(max(0.0, 30 - (time.monotonic() - stopped)))
        os.kill(app.proc.pid, signal.SIGCONT)
        # The daemon stacks the same words into one notification.
        shown = [body for summary, body in notifications(earlier) if summary == "Velmora isn't answering"]
        self.assertTrue(shown)
        self.assertIn(NOT_ANSWERING, shown[0])

        for _ in range(2):
            press("alt+equal")
        wait_for(lambda: tray.label() == "5", 10, what="the presses after the stop shown")
        wait_for(lambda: self.site.hunt(self.hunt)["count"] == 5, 30, what="every press at the site")
        time.sleep(3)  # a second app would deliver its own copy of the queue by now
        self.assertEqual(self.site.hunt(self.hunt)["count"], 5)
        self.assertEqual(velmora_processes(), [app.proc.pid])
        self.assertTrue(app.running())


if __name__ == "__main__":
    import unittest

    unittest.main()
