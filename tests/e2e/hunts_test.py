"""Hunts and counting end to end: the real app against a real velmora-site, driven by deep links,
the tray menu and global hotkeys pressed with xdotool, with the results read from the site's
database.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v hunts_test
"""
import json
import os
import signal
import unittest

from dbus_tools import Tray
from app_files import PENDING, SESSION, keyring_get, keyring_set, press, settings_file
from harness import ARTIFACTS, App, run_app_once, wait_for
from site_case import SiteCase

HUNT_NAME = "Pikachu"  # the name of form 25 in the site's catalogue


def switch_hunt_names(tray):
    _, items = tray.layout()
    switch = next((i for i in items if i["label"] == "Switch hunt"), None)
    return [c["label"] for c in switch["children"]] if switch else []


class HuntsEndToEnd(SiteCase):
    users = 0

    def setUp(self):
        super().setUp()
        self.apps = []
        HuntsEndToEnd.users += 1
        self.email = f"e2e-hunter{HuntsEndToEnd.users}@example.com"

    def tearDown(self):
        for app in self.apps:
            app.stop()
        if not self.site.proc:
            self.site.start()
        super().tearDown()

    def launch(self, *args):
        app = App(args=args)
        self.apps.append(app)
        return app.start()

    def wait_signed_in(self):
        """The session the app keeps in the keyring, once it holds this test's user."""
        def stored():
            text = keyring_get(SESSION)
            session = json.loads(text) if text else None
            return session if session and session["user"]["email"] == self.email else None
        return wait_for(stored, 20, what="the session in the keyring")

    def counting_app(self):
        """A signed-in app with one hunt of the user's current: (app, tray, hunt id)."""
        session = self.site.sign_in(self.email)
        keyring_set(SESSION, json.dumps(session))
        hunt = self.site.create_hunt(session["token"])
        app = self.launch()
        tray = Tray(app.proc.pid)
        # The hunt list is polled every 2 s while the window has focus and every 10 s otherwise.
        wait_for(lambda: HUNT_NAME in switch_hunt_names(tray), 25, what="the hunt in the tray menu")
        tray.click(HUNT_NAME)
        wait_for(lambda: tray.label() == "0", 10, what="the count as the tray title")
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"), 10,
                 what="the count-up hotkey")
        return app, tray, hunt

    def assert_nowhere_on_disk(self, secret):
        needle = secret.encode()
        roots = [os.environ["HOME"], ARTIFACTS]
        for root in roots:
            for folder, _, files in os.walk(root):
                for name in files:
                    path = os.path.join(folder, name)
                    try:
                        with open(path, "rb") as f:
                            self.assertNotIn(needle, f.read(), f"the session token is in {path}")
                    except OSError:
                        pass

    def test_an_emailed_link_signs_in_the_running_app_and_the_session_lives_only_in_the_keyring(self):
        self.launch()
        verifier, mail = self.site.ask_for_sign_in_mail(self.email)
        # As the sign-in screen leaves it after asking for the e-mail.
        keyring_set(PENDING, json.dumps({"email": self.email, "verifier": verifier}))
        self.assertTrue(mail["link"].startswith("velmora://auth/callback?code="))
        self.assertEqual(run_app_once([mail["link"]]), 0)
        session = self.wait_signed_in()
        wait_for(lambda: keyring_get(PENDING) is None, 5, what="the pending sign-in forgotten")
        self.assertNotIn(session["token"], json.dumps(settings_file()))
        self.assert_nowhere_on_disk(session["token"])

    def test_an_emailed_link_starts_the_app_and_signs_in(self):
        verifier, mail = self.site.ask_for_sign_in_mail(self.email)
        keyring_set(PENDING, json.dumps({"email": self.email, "verifier": verifier}))
        app = self.launch(mail["link"])
        self.assertEqual(app.call("plugin:deep-link|get_current")["value"], [mail["link"]])
        session = self.wait_signed_in()
        self.assert_nowhere_on_disk(session["token"])

    def test_a_hotkey_and_the_tray_count_reach_the_site_and_the_title_follows(self):
        app, tray, hunt = self.counting_app()
        press("alt+equal")
        wait_for(lambda: tray.label() == "1", 5, what="the title after the hotkey")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 1, 5, what="the hotkey's count in the database")
        tray.click("Count up")
        wait_for(lambda: tray.label() == "2", 5, what="the title after the tray's count")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 2, 5, what="the tray's count in the database")
        press("alt+minus")
        wait_for(lambda: self.site.hunt(hunt)["count"] == 1, 5, what="the count down in the database")
        self.assertEqual(tray.label(), "1")
        self.assertTrue(app.running())

    def test_counts_made_while_the_site_is_down_survive_kill_9_and_arrive_after_the_next_start(self):
        app, tray, hunt = self.counting_app()
        self.site.stop()
        for _ in range(3):
            press("alt+equal")
        wait_for(lambda: tray.label() == "3", 5, what="the counts shown at once")
        user = json.loads(keyring_get(SESSION))["user"]["id"]
        wait_for(lambda: settings_file().get(f"queue:{user}", {}).get(hunt, {}).get("count") == 3, 10,
                 what="the queued counts in the settings file")
        os.kill(app.proc.pid, signal.SIGKILL)
        app.proc.wait(5)
        self.assertEqual(self.site.hunt(hunt)["count"], 0)
        self.site.start()
        self.launch()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 3, 20, what="the queued counts in the database")

    def test_the_trays_quit_delivers_the_queue_and_exits_0(self):
        app, tray, hunt = self.counting_app()
        press("alt+equal")
        press("alt+equal")
        tray.click("Quit Velmora")
        self.assertEqual(app.wait_exit(15), 0)
        self.assertEqual(self.site.hunt(hunt)["count"], 2)


if __name__ == "__main__":
    unittest.main()
