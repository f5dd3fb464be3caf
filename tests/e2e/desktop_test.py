"""The Linux desktop end to end: Super and held keys on the counting screen, a Super hotkey, the
quit signals of a logout, double clicks on a title bar and the sign-in screen's e-mail field. The
real app against a real velmora-site, keys and clicks sent with xdotool, the window's geometry read
from X and the results from the site's database.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v desktop_test
"""
import json
import os
import re
import signal
import subprocess
import time
import unittest

from app_files import APP_ID, SESSION, keyring_clear, keyring_set, press, settings_file
from harness import App, wait_for
from site_case import SiteCase, button, labelled

# Counts every key-down of a key the page sees, so a test can hold a key until it has repeated.
KEYDOWNS_JS = """
window.__keydowns = {};
window.addEventListener('keydown', (e) => {
  window.__keydowns[e.code] = (window.__keydowns[e.code] || 0) + 1;
}, true);
"""

# Keeps `quit-requested` from the page, which then never quits by itself.
DROP_QUIT_JS = """
const deliver = window.__VELMORA_EVENT__;
window.__VELMORA_EVENT__ = (e, p) => { if (e !== 'quit-requested') deliver(e, p); };
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def window_of(app):
    """The X window of the app's main window."""
    return wait_for(app.visible_windows, 10, what="the app's window")[0]


def geometry(window):
    """(x, y, width, height) of a window as the X server has it, frame excluded."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, check=True).stdout
    field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def forget_hotkeys():
    """Takes the hotkeys out of the settings file, so the next app uses the default ones."""
    path = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID, "velmora.json")
    stored = settings_file()
    stored.get("settings", {}).pop("hotkeys", None)
    with open(path + ".tmp", "w") as f:
        json.dump(stored, f)
    os.replace(path + ".tmp", path)


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1))


class CountingScreenEndToEnd(SiteCase):
    """A signed-in app on the counting screen of one hunt."""

    users = 0

    def setUp(self):
        super().setUp()
        CountingScreenEndToEnd.users += 1
        email = f"e2e-desktop{CountingScreenEndToEnd.users}@example.com"
        session = self.site.sign_in(email)
        keyring_set(SESSION, json.dumps(session))
        self.stops.append(lambda: keyring_clear(SESSION))
        self.hunt = self.site.create_hunt(session["token"])
        self.start_app()
        self.ui.click(self.ui.find("//button[contains(@class, 'hunt-row')][contains(., 'Pikachu')]", 25))
        wait_for(lambda: self.count_label() == "Count 1. 0 so far.", 10, what="the counting screen")
        # Keys go to the focused window.
        xdotool("windowactivate", "--sync", window_of(self.app))

    def count_label(self):
        return self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")

    def wait_count(self, shown, what):
        wait_for(lambda: self.count_label() == f"Count 1. {shown} so far.", 10, what=what)

    def test_keys_with_super_or_ctrl_and_the_repeats_of_a_held_key_do_not_count(self):
        self.ui.execute(KEYDOWNS_JS)
        for keys in ("super+space", "super+Up", "ctrl+space"):
            press(keys)
        # Keys arrive in order: once plain Space shows, the three before it have been handled.
        press("space")
        self.wait_count(1, "the count after plain Space")
        # They did reach the page, Super included.
        seen = self.ui.execute("return window.__keydowns")
        self.assertEqual((seen.get("Space"), seen.get("ArrowUp")), (3, 1), seen)
        self.assertEqual(sum(n for code, n in seen.items() if code.startswith(("Meta", "OS"))), 2, seen)

        # A thumb resting on Space: held until the key has repeated many times, it counts once.
        before = self.ui.execute("return window.__keydowns.Space || 0")
        xdotool("keydown", "space")
        try:
            wait_for(lambda: self.ui.execute("return window.__keydowns.Space || 0") >= before + 15, 15,
                     what="the held Space repeating")
        finally:
            xdotool("keyup", "space")
        press("Up")
        self.wait_count(3, "the count after the held Space and Up")
        wait_for(lambda: self.site.hunt(self.hunt)["count"] == 3, 10, what="the counts in the database")

    def test_a_super_hotkey_is_captured_labelled_and_counts(self):
        # Last, once the app has ended: the next tests' apps start with the default hotkeys.
        self.stops.insert(0, forget_hotkeys)
        self.ui.click(self.ui.find(button("Settings")))
        key_button = "//*[@role='group'][@aria-label='Count up']//button"
        self.ui.click(self.ui.find(key_button))
        label = lambda: self.ui.execute("return arguments[0].textContent", {self.ui.ELEMENT_KEY: self.ui.find(key_button)})
        wait_for(lambda: label() == "Press keys…", 5, what="the capture")
        press("super+k")
        wait_for(lambda: label() == "Super+K", 5, what="the captured Super key")
        wait_for(lambda: self.app.call("plugin:global-shortcut|is_registered", {"shortcut": "Super+KeyK"})["value"],
                 10, what="the Super hotkey registered")
        press("super+k")
        wait_for(lambda: self.site.hunt(self.hunt)["count"] == 1, 10, what="the Super hotkey's count in the database")

    def test_sigterm_with_the_timer_running_saves_its_seconds_and_exits_0(self):
        self.ui.click(self.ui.find(button("Start")))
        self.ui.find(button("Pause"))

        def shown_seconds():
            text = self.ui.execute("return document.querySelector('.counter-time-value')?.textContent")
            match = re.search(r"(\d+):(\d\d)$", (text or "").strip())
            return int(match.group(1)) * 60 + int(match.group(2)) if match else 0
        shown = wait_for(lambda: shown_seconds() >= 3 and shown_seconds(), 20, what="three seconds on the timer")
        self.app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait_exit(30), 0)
        # Nothing had reached the site before: the timer hands its seconds over every 60 s.
        self.assertGreaterEqual(self.site.hunt(self.hunt)["time_spent"], shown)


class QuitSignalsEndToEnd(unittest.TestCase):
    def test_sigint_and_sighup_quit_through_the_page_with_code_0(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name), App() as app:
                app.record("quit-requested")
                app.proc.send_signal(sig)
                self.assertEqual(app.wait_exit(30), 0)

    def test_a_signal_to_the_whole_process_group_ends_the_app_with_its_page(self):
        # As Ctrl+C in a terminal or the end of a session: WebKit's own processes get it too, so the
        # page cannot answer; the app ends then, without waiting for the fallback.
        with App(own_process_group=True) as app:
            app.record("quit-requested")
            first = time.monotonic()
            os.killpg(app.proc.pid, signal.SIGTERM)
            self.assertEqual(app.wait_exit(9), 0)
            self.assertLess(time.monotonic() - first, 10, "ended by the quit fallback")

    def test_a_second_signal_while_quitting_ends_the_app_at_once(self):
        with App() as app:
            app.driver.execute(DROP_QUIT_JS)
            app.record("quit-requested")
            first = time.monotonic()
            app.proc.send_signal(signal.SIGTERM)
            wait_for(lambda: app.seen("quit-requested"), 10, what="quit-requested")
            self.assertTrue(app.running(), "the first signal only asks the page")
            app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait_exit(9), 0)
            self.assertLess(time.monotonic() - first, 10, "ended by the quit fallback, not by the second signal")


class TitleBarEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App().start()
        cls.window = window_of(cls.app)
        # The sign-in screen's title bar.
        cls.app.driver.find("//header[@data-drag-region]")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_a_double_click_maximises_and_another_restores(self):
        x, y, width, height = geometry(self.window)
        self.assertEqual((width, height), (380, 560))
        screen = screen_size()
        # In the bar, clear of the window buttons in its first 76 pixels.
        xdotool("mousemove", "--window", self.window, "200", "20", "click", "--repeat", "2", "--delay", "120", "1")
        wait_for(lambda: geometry(self.window)[2] >= screen[0] - 10 and geometry(self.window)[3] >= screen[1] - 60,
                 10, what="the window maximised")
        self.assertTrue(self.app.call("plugin:window|is_maximized")["value"])
        xdotool("mousemove", "--window", self.window, "200", "20", "click", "--repeat", "2", "--delay", "120", "1")
        wait_for(lambda: geometry(self.window)[2:] == (380, 560), 10, what="the window restored")
        self.assertFalse(self.app.call("plugin:window|is_maximized")["value"])

    def test_pressing_and_moving_on_the_bar_drags_the_window(self):
        x, y, _, _ = geometry(self.window)
        xdotool("mousemove", "--window", self.window, "200", "20", "mousedown", "1")
        try:
            # A hand goes on moving while the window manager takes the move over.
            steps = iter(range(1, 1000))

            def moved():
                step = next(steps) % 10 + 1
                xdotool("mousemove", "--sync", str(x + 200 + 10 * step), str(y + 20 + 6 * step))
                return geometry(self.window)[:2] != (x, y)
            wait_for(moved, 15, what="the window following the pointer")
            xdotool("mousemove", "--sync", str(x + 300), str(y + 80))
            wait_for(lambda: geometry(self.window)[:2] == (x + 100, y + 60), 10, what="the window where it was dragged")
        finally:
            xdotool("mouseup", "1")
        self.assertFalse(self.app.call("plugin:window|is_maximized")["value"])


class SignInEmailEndToEnd(SiteCase):
    def setUp(self):
        super().setUp()
        self.start_app()

    def message(self):
        return self.ui.execute("const m = document.querySelector('[role=alert]'); return m && m.textContent")

    def test_the_screens_own_rules_check_the_address(self):
        self.ui.click(self.ui.find(button("Use an email code instead")))
        field = self.ui.find(labelled("Email address"))
        self.ui.type_text(field, "not an email")
        self.ui.click(self.ui.find(button("Email me a code")))
        wait_for(lambda: self.message() == "Check the email address.", 10, what="the screen's own message")

        self.ui.clear(field)
        self.ui.type_text(field, "josé@example.com")
        self.ui.click(self.ui.find(button("Email me a code")))
        wait_for(lambda: "Enter the code we sent to josé@example.com" in self.ui.page_text(), 15,
                 what="the code step for the address")
        self.assertEqual(len(self.site.outbox("josé@example.com")), 1)


if __name__ == "__main__":
    unittest.main()
