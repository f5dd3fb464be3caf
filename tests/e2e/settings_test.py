"""The new hunt and settings screens end to end: the real app against a real velmora-site, driven
through its screens with WebDriver (clicks and typing) and xdotool (key presses and global hotkeys),
with the results read from the site's database, the settings file, the autostart folder and the
window manager.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v settings_test
"""
import json
import os
import subprocess
import time
import unittest

from app_files import APP_ID, SESSION, keyring_clear, keyring_set, press, settings_file
from harness import ARTIFACTS, wait_for
from site_process import hunt_row
from site_case import SiteCase, button, quoted

SHOTS = os.path.join(ARTIFACTS, "screens")
FIRST_SIZE = (380, 560)
SMALLEST = (340, 480)


def autostart_entry():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", f"{APP_ID}.desktop")


def option(text):
    """A "How you're hunting" entry or a modifier, by the start of its text."""
    return f"//label[contains(@class, 'new-hunt-option')][starts-with(normalize-space(), {quoted(text)})]"


def group(name):
    return f"//*[@role='group'][@aria-label={quoted(name)}]"


def shown_odds(denominator):
    """Odds as the app shows them: "1 in " and the whole denominator, grouped the en-GB way."""
    return f"1 in {int(denominator + 0.5):,}"


class SettingsEndToEnd(SiteCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        catalogue = cls.site.request("GET", "/api/desktop/data/game-catalog")["data"]
        cls.games = {g["name"]: g for g in catalogue["games"]}
        cls.base_odds = {g["id"]: g["base_shiny_odds"] for g in catalogue["odds_games"]}
        cls.methods = catalogue["shiny_methods"]

    def setUp(self):
        super().setUp()
        self.session = self.site.sign_in("e2e-settings@example.com")
        keyring_set(SESSION, json.dumps(self.session))
        self.stops.append(lambda: keyring_clear(SESSION))
        self.start_app()

    # Driving the page

    def find(self, xpath, timeout=30):
        return self.ui.find(xpath, timeout)

    def click(self, xpath):
        self.ui.click(self.find(xpath))

    def type_into(self, xpath, text, clear=False):
        field = self.find(xpath)
        if clear:
            self.ui.clear(field)
        self.ui.type_text(field, text)

    def text_at(self, xpath):
        return " ".join(self.ui.execute(
            "const n = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;"
            "return n ? n.textContent : null", xpath).split())

    def checked(self, label):
        return self.ui.execute(
            "const name = (i) => { const n = document.getElementById(i.getAttribute('aria-labelledby') || '');"
            "  return ((n || i.closest('label') || {}).textContent || '').trim(); };"
            "const i = [...document.querySelectorAll('label input')].find((i) => name(i) === arguments[0]);"
            "return i ? i.checked : null", label)

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def count_label(self):
        return self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")

    def registered(self, accelerator):
        return self.app.call("plugin:global-shortcut|is_registered", {"shortcut": accelerator}).get("value")

    def shoot(self, name):
        """The screen at the first size and at the smallest, checked for anything cut off sideways."""
        for (width, height), suffix in ((FIRST_SIZE, ""), (SMALLEST, "-smallest")):
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            time.sleep(0.3)
            clipped = self.ui.execute("""
                const out = [];
                const width = document.documentElement.clientWidth;
                for (const el of document.querySelectorAll('#root *')) {
                  const r = el.getBoundingClientRect();
                  if (r.width === 0 || r.height === 0) continue;
                  if (r.right > width + 0.5 || r.left < -0.5) out.push(el.outerHTML.slice(0, 120));
                }
                return out;""")
            self.assertEqual(clipped, [], f"cut off on {name} at {width}×{height}")
            self.ui.screenshot(os.path.join(SHOTS, f"{name}{suffix}.png"))
        self.ui.set_window_size(*FIRST_SIZE)

    def window_state(self):
        """The _NET_WM_STATE of the app's main window, as the window manager keeps it."""
        lines = subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True, check=True).stdout.splitlines()
        ours = [line.split()[0] for line in lines if line.split()[2] == str(self.app.proc.pid)]
        self.assertEqual(len(ours), 1, lines)
        return subprocess.run(["xprop", "-id", ours[0], "_NET_WM_STATE"], capture_output=True, text=True,
                              check=True).stdout

    # Pieces of the journey

    def pick(self, search, name):
        self.type_into("//input[@id='pokemon-search']", search)
        self.click(f"//button[contains(@class, 'pokemon-search-hit')][starts-with(normalize-space(), {quoted(name)})]")
        self.find("//select[@id='new-hunt-game']", 20)

    def choose_game(self, name):
        self.click(f"//select[@id='new-hunt-game']//option[normalize-space()={quoted(name)}]")
        wait_for(lambda: self.ui.execute(
            "const s = document.getElementById('new-hunt-game'); return s.selectedOptions[0].text") == name,
            5, what=f"{name} chosen")

    def method(self, game, slug):
        return next(m for m in self.methods if m["game_id"] == game["id"] and m["slug"] == slug)

    def start(self, expected_count, before=None):
        """Starts the hunt and answers its id: the current hunt that the settings file now names."""
        self.click(button("Start the hunt"))
        wait_for(lambda: self.count_label() == f"Count 1. {expected_count} so far.", 15, what="the counting screen")

        def current():
            # An earlier test's app may have left its own current hunt in the settings file.
            hunt = settings_file().get("settings", {}).get("currentHuntId")
            return hunt if hunt != before and hunt_row(self.site, hunt) is not None else None
        return wait_for(current, 5, what="the new current hunt")

    # The journey

    def test_new_hunts_by_method_and_own_odds_then_hotkeys_consoles_and_window_options(self):
        self.wait_text("No hunts on the go.")
        self.click(button("New hunt"))
        self.find("//h1[normalize-space()='New hunt']")

        # Pikachu in Sword and Shield, the wild odds as the catalogue gives them.
        self.pick("pikachu", "Pikachu")
        sword = self.games["Sword and Shield"]
        base = self.base_odds[sword["id"]]
        self.choose_game("Sword and Shield")
        self.assertEqual(self.text_at(option("Wild, full odds")), f"Wild, full odds{shown_odds(base)}")
        self.shoot("new-hunt")

        # Ticking the Shiny Charm adds its extra rolls to the wild odds at once; the choice stays.
        charm = self.method(sword, "shiny-charm")
        self.assertTrue(charm["is_modifier"])
        self.click(option("Wild, full odds"))
        self.click(option(charm["name"]))
        with_charm = base / (1 + charm["odds_formula"]["extraRolls"])
        wait_for(lambda: self.text_at(option("Wild, with Shiny Charm")) == f"Wild, with Shiny Charm{shown_odds(with_charm)}",
                 5, what="the odds with the Shiny Charm")
        self.assertTrue(self.ui.execute(
            "return [...document.querySelectorAll('input[name=method]')].find((r) => r.checked)"
            ".closest('label').textContent.startsWith('Wild, with Shiny Charm')"))
        self.type_into("//input[@id='new-hunt-carried']", "250")
        pikachu = self.start(250)
        row = hunt_row(self.site, pikachu)
        self.assertEqual((row["form_id"], row["game_id"], row["method_slug"], row["method_name"], row["count"]),
                         (25, sword["id"], None, "Wild, with Shiny Charm", 250))
        self.assertAlmostEqual(row["odds"], with_charm, places=6)

        # Eevee in Scarlet and Violet at odds of the user's own; the Shiny Charm is still ticked.
        self.click(button("← Hunts"))
        self.click(button("New hunt"))
        self.pick("eevee", "Eevee")
        self.choose_game("Scarlet and Violet")
        wait_for(lambda: self.checked("Shiny Charm") is True, 5, what="the Shiny Charm still ticked")
        self.click(option("Your own odds"))
        self.type_into("//input[@id='new-hunt-odds']", "512")
        eevee = self.start(0, before=pikachu)
        row = hunt_row(self.site, eevee)
        self.assertEqual((row["form_id"], row["game_id"], row["method_slug"], row["method_name"], row["odds"]),
                         (133, self.games["Scarlet and Violet"]["id"], None, "Your own odds", 512))

        # Settings: a new key for counting up, captured from a key press, then used as a global hotkey.
        self.click(button("Settings"))
        self.find("//h1[normalize-space()='Settings']")
        self.click(f"{group('Count up')}//button")
        self.wait_text("Esc cancels · Delete clears it.")
        self.assertFalse(self.registered("Alt+Equal"))
        press("ctrl+u")
        wait_for(lambda: self.text_at(f"{group('Count up')}//button") == "Ctrl+U", 5, what="the captured key")
        wait_for(lambda: self.registered("Control+KeyU"), 10, what="the new hotkey registered")
        self.assertFalse(self.registered("Alt+Equal"))
        self.assertEqual(settings_file()["settings"]["hotkeys"]["up"], "Control+KeyU")
        press("ctrl+u")
        wait_for(lambda: hunt_row(self.site, eevee)["count"] == 1, 10, what="the hotkey's count in the database")

        # A console of its own on the Pikachu hunt, with its own hotkey.
        self.click(button("Add a console or hunt"))
        console = group("Console 1")
        self.assertEqual(self.text_at(f"{console}//button[1]"), "Alt+1")
        self.click(f"{console}//select[@aria-label='Hunt']/option[normalize-space()='Pikachu · Sword and Shield']")
        self.click(f"{console}//button[1]")
        press("ctrl+k")
        wait_for(lambda: self.text_at(f"{console}//button[1]") == "Ctrl+K", 5, what="the console's captured key")
        wait_for(lambda: self.registered("Control+KeyK"), 10, what="the console's hotkey registered")
        user = self.session["user"]["id"]
        [stored] = settings_file()[f"setup:{user}"]
        self.assertEqual((stored["name"], stored["huntId"], stored["hotkey"]), ("Console 1", pikachu, "Control+KeyK"))
        press("ctrl+k")
        wait_for(lambda: hunt_row(self.site, pikachu)["count"] == 251, 10, what="the console's count in the database")
        self.assertEqual(hunt_row(self.site, eevee)["count"], 1)
        self.shoot("settings")

        # Launch at login: the autostart entry appears and goes.
        entry = autostart_entry()
        self.assertFalse(os.path.exists(entry))
        self.click("//label[normalize-space()='Open Velmora when you log in']")
        wait_for(lambda: os.path.exists(entry), 5, what="the autostart entry")
        wait_for(lambda: self.checked("Open Velmora when you log in"), 5, what="the switch on")
        with open(entry) as f:
            self.assertIn("Exec=", f.read())
        self.click("//label[normalize-space()='Open Velmora when you log in']")
        wait_for(lambda: not os.path.exists(entry), 5, what="the autostart entry gone")
        wait_for(lambda: self.checked("Open Velmora when you log in") is False, 5, what="the switch off")

        # Keep on top: the window manager keeps the window above the others, and lets it go again.
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.window_state())
        self.click("//label[normalize-space()='Keep this window on top']")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in self.window_state(), 5, what="the window kept on top")
        wait_for(lambda: settings_file().get("settings", {}).get("onTop") is True, 5, what="keep on top saved")
        self.click("//label[normalize-space()='Keep this window on top']")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" not in self.window_state(), 5, what="the window let go")

        # No update is offered by this site.
        self.click(button("Check for updates"))
        self.wait_text("You have the latest version.")
        self.ui.execute("document.querySelector('.settings-footer').scrollIntoView()")
        time.sleep(0.3)
        self.ui.screenshot(os.path.join(SHOTS, "settings-footer.png"))

        # Back to the counting screen of the current hunt.
        self.click(button("← Back"))
        wait_for(lambda: self.count_label() == "Count 1. 1 so far.", 10, what="the counting screen again")


if __name__ == "__main__":
    unittest.main()
