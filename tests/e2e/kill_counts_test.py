"""Every count exactly once: the real app is killed with SIGKILL at random moments after counts,
ten times, and started again; the site's count ends equal to the presses made. Every other round
the site holds the app's delivery, and the kill comes while it is held; the site lets it through
after the kill, so the step is both applied and still stored, and goes again at the next start.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v kill_counts_test
"""
import json
import os
import random
import signal
import time

from app_files import SESSION, keyring_set, press, settings_file
from dbus_tools import Tray
from harness import App, wait_for
from site_case import SiteCase


def hunt_names(tray):
    switch = next((i for i in tray.layout()[1] if i["label"] == "Switch hunt"), None)
    return [c["label"] for c in switch["children"]] if switch else []


class CountsSurviveKill9(SiteCase):
    def setUp(self):
        super().setUp()
        self.apps = []
        self.stops.append(self.stop_apps)

    def stop_apps(self):
        for app in self.apps:
            app.stop()
        self.site.request("POST", "/dev/faults", {"mode": "none"})

    def fault(self, mode):
        body = {"mode": mode, "actions": ["bump-hunt"]} if mode != "none" else {"mode": "none"}
        self.site.request("POST", "/dev/faults", body)

    def launch(self, shown):
        """Starts the app and waits until it shows `shown` as the current hunt's count and takes
        the count-up hotkey."""
        app = App().start()
        self.apps.append(app)
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == str(shown), 60, what=f"the count {shown} in the tray title")
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                 20, what="the count-up hotkey")
        return app, tray

    def pending(self, user, hunt):
        return settings_file().get(f"queue:{user}", {}).get(hunt, {}).get("count", 0)

    def test_ten_kill_9s_at_random_moments_after_counts_leave_the_sites_count_equal_to_the_presses(self):
        seed = int(os.environ.get("VELMORA_KILL_SEED", time.time()))
        print(f"\nkill moments from seed {seed}", flush=True)
        moment = random.Random(seed)
        session = self.site.sign_in("e2e-kill9@example.com")
        keyring_set(SESSION, json.dumps(session))
        user = session["user"]["id"]
        hunt = self.site.create_hunt(session["token"])

        # The first start: the hunt becomes the current one.
        app = App().start()
        self.apps.append(app)
        tray = Tray(app.proc.pid)
        wait_for(lambda: "Pikachu" in hunt_names(tray), 30, what="the hunt in the tray menu")
        tray.click("Pikachu")
        wait_for(lambda: tray.label() == "0", 10, what="the hunt as the current one")
        wait_for(lambda: settings_file().get("settings", {}).get("currentHuntId") == hunt, 10,
                 what="the current hunt in the settings file")
        app.stop()

        presses = 0
        for round_ in range(10):
            hold = round_ % 2 == 1
            app, tray = self.launch(presses)
            if hold:
                self.fault("hang")
            for _ in range(moment.randint(1, 3)):
                press("alt+equal")
                presses += 1
            wait_for(lambda: tray.label() == str(presses), 10, what="the presses shown")
            # Kept on disk (or delivered) before the random moment starts.
            wait_for(lambda: self.site.hunt(hunt)["count"] + self.pending(user, hunt) >= presses, 10,
                     what="the presses in the settings file")
            if hold:
                # The delivery is on its way, held by the site: the kill finds it there.
                wait_for(lambda: self.site.request("GET", "/dev/faults")["data"]["held"] == 1, 20,
                         what="the delivery held by the site")
            time.sleep(moment.uniform(0, 2))
            os.kill(app.proc.pid, signal.SIGKILL)
            app.proc.wait(10)
            if hold:
                self.fault("none")  # a delivery the site held is applied now, with nobody to answer
            app.stop()

        app, tray = self.launch(presses)
        wait_for(lambda: self.pending(user, hunt) == 0, 30, what="the queue delivered")
        self.assertEqual(self.site.hunt(hunt)["count"], presses)
        self.assertEqual(tray.label(), str(presses))


if __name__ == "__main__":
    import unittest

    unittest.main()
