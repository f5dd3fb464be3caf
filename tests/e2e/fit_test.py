"""Screens that fit the window, end to end: the real app against a real velmora-site with the data of
a busy user (long form names, eight consoles on one hunt, seven ended hunts with large counts), each
screen looked at in the window's first size and in its smallest, and the overlays screen's preview
of two hunts side by side. Pictures of every screen go to the test artefacts folder (fit/).

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v fit_test
"""
import json
import os
import subprocess
import unittest

from app_files import APP_ID, SESSION, keyring_clear, keyring_set, press
from harness import ARTIFACTS, wait_for
from overlays_test import RECORD_MESSAGES_JS
from site_process import URL
from site_case import SiteCase, button, labelled, quoted

SHOTS = os.path.join(ARTIFACTS, "fit")
SIZES = ((380, 560), (340, 480))
PREVIEW = "//iframe[@title='Preview']"
BACK = "//header//button[starts-with(normalize-space(), '←')]"

LONGEST = "Rainbow Swirl Strawberry Sweet Alcremie"
# Active hunts: (form id, form name, count); the first is the current one.
ACTIVE = [(10353, LONGEST, 1_234_567), (10352, "Caramel Swirl Strawberry Sweet Alcremie", 88_888),
          (25, "Pikachu", 12)]
# Ended hunts, each with a count of its own.
ENDED = [(10457, "Rainbow Swirl Berry Sweet Alcremie", 9_999_999), (10466, "Rainbow Swirl Love Sweet Alcremie", 1_000_000),
         (10475, "Rainbow Swirl Star Sweet Alcremie", 765_432), (10484, "Rainbow Swirl Clover Sweet Alcremie", 54_321),
         (10351, "Ruby Swirl Strawberry Sweet Alcremie", 4_321), (10350, "Salted Cream Strawberry Sweet Alcremie", 321),
         (10349, "Lemon Cream Strawberry Sweet Alcremie", 7)]
CONSOLES = ["Living room Switch OLED", "Bedroom Switch Lite", "Capture card on the desk", "Old Switch",
            "Brother's Switch (Shield)", "Console 6", "Switch by the window", "The eighth console, far right"]

# What sticks out sideways: the page or any box that scrolls holding more than its width, and any
# element whose visible part (what the boxes around it that cut off their overflow leave of it)
# reaches past the window's edges. Text fields scroll their own text, so they are left out.
SIDEWAYS_JS = """
const out = [];
const doc = document.documentElement;
const width = doc.clientWidth;
if (doc.scrollWidth > doc.clientWidth) out.push(`the page: ${doc.scrollWidth} px of content in ${doc.clientWidth}`);
function visible(el) {
  const r = el.getBoundingClientRect();
  let [left, right] = [r.left, r.right];
  for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
    if (getComputedStyle(box).overflowX === 'visible') continue;
    const b = box.getBoundingClientRect();
    [left, right] = [Math.max(left, b.left), Math.min(right, b.right)];
  }
  return [left, right];
}
for (const el of document.querySelectorAll('#root *')) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) continue;
  const name = el.outerHTML.slice(0, 100);
  const [left, right] = visible(el);
  if (right > width + 0.5 || left < -0.5) out.push(`past the window (${left}..${right} of ${width}): ${name}`);
  const style = getComputedStyle(el);
  const scrolls = /auto|scroll/.test(style.overflowX) || /auto|scroll/.test(style.overflowY);
  if (scrolls && el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA' && el.scrollWidth > el.clientWidth + 0.5)
    out.push(`scrolls sideways (${el.scrollWidth} in ${el.clientWidth}): ${name}`);
}
return out;
"""

# Whether a text inside an element can be seen whole from side to side: laid out inside the window
# and inside every box around it that cuts off what overflows. Answers the problem, or null.
TEXT_SHOWN_JS = """
const [root, text] = arguments;
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let node = null;
while (walker.nextNode()) if (walker.currentNode.data.includes(text)) { node = walker.currentNode; break; }
if (!node) return `no ${text} in ${root.textContent}`;
const range = document.createRange();
const at = node.data.indexOf(text);
range.setStart(node, at);
range.setEnd(node, at + text.length);
const r = range.getBoundingClientRect();
if (r.width === 0) return `${text} takes no room`;
if (r.left < -0.5 || r.right > document.documentElement.clientWidth + 0.5) return `${text} is past the window's edge`;
for (let box = node.parentElement; box && box !== document.body; box = box.parentElement) {
  const style = getComputedStyle(box);
  if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
  const b = box.getBoundingClientRect();
  if (r.left < b.left - 0.5 || r.right > b.right + 0.5)
    return `${text} is cut off by ${box.outerHTML.slice(0, 100)}`;
}
return null;
"""

# The counting screen's session line: its height against one line of its own text, whether the
# words "this session" sit on one line, and the full text offered on hover.
SESSION_LINE_JS = """
const line = [...document.querySelectorAll('.screen-body *')].find(
  (el) => el.children.length > 0 && [...el.children].some((c) => c.textContent === 'this session'));
if (!line) return null;
const words = [...line.children].find((c) => c.textContent === 'this session');
const range = document.createRange();
range.selectNodeContents(words);
const wordRects = range.getClientRects();
const titled = [line, ...line.querySelectorAll('[title]')].map((el) => el.getAttribute('title') || '').join(' ');
return {height: line.getBoundingClientRect().height, wordLines: wordRects.length,
        wordHeight: wordRects.length ? wordRects[0].height : 0, titled};
"""


def write_settings(values):
    """Writes the app's settings file before it starts (the app reads it once, at start)."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "velmora.json"), "w") as f:
        json.dump(values, f, ensure_ascii=False)


class FitEndToEnd(SiteCase):
    users = 0

    def setUp(self):
        super().setUp()
        type(self).users += 1
        self.session = self.site.sign_in(f"e2e-fit-{type(self).users}@example.com")
        keyring_set(SESSION, json.dumps(self.session))
        self.stops.append(lambda: keyring_clear(SESSION))
        token = self.session["token"]
        self.active = [self.hunt(form, count) for form, _, count in ACTIVE]
        for form, _, count in ENDED:
            self.site.request("POST", "/api/desktop/data/set-status", {
                "hunt_id": self.hunt(form, count), "status": "ended", "updated_at": "2026-01-01T00:00:00.000Z"}, token)
        consoles = [{"id": f"c0000{n:03d}", "name": name, "huntId": self.active[0], "hotkey": f"Alt+Digit{n + 1}",
                     "auto": None} for n, name in enumerate(CONSOLES)]
        write_settings({"settings": {"currentHuntId": self.active[0]}, f"setup:{self.session['user']['id']}": consoles})
        self.start_app()

    def hunt(self, form_id, count):
        hunt = self.site.create_hunt_in_game(self.session["token"], form_id, "sword-shield")
        self.site.request("POST", "/api/desktop/data/set-hunt-count", {"hunt_id": hunt, "count": count},
                          self.session["token"])
        return hunt

    # Driving the page

    def click(self, xpath):
        self.ui.click(self.ui.find(xpath))

    def type_into(self, xpath, text):
        self.ui.type_text(self.ui.find(xpath), text)

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def count_label(self):
        return self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")

    def at_each_size(self, name, check=None, show=None):
        """Looks at the screen in both sizes: nothing sideways, then the screen's own `check`; keeps
        a picture of each. `show` (an XPath) is scrolled into view first."""
        for width, height in SIZES:
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return [window.innerWidth, window.innerHeight]") == [width, height],
                     5, what=f"the window at {width}×{height}")
            if show:
                self.ui.scroll_into_view(self.ui.find(show))
            # Let the layout settle: a second look must find the same.
            wait_for(lambda: self.ui.execute(SIDEWAYS_JS) == self.ui.execute(SIDEWAYS_JS), 5, what="a settled layout")
            self.assertEqual(self.ui.execute(SIDEWAYS_JS), [], f"{name} at {width}×{height}")
            if check:
                check(width, height)
            self.picture(os.path.join(SHOTS, f"{name}-{width}x{height}.png"))
        self.ui.set_window_size(*SIZES[0])

    def picture(self, path):
        """A picture of the window once the web view has painted it: after a resize the view can show
        its last picture for a while, so it is taken until two in a row are the same."""
        last = []

        def settled():
            self.app.picture(path)
            with open(path, "rb") as f:
                last.append(f.read())
            colours = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout
            return len(last) > 1 and last[-1] == last[-2] and colours.isdigit() and int(colours) > 50
        wait_for(settled, 20, interval=0.5, what=f"a painted window for {os.path.basename(path)}")

    def text_shown(self, root_xpath, text):
        return self.ui.execute(TEXT_SHOWN_JS, {self.ui.ELEMENT_KEY: self.ui.find(root_xpath)}, text)

    # Checks of single screens

    def counts_and_odds_shown(self, width, height):
        """Every ended hunt's count shows whole, and so do the odds of the hunt counted by eight consoles."""
        current = f"//button[contains(@class, 'hunt-row')][contains(., {quoted(LONGEST)})]"
        self.assertIsNone(self.text_shown(current, "1 in 4,096"), f"the current hunt's odds at {width}×{height}")
        for _, name, count in ENDED:
            row = f"//li[contains(@class, 'ended-row')][contains(., {quoted(name)})]"
            self.ui.scroll_into_view(self.ui.find(row))
            self.assertIsNone(self.text_shown(row, f"{count:,}"), f"{name} at {width}×{height}")

    def counter_fits(self, width, height):
        """The count shows whole, and the session line of eight consoles is one line."""
        self.assertIsNone(self.text_shown("//button[contains(@class, 'count-button')]", f"{ACTIVE[0][2] + 2:,}"),
                          f"the count at {width}×{height}")
        line = self.ui.execute(SESSION_LINE_JS)
        self.assertIsNotNone(line, "the session line")
        self.assertEqual(line["wordLines"], 1, f"'this session' broken at {width}×{height}")
        self.assertLess(line["height"], 1.5 * line["wordHeight"], f"the session line wraps at {width}×{height}")
        for name in CONSOLES:
            self.assertIn(f"{name}: ", line["titled"], "the full session line on hover")

    def room_for_the_phase_box(self, width, height):
        """The phase box scrolls with a box that has the screen's height, and fits in it whole."""
        room = self.ui.execute("""
            const box = document.querySelector('.phases-box');
            let s = box.parentElement;
            while (s && !/auto|scroll/.test(getComputedStyle(s).overflowY)) s = s.parentElement;
            return {box: box.getBoundingClientRect().height, scroller: s ? s.clientHeight : 0};""")
        self.assertGreaterEqual(room["scroller"], 0.75 * height, f"the phase box's scrolling room at {width}×{height}")
        self.assertLessEqual(room["box"], room["scroller"], f"the phase box in its room at {width}×{height}")

    # The journeys

    def test_every_screen_fits_with_long_names_eight_consoles_and_seven_ended_hunts(self):
        # The counting screen of the current hunt, after two consoles counted by their hotkeys.
        wait_for(lambda: self.count_label() == "Count 1. 1,234,567 so far.", 20, what="the counting screen")
        wait_for(lambda: self.app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Digit8"}).get("value"),
                 10, what="the consoles' hotkeys")
        press("alt+1")
        wait_for(lambda: self.count_label() == "Count 1. 1,234,568 so far.", 10, what="the first console's count")
        press("alt+8")
        wait_for(lambda: self.count_label() == "Count 1. 1,234,569 so far.", 10, what="the eighth console's count")
        self.wait_text("this session")
        self.at_each_size("counter", self.counter_fits)

        self.click(button("Edit"))
        self.at_each_size("counter-edit", show=button("Save"))
        self.click(button("Cancel"))
        self.click(button("Log a phase"))
        self.type_into("//input[@id='pokemon-search']", LONGEST)
        self.click(f"//button[contains(@class, 'pokemon-search-hit')][starts-with(normalize-space(), {quoted(LONGEST)})]")
        self.at_each_size("counter-phase", self.room_for_the_phase_box, show=button("Log the phase"))
        self.click(button("Cancel"))

        # The hunt list with the ended hunts opened.
        self.click(button("← Hunts"))
        self.click(f"//summary[normalize-space()='Ended ({len(ENDED)})']")
        self.at_each_size("hunt-list", self.counts_and_odds_shown)

        self.click(button("New hunt"))
        self.type_into("//input[@id='pokemon-search']", LONGEST)
        self.click(f"//button[contains(@class, 'pokemon-search-hit')][starts-with(normalize-space(), {quoted(LONGEST)})]")
        self.ui.find("//select[@id='new-hunt-game']", 20)
        self.at_each_size("new-hunt")
        self.click(BACK)

        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.assertEqual(len(self.ui.find_all(labelled("Hunt"))), len(CONSOLES))
        self.at_each_size("settings")
        self.at_each_size("settings-consoles", show=f"({labelled('Hunt')})[last()]")

        self.click(button("Manage overlays"))
        self.click(button("Make an overlay"))
        self.ui.find("//button[@aria-pressed='true'][normalize-space()='Main']")
        self.click("//label[contains(., 'These hunts (up to 4)')]/input")
        for _, name, _ in ACTIVE[:2]:
            self.click(f"//label[contains(., {quoted(name)})]/input")
        self.click("//label[normalize-space()='Side by side']/input")
        self.at_each_size("overlays", show=PREVIEW)
        self.at_each_size("overlays-editor", show=button("Save"))

        # Found: the found screen names the long form in full.
        self.click(BACK)
        self.click(BACK)
        self.click(button("✦ Found it"))
        self.click(button("Found it"))
        self.wait_text(f"Shiny {LONGEST}. It's in your Pokédex.")
        self.at_each_size("found")

    def test_the_preview_shows_two_hunts_side_by_side_whole(self):
        token = self.session["token"]
        overlay = self.site.request("POST", "/api/desktop/data/create-overlay", {"name": "Duo"}, token)["data"]
        self.site.request("POST", "/api/desktop/data/update-overlay", {
            "overlay_id": overlay, "follow": "hunts", "hunt_ids": self.active[:2], "arrange": "row", "layout": "row"},
            token)
        wait_for(lambda: self.count_label() == "Count 1. 1,234,567 so far.", 20, what="the counting screen")
        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.ui.execute(RECORD_MESSAGES_JS)
        self.click(button("Manage overlays"))
        self.ui.find("//button[@aria-pressed='true'][normalize-space()='Duo']")

        def drawn():
            """The overlay page in the preview frame: its frame's size, the overlay's own size, the
            room between the two cards and the box it takes on screen, once both hunts are drawn."""
            return self.in_frame(PREVIEW, """
                const o = document.getElementById('overlay');
                const cards = o ? [...o.querySelectorAll('.hunt')] : [];
                if (cards.length !== 2 || o.querySelectorAll('.hunt .count').length !== 2) return null;
                const r = o.getBoundingClientRect();
                const apart = cards[1].offsetLeft - (cards[0].offsetLeft + cards[0].offsetWidth);
                return {frame: [innerWidth, innerHeight], own: [o.offsetWidth, o.offsetHeight], apart,
                        shown: [r.left, r.top, r.right, r.bottom]};""")

        def told():
            sizes = [m["data"] for m in self.ui.execute("return window.__messages")
                     if m["fromPreview"] and m["data"].get("type") == "velmora-overlay-size"]
            return sizes and sizes[-1]

        for width, height in SIZES:
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            self.ui.scroll_into_view(self.ui.find(PREVIEW))
            page = wait_for(drawn, 15, what="both hunts drawn in the preview")
            self.assertEqual(page["own"], [1280, 200], "the overlay's own size: two hunts side by side")
            self.assertEqual(page["apart"], 16, "room between the two cards")
            left, top, right, bottom = page["shown"]
            self.assertGreaterEqual(min(left, top), -0.5)
            self.assertLessEqual(right, page["frame"][0] + 0.5, f"the preview's width at {width}×{height}")
            self.assertLessEqual(bottom, page["frame"][1] + 0.5, f"the preview's height at {width}×{height}")
            self.assertGreater(right, 0.9 * page["frame"][0], "the overlay drawn as large as the frame allows")
            # The size told to the screen (and so to OBS) is the overlay's own, not the one it is drawn at.
            self.assertEqual(wait_for(told, 10, what="a size message"), {
                "type": "velmora-overlay-size", "width": 1280, "height": 200})
            wait_for(lambda: self.ui.execute(SIDEWAYS_JS) == [], 5, what=f"nothing sideways at {width}")
            self.picture(os.path.join(SHOTS, f"preview-duo-{width}x{height}.png"))

        # The page OBS shows (the link without the preview mark) draws the overlay at its own size.
        self.ui.execute("""
            const f = document.createElement('iframe');
            f.title = 'As OBS shows it';
            f.style.cssText = 'position:fixed;left:0;top:0;width:696px;height:400px;visibility:hidden';
            f.src = arguments[0];
            document.body.append(f);""", f"{URL}/overlay/{self.stored_token(overlay)}")
        page = wait_for(lambda: self.in_frame("//iframe[@title='As OBS shows it']", """
            const o = document.getElementById('overlay');
            if (!o || o.querySelectorAll('.hunt .count').length !== 2) return null;
            const r = o.getBoundingClientRect();
            return [r.width, r.height];"""), 15, what="the overlay page as OBS shows it")
        self.assertEqual(page, [1280, 200])

    def stored_token(self, overlay_id):
        overlays = self.site.request("GET", "/api/desktop/data/list-overlays", token=self.session["token"])["data"]
        return next(o["token"] for o in overlays if o["id"] == overlay_id)

    def in_frame(self, xpath, script):
        """Runs a script inside the page of a frame of the app's page."""
        ui = self.ui
        frame = ui.find(xpath)
        ui._request("POST", f"/session/{ui.session}/frame", {"id": {ui.ELEMENT_KEY: frame}})
        try:
            return ui.execute(script)
        finally:
            ui._request("POST", f"/session/{ui.session}/frame/parent", {})


if __name__ == "__main__":
    unittest.main()
