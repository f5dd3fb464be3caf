"""A locked keyring whose unlock prompt nobody answers: the keychain call answers within its bound
with a clear text, the window goes on drawing (the clock keeps ticking) meanwhile, and the sign-in
screen stops "Sending…" and shows the problem.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v keyring_test
"""
import subprocess
import unittest

from dbus_tools import session_bus
from gi.repository import Gio, GLib  # after dbus_tools, which picks the Gio version
from harness import App, wait_for
from site_case import SiteCase, button

LOGIN = "/org/freedesktop/secrets/collection/login"
PASSWORD = "velmora-test-keyring"  # tests/session-inner unlocks the keyring with it
NO_ANSWER = "The keyring didn't answer in time. If it asks for its password, unlock it, then try again."
BOUND_S = 30


def secrets_call(interface, method, params, reply=None):
    return session_bus().call_sync("org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method, params,
                                   GLib.VariantType.new(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000,
                                   None)


def lock_login_keyring():
    secrets_call("org.freedesktop.Secret.Service", "Lock", GLib.Variant("(ao)", ([LOGIN],)))


def unlock_login_keyring():
    """Unlocks without a prompt, with the password the session's own start used."""
    session = secrets_call("org.freedesktop.Secret.Service", "OpenSession",
                           GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)").unpack()[1]
    secrets_call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                 GLib.Variant("(o(oayays))", (LOGIN, (session, b"", PASSWORD.encode(), "text/plain"))))


def restore_keyring():
    """Leaves the session's keyring unlocked for the tests after this one, whatever happened: while
    a prompt is still open the keyring refuses the unlock above, so it is started afresh instead."""
    try:
        if login_locked():
            unlock_login_keyring()
    except GLib.Error:
        subprocess.run(["gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets"],
                       input=PASSWORD, text=True, capture_output=True, timeout=30)
        wait_for(lambda: not login_locked(), 10, what="the keyring unlocked again")


def login_locked():
    value = session_bus().call_sync("org.freedesktop.secrets", LOGIN, "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", ("org.freedesktop.Secret.Collection", "Locked")),
                                    GLib.VariantType.new("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
    return value.unpack()[0]


class LockedKeyring(SiteCase):
    def test_a_prompt_nobody_answers_is_cut_off_while_the_window_goes_on_and_the_screen_says_so(self):
        app = App()
        self.stops.append(app.stop)
        app.start()
        ui = app.driver
        ui.click(ui.find(button("Use an email code instead")))
        ui.type_text(ui.find("//input[@type='email']"), "e2e-locked@example.com")
        app.record("clock")

        lock_login_keyring()
        self.stops.append(restore_keyring)  # the tests after this one need the keyring
        self.assertTrue(login_locked())
        ui.click(ui.find(button("Email me a code")))
        ui.find(button("Sending…"))

        # While the keychain waits on the prompt, the window is not held up: the clock keeps coming.
        ticks = len(app.seen("clock"))
        wait_for(lambda: len(app.seen("clock")) >= ticks + 20, 20, what="clock events while the keyring waits")
        self.assertTrue(ui.find_all(button("Sending…")), "still waiting on the keyring")

        alert = "//*[@role='alert']"
        wait_for(lambda: ui.find_all(alert) and ui.text_of(ui.find(alert)) == NO_ANSWER, 3 * BOUND_S,
                 what="the keyring's problem on the sign-in screen")
        self.assertTrue(ui.execute(
            "return [...document.querySelectorAll('button')].some(b => b.textContent === 'Email me a code'"
            " && !b.disabled)"))
        self.assertEqual(self.site.outbox("e2e-locked@example.com"), [], "nothing is sent without the keyring")


if __name__ == "__main__":
    unittest.main()
