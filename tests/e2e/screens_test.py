"""The screens end to end: the real app against a real velmora-site, driven through its screens with
WebDriver (clicks and typing) and xdotool (keys and global hotkeys), with the results read from the
site's database. Every screen is kept as a picture in the test artefacts folder, at the window's
first size and at its smallest.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v screens_test
"""
import json
import os
import subprocess
import time
import unittest

from app_files import SESSION, keyring_get
from harness import ARTIFACTS, UNSEEN_JS, wait_for
from site_process import hunt_row, phase_rows
from site_case import SiteCase, button, labelled

SHOTS = os.path.join(ARTIFACTS, "screens")
FIRST_SIZE = (380, 560)
SMALLEST = (340, 480)


# The way back in a screen's title bar ("← Back", "← Hunts").
BACK = "//header//button[starts-with(normalize-space(), '←')]"
# The date a "Date caught" field holds, by the field's id.
HELD_DATE_JS = "return document.getElementById(arguments[0]).querySelector('input[type=hidden]').value"


class ScreensEndToEnd(SiteCase):
    def setUp(self):
        super().setUp()
        self.start_app()

    # Driving the page

    def click(self, xpath):
        self.ui.click(self.ui.find(xpath))

    def type_into(self, xpath, text, clear=False):
        field = self.ui.find(xpath)
        if clear:
            self.ui.clear(field)
        self.ui.type_text(field, text)

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def count_label(self):
        return self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")

    def shoot(self, name, show=None):
        """The window at its first size and at its smallest, checked for anything cut off; `show`
        (an XPath) is scrolled into view first."""
        for (width, height), suffix in ((FIRST_SIZE, ""), (SMALLEST, "-smallest")):
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            if show:
                self.ui.scroll_into_view(self.ui.find(show))
            time.sleep(0.3)
            self.assertEqual(self.clipped(), [], f"cut off on {name} at {width}×{height}")
            self.app.picture(os.path.join(SHOTS, f"{name}{suffix}.png"))
        self.ui.set_window_size(*FIRST_SIZE)

    def shoot_as_is(self, name):
        """The window as it is now, at the size it has."""
        self.app.picture(os.path.join(SHOTS, f"{name}.png"))

    def clipped(self):
        """Elements that stick out of the window sideways, or texts cut short without a way to scroll."""
        return self.ui.execute(UNSEEN_JS + """
            const out = [];
            const width = document.documentElement.clientWidth;
            for (const el of document.querySelectorAll('#root *')) {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || r.height === 0 || unseen(el)) continue;
              const name = el.outerHTML.slice(0, 120);
              if (r.right > width + 0.5 || r.left < -0.5) out.push('outside the window: ' + name);
              // A box that scrolls sideways hides part of what it holds.
              else if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible')
                out.push('scrolls sideways: ' + name);
            }
            return out;""")

    def hotkey(self, keys):
        subprocess.run(["xdotool", "key", keys], check=True)

    def window_id(self):
        return self.app.main_window()

    def mouse_click(self, x, y):
        """A real click of the desktop's mouse at a point of the window."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window_id(), str(round(x)), str(round(y)),
                        "click", "1"], check=True)

    def mouse_click_on(self, xpath):
        element = self.ui.find(xpath)
        self.ui.scroll_into_view(element)
        x, y = self.ui.execute("const r = arguments[0].getBoundingClientRect(); "
                               "return [r.left + Math.min(40, r.width / 2), r.top + r.height / 2]",
                               {self.ui.ELEMENT_KEY: element})
        self.mouse_click(x, y)

    # The journey

    def sign_in_through_the_screen(self, email):
        self.wait_text("Sign in with your browser")
        self.shoot("sign-in")
        self.click(button("Use an email code instead"))
        self.type_into("//input[@type='email']", email)
        self.shoot("sign-in-email")
        self.click(button("Email me a code"))
        self.wait_text(f"Enter the code we sent to {email}")
        code = self.site.outbox(email)[-1]["code"]
        self.type_into(labelled("Code from the email"), code)
        self.shoot("sign-in-code")
        self.click(button("Sign in"))
        wait_for(lambda: keyring_get(SESSION), 15, what="the session in the keyring")

    def test_a_hunt_from_sign_in_to_found_through_the_screens(self):
        email = "e2e-screens@example.com"
        token = self.site.sign_in(email)["token"]
        pikachu = self.site.create_hunt(token, 25)
        bulbasaur = self.site.create_hunt(token, 1)

        self.sign_in_through_the_screen(email)
        self.wait_text("Pikachu")
        self.wait_text("Bulbasaur")
        self.assertIn("1\u00a0in\u00a04,096", self.ui.page_text())
        self.shoot("hunt-list")

        self.click("//button[contains(@class, 'hunt-row')][contains(., 'Pikachu')]")
        wait_for(lambda: self.count_label() == "Count 1. 0 so far.", 10, what="the counting screen")
        self.shoot("counter")

        # The count button, the Space key in the window and the global hotkey.
        self.click("//button[contains(@class, 'count-button')]")
        wait_for(lambda: self.count_label() == "Count 1. 1 so far.", 5, what="the count after the click")
        self.hotkey("space")
        wait_for(lambda: self.count_label() == "Count 1. 2 so far.", 5, what="the count after Space")
        self.hotkey("alt+equal")
        wait_for(lambda: self.count_label() == "Count 1. 3 so far.", 5, what="the count after the hotkey")
        wait_for(lambda: hunt_row(self.site, pikachu)["count"] == 3, 10, what="the count in the database")

        # Edit the hunt.
        self.click(button("Edit"))
        self.type_into("//input[@id='hunt-method']", "Masuda method", clear=True)
        self.type_into("//textarea[@aria-label='Note']", "Charm on")
        self.shoot("counter-edit", show=button("Save"))
        self.click(button("Save"))
        wait_for(lambda: hunt_row(self.site, pikachu)["method_name"] == "Masuda method", 10, what="the edit")
        self.assertEqual(hunt_row(self.site, pikachu)["note"], "Charm on")
        self.assertEqual(hunt_row(self.site, pikachu)["odds"], 4096)
        self.wait_text("Red and Blue · Masuda method · 1\u00a0in\u00a04,096")

        # Log a phase, once the editor has closed (the screen's layout no longer moves).
        self.ui.find(button("Edit"))
        self.click(button("Log a phase"))
        self.type_into("//input[@id='pokemon-search']", "charmander")
        self.click("//button[contains(@class, 'pokemon-search-hit')][contains(., 'Charmander')]")
        self.type_into("//input[@id='phase-nickname']", "Blaze")
        self.shoot("counter-phase", show=button("Log the phase"))
        # The date from the field's calendar, with the mouse: it offers the days saving takes, the
        # last being today or the next day (the UTC day a day ahead), and a day picked closes it, so
        # the next click logs the phase rather than only closing the calendar.
        self.mouse_click_on("//button[contains(@class, 'catch-date-open')]")
        self.ui.find("//*[contains(@class, 'catch-date-calendar')]", 10)
        self.shoot_as_is("counter-phase-calendar")
        days = "//*[contains(@class, 'catch-date-day')][not(@data-outside-month)]"
        offered = [d for d in self.ui.find_all(days) if self.ui.execute(
            "return !arguments[0].hasAttribute('data-disabled')", {self.ui.ELEMENT_KEY: d})]
        self.assertTrue(offered, "days offered in the calendar")
        day_of = lambda t: str(int(time.strftime("%d", time.localtime(t))))
        self.assertIn(self.ui.text_of(offered[-1]), {day_of(time.time()), day_of(time.time() + 86400)},
                      "the last day offered")
        self.mouse_click_on(f"({days}[not(@data-disabled)][normalize-space()='{day_of(time.time())}'])")
        today = time.strftime("%Y-%m-%d")
        wait_for(lambda: self.ui.execute(HELD_DATE_JS, "phase-date") == today, 5, what="the day picked in the calendar")
        wait_for(lambda: not self.ui.find_all("//*[contains(@class, 'catch-date-calendar')]"), 10,
                 what="the calendar closed by the pick")
        self.mouse_click_on(button("Log the phase"))
        self.wait_text("1. Charmander · at 3")
        phases = phase_rows(self.site, pikachu)
        self.assertEqual([(p["form_id"], p["phase_at"], p["nickname"], p["status"], p["caught_on"]) for p in phases],
                         [(4, 3, "Blaze", "found", today)])
        self.assertEqual(hunt_row(self.site, pikachu)["status"], "active")

        # Found, with its catch details.
        self.click(button("✦ Found it"))
        self.wait_text("Mark as found? It moves to your Pokédex.")
        self.click(button("Found it"))
        self.wait_text("Shiny Pikachu. It's in your Pokédex.")
        self.assertEqual(self.ui.execute(HELD_DATE_JS, "found-date"), today)
        self.type_into("//input[@id='found-nickname']", " Sparky ")
        self.click("//select[@id='found-ball']/option[@value='net']")
        self.shoot("found")
        self.click(button("Save details"))
        self.wait_text("Bulbasaur")
        row = hunt_row(self.site, pikachu)
        self.assertEqual((row["status"], row["nickname"], row["ball"], row["caught_on"]),
                         ("found", "Sparky", "net", today))

        # The list afterwards: only the other hunt is on the go.
        wait_for(lambda: "Pikachu" not in self.ui.page_text(), 5, what="the found hunt gone from the list")
        self.assertEqual(hunt_row(self.site, bulbasaur)["status"], "active")
        self.shoot("hunt-list-after")

        # Signed out (here on the website): the app drops the session and shows the sign-in screen.
        session = json.loads(keyring_get(SESSION))
        self.site.request("POST", "/api/desktop/sign-out", token=session["token"])
        self.wait_text("Sign in with your browser", 30)
        wait_for(lambda: keyring_get(SESSION) is None, 10, what="the session gone from the keyring")

    def test_the_other_screens_and_a_resumed_hunt(self):
        email = "e2e-screens-2@example.com"
        session = self.site.sign_in(email)
        hunt = self.site.create_hunt(session["token"], 25)
        self.site.request("POST", "/api/desktop/data/set-status",
                          {"hunt_id": hunt, "status": "ended", "updated_at": "2026-01-01T00:00:00.000Z"},
                          session["token"])
        self.sign_in_through_the_screen(email)
        self.wait_text("No hunts on the go.")
        self.wait_text("Ended (1)")
        self.click("//summary[normalize-space()='Ended (1)']")
        self.shoot("hunt-list-ended")

        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.shoot("settings")
        self.click(BACK)
        self.click(button("New hunt"))
        self.ui.find("//h1[normalize-space()='New hunt']")
        self.shoot("new-hunt")
        self.click(BACK)

        # The list starts with the ended hunts folded away again.
        self.click("//summary[normalize-space()='Ended (1)']")
        self.click(button("Resume"))
        wait_for(lambda: self.count_label() == "Count 1. 0 so far.", 10, what="the resumed hunt's counting screen")
        self.assertEqual(hunt_row(self.site, hunt)["status"], "active")
        self.click(button("End hunt"))
        self.shoot("counter-end", show=button("End hunt"))
        self.click(button("End hunt"))
        self.wait_text("Ended (1)")
        self.assertEqual(hunt_row(self.site, hunt)["status"], "ended")

        # Signed out from the settings screen: the session is gone from the keychain and the site.
        token = json.loads(keyring_get(SESSION))["token"]
        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.click(button("Sign out"))
        self.wait_text("Sign in with your browser", 15)
        wait_for(lambda: keyring_get(SESSION) is None, 10, what="the session gone from the keyring")
        with self.assertRaisesRegex(AssertionError, ": 401 "):
            self.site.request("GET", "/api/desktop/data/list-hunts", token=token)


if __name__ == "__main__":
    unittest.main()
