"""The desktop's text size end to end: the real app against a real velmora-site, on an X server of
its own with a screen tall enough for the window at 1.5 times the text (570 × 840 pixels).

- New hunt, a Pokémon picked with the mouse: the pointer stays where the picked name was, which is
  on the game's drop-down now. The name's title must not come back there as a tooltip (an empty
  black box over the game's name on this desktop), and the drop-down looks alike at normal text
  size and with the text 1.5 times larger (GDK_DPI_SCALE, what large-text settings do for GTK
  programs): its two pictures are compared.
- The text made 1.5 times larger while the app runs, by the display's settings manager as a
  desktop's large-text setting does: the window grows to the size a start at that text size opens
  it at, and the page keeps its size in CSS pixels.

The pictures go to the test artefacts folder (text-size/).

Run inside the headless session, in a network namespace of its own:
    cd tests/e2e && unshare -n bash -c 'ip link set lo up; ../headless /usr/bin/python3 -m unittest -v text_size_test'
"""
import json
import os
import subprocess
import time
import unittest

from app_files import SESSION, keyring_clear, keyring_set
from harness import ARTIFACTS, App, stop_process, wait_for, x_server_of_its_own
from site_case import SiteCase, button
from xsettings import TextResolution

SHOTS = os.path.join(ARTIFACTS, "text-size")
GAME_LIST = "//select[@id='new-hunt-game']"
# The picked Pokémon's name in its search hit, which carries the name as its title.
PIKACHU_HIT = ("//button[contains(@class, 'pokemon-search-hit')]"
               "//span[contains(@class, 'pokemon-search-hit-name')][normalize-space()='Pikachu']")
RECT_JS = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"


def pixels(path):
    """The picture's size and its pixels as RGB bytes."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    raw = subprocess.run(["convert", path, "rgb:-"], capture_output=True, check=True).stdout
    return tuple(int(n) for n in size.split()), raw


def blackest(path):
    """How many pixels of the picture are black (each channel at most 3 of 255)."""
    _, raw = pixels(path)
    return sum(1 for i in range(0, len(raw), 3) if max(raw[i:i + 3]) <= 3)


def difference(a, b):
    """The root mean square difference of two pictures of the same size, from 0 to 1, both blurred
    a little first: text drawn at two sizes differs at the edges of its letters, not in where they
    stand."""
    blurred = []
    for path in (a, b):
        blurred.append(os.path.splitext(path)[0] + "-blurred.png")
        subprocess.run(["convert", path, "-blur", "0x2", blurred[-1]], check=True)
    result = subprocess.run(["compare", "-metric", "RMSE", *blurred, "null:"], capture_output=True, text=True)
    return float(result.stderr.split("(")[1].split(")")[0])


class TextSizeEndToEnd(SiteCase):
    def setUp(self):
        super().setUp()
        xvfb, display = x_server_of_its_own("1280x1024")
        saved = os.environ["DISPLAY"]
        os.environ["DISPLAY"] = display

        def back_to_the_session_display():
            os.environ["DISPLAY"] = saved
            stop_process(xvfb)
        self.stops.append(back_to_the_session_display)
        session = self.site.sign_in(f"e2e-text-size-{time.time_ns()}@example.com")
        keyring_set(SESSION, json.dumps(session))
        self.stops.append(lambda: keyring_clear(SESSION))

    def start_app(self, scale=1):
        env = {"LC_ALL": "", "LANG": "C.UTF-8"}
        if scale != 1:
            env["GDK_DPI_SCALE"] = str(scale)
        app = App(env=env)
        self.stops.append(app.stop)
        app.start()
        return app

    def mouse_click(self, app, scale, xpath):
        """A click of the desktop's own mouse on the middle of an element (the pointer stays there);
        answers that point, in the page's CSS pixels."""
        ui = app.driver
        element = ui.find(xpath, 20)
        ui.scroll_into_view(element)
        left, top, width, height = ui.execute(RECT_JS, {ui.ELEMENT_KEY: element})
        x, y = left + width / 2, top + height / 2
        subprocess.run(["xdotool", "mousemove", "--window", app.main_window(), str(round(x * scale)),
                        str(round(y * scale)), "click", "1"], check=True)
        return x, y

    def settled_picture(self, app, path):
        """A picture of the window once two taken in a row are the same."""
        last = []

        def settled():
            app.picture(path)
            with open(path, "rb") as f:
                last.append(f.read())
            return len(last) > 1 and last[-1] == last[-2]
        wait_for(settled, 20, interval=0.3, what=f"a settled window for {os.path.basename(path)}")

    def game_list_after_a_pick(self, scale):
        """Picks Pikachu on New hunt with the mouse at this text size; answers the picture of the
        game's drop-down, without its border, as it shows with the pointer left on it."""
        app = self.start_app(scale)
        ui = app.driver
        self.mouse_click(app, scale, button("New hunt"))
        ui.type_text(ui.find("//input[@id='pokemon-search']", 20), "Pikachu")
        x, y = self.mouse_click(app, scale, PIKACHU_HIT)
        game_list = ui.find(GAME_LIST, 20)
        wait_for(lambda: ui.execute("return arguments[0].selectedOptions[0].textContent", {ui.ELEMENT_KEY: game_list}),
                 10, what="the chosen game")
        self.assertTrue(ui.execute("return document.elementFromPoint(arguments[0], arguments[1]) === arguments[2]",
                                   x, y, {ui.ELEMENT_KEY: game_list}), "the pointer is not on the drop-down")
        # GTK shows a tooltip half a second after it is asked for: none comes in the two seconds
        # after the pick.
        end = time.monotonic() + 2
        while time.monotonic() < end:
            self.assertEqual(len(app.visible_windows()), 1, f"a tooltip over the drop-down at {scale}")
            time.sleep(0.1)
        shot = os.path.join(SHOTS, f"new-hunt-{scale}.png")
        self.settled_picture(app, shot)
        left, top, width, height = ui.execute(RECT_JS, {ui.ELEMENT_KEY: game_list})
        inside = [round(v * scale) for v in (width - 4, height - 4, left + 2, top + 2)]
        crop = os.path.join(SHOTS, f"game-list-{scale}.png")
        subprocess.run(["convert", shot, "-crop", "{}x{}+{}+{}".format(*inside), "+repage", crop], check=True)
        app.stop()
        return crop

    def test_the_game_list_shows_the_game_whole_after_a_pick_with_the_mouse(self):
        normal = self.game_list_after_a_pick(1)
        larger = self.game_list_after_a_pick(1.5)
        (width, height), _ = pixels(normal)
        larger_at_normal_size = os.path.join(SHOTS, "game-list-1.5-at-1.png")
        subprocess.run(["convert", larger, "-resize", f"{width}x{height}!", larger_at_normal_size], check=True)
        # The list's own background is dark grey: nothing black lies over it.
        self.assertEqual(blackest(normal), 0, normal)
        self.assertEqual(blackest(larger), 0, larger)
        # The same game's name in the same place at both sizes (about 0.01 apart; a box over half
        # the name would be 0.03 or more).
        self.assertLess(difference(normal, larger_at_normal_size), 0.025)

    def test_larger_text_while_the_app_runs_opens_the_window_as_a_start_at_that_size(self):
        desktop = TextResolution(96).start()
        self.stops.append(desktop.stop)
        app = self.start_app()
        ui = app.driver
        page_size = "return [window.innerWidth, window.innerHeight]"
        wait_for(lambda: ui.execute(page_size) == [380, 560], 20, what="the page at its first size")
        self.assertEqual(ui.window_size(), (380, 560))

        desktop.set(144)
        wait_for(lambda: ui.window_size() == (570, 840), 10, what="the window at 1.5 times its first size")
        wait_for(lambda: ui.execute(page_size) == [380, 560], 10, what="the page at its first size")
        self.settled_picture(app, os.path.join(SHOTS, "larger-while-running.png"))


if __name__ == "__main__":
    unittest.main()
