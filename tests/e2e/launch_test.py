"""A launch that meets another holder of the app's name on the bus: an app that quits, one that is
ending and no longer answers as the app, one that never answers at all, and a launch at the same
moment. Such a launch never fails: it hands over to an app that takes it, or starts once the name is
free, or (past its bound) starts on its own.

Run inside the headless session, in a private network namespace:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v launch_test
"""
import os
import signal
import subprocess
import tempfile
import threading
import unittest

from app_files import APP_ID
from dbus_tools import BusPeer, session_bus
from gi.repository import Gio, GLib  # after dbus_tools, which picks the Gio version
from harness import APP, App, wait_for

# Keeps `quit-requested` from the page's own listeners, so the app quits only at its fallback.
DROP_QUIT_JS = """
const deliver = window.__VELMORA_EVENT__;
window.__VELMORA_EVENT__ = (e, p) => { if (e !== 'quit-requested') deliver(e, p); };
"""

NOT_ANSWERED = "Velmora is running but didn't answer within 20 seconds, so this launch starts on its own"
STILL_ENDING = "Velmora is still ending after 45 seconds, so this launch starts on its own"


def name_owner_pid():
    """The process that holds the app's name on the session bus, or None."""
    try:
        reply = session_bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (APP_ID,)),
                                        GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


def log_of(app):
    with open(app.log_path, errors="replace") as f:
        return f.read()


def start_in_background(app):
    """Starts `app` on a thread of its own (its launch may wait for another app first); the thread
    and the error it ended with, if any."""
    failure = []

    def run():
        try:
            app.start()
        except BaseException as e:  # noqa: B036 - handed to the test
            failure.append(e)

    thread = threading.Thread(target=run)
    thread.start()
    return thread, failure


class LaunchMeetsAnEndingAppTest(unittest.TestCase):
    def test_a_launch_while_the_app_quits_starts_in_its_place_once_it_has_gone(self):
        first = App().start()
        self.addCleanup(first.stop)
        first.driver.execute(DROP_QUIT_JS)
        first.record("quit-requested")
        first.proc.send_signal(signal.SIGTERM)
        wait_for(lambda: first.seen("quit-requested"), 10, what="the app quitting")

        second = App(start_timeout=120)
        self.addCleanup(second.stop)
        second.start()
        # The quitting app turned the launch down rather than take it and then end.
        self.assertEqual(first.wait_exit(5), 0)
        self.assertTrue(second.running())
        self.assertEqual(name_owner_pid(), second.proc.pid)
        self.assertEqual(second.call("plugin:window|is_visible")["value"], True)
        self.assertNotIn("Failed to register", log_of(second))

    def test_a_launch_that_meets_an_app_whose_objects_are_gone_starts_once_the_name_is_free(self):
        ending = BusPeer("app-ending")
        self.addCleanup(ending.stop)
        launch = App(start_timeout=120)
        self.addCleanup(launch.stop)
        thread, failure = start_in_background(launch)
        ending.heard("asked", 60)
        self.assertIsNone(launch.proc.poll(), "the launch must wait, not fail")
        ending.stop()
        thread.join(180)
        self.assertEqual(failure, [])
        self.assertEqual(name_owner_pid(), launch.proc.pid)
        self.assertNotIn("Failed to register", log_of(launch))

    def test_two_launches_at_the_same_moment_make_one_app(self):
        env = dict(os.environ)
        env.pop("WEBKIT_INSPECTOR_SERVER", None)
        logs = [tempfile.TemporaryFile() for _ in range(2)]
        for log in logs:
            self.addCleanup(log.close)
        launches = [subprocess.Popen([APP, "--test-hooks"], env=env, stdout=log, stderr=subprocess.STDOUT)
                    for log in logs]

        def stop_all():
            for p in launches:
                if p.poll() is None:
                    p.terminate()
                    p.wait(15)
        self.addCleanup(stop_all)
        ended = wait_for(lambda: [p for p in launches if p.poll() is not None], 120, what="one launch handing over")
        self.assertEqual(len(ended), 1)
        log = logs[launches.index(ended[0])]
        log.seek(0)
        self.assertEqual(ended[0].returncode, 0, log.read())
        [running] = [p for p in launches if p.poll() is None]
        wait_for(lambda: name_owner_pid() == running.pid, 60, what="the other holding the name")


class LaunchMeetsAnAppThatNeverGoesTest(unittest.TestCase):
    """Past its bounds, a launch runs as an app of its own that takes no later launches."""

    def test_a_launch_starts_on_its_own_when_the_app_never_answers_or_never_ends(self):
        cases = [("stopped", "app", NOT_ANSWERED), ("never ending", "app-ending", STILL_ENDING)]
        for name, role, said in cases:
            with self.subTest(name):
                peer = BusPeer(role)
                if name == "stopped":
                    os.kill(peer.proc.pid, signal.SIGSTOP)
                try:
                    with App(start_timeout=150) as app:
                        self.assertEqual(app.call("plugin:app|version")["value"], "0.3.1")
                        self.assertIn(said, log_of(app))
                        self.assertEqual(name_owner_pid(), peer.proc.pid, "the name stays with the app it was")
                finally:
                    os.kill(peer.proc.pid, signal.SIGCONT)
                    peer.stop()


if __name__ == "__main__":
    unittest.main()
