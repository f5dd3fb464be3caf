"""Screens that fit the window, end to end: the real app against a real velmora-site with the data of
a busy user (long form names, eight consoles with 30-character names on one hunt, one of them
watching a window with a 60-character label, long hotkeys, seven ended hunts with large counts, a
long e-mail address), each screen looked at in the window's first size and in its smallest, at
normal text size and with the desktop's text 1.5 times larger; the overlays screen's preview of two
hunts side by side and of a card with a long name and a 7-digit count; and the watch setup's
picture with named boxes. Nothing sticks out sideways, and every text cut short ends in an ellipsis
and carries its whole text as its title. Pictures of every screen go to the test artefacts folder
(fit/, and fit/large-text/ for the larger text).

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v fit_test
"""
import base64
import json
import os
import subprocess
import time
import unittest

from app_files import APP_ID, SESSION, keyring_clear, keyring_set, press
from auto_count_test import GameWindow
from harness import ARTIFACTS, UNSEEN_JS, App, stop_process, wait_for, x_server_of_its_own
from overlays_test import RECORD_MESSAGES_JS
from site_process import URL
from site_case import SiteCase, button, labelled, quoted

SHOTS = os.path.join(ARTIFACTS, "fit")
SIZES = ((380, 560), (340, 480))
PREVIEW = "//iframe[@title='Preview']"
BACK = "//header//button[starts-with(normalize-space(), '←')]"

LONGEST = "Rainbow Swirl Strawberry Sweet Alcremie"
# The odds of every hunt here, as shown: joined by no-break spaces.
ODDS = "1\u00a0in\u00a04,096"
# Active hunts: (form id, form name, count); the first is the current one.
ACTIVE = [(10353, LONGEST, 1_234_567), (10352, "Caramel Swirl Strawberry Sweet Alcremie", 88_888),
          (25, "Pikachu", 12)]
# Ended hunts, each with a count of its own.
ENDED = [(10457, "Rainbow Swirl Berry Sweet Alcremie", 9_999_999), (10466, "Rainbow Swirl Love Sweet Alcremie", 1_000_000),
         (10475, "Rainbow Swirl Star Sweet Alcremie", 765_432), (10484, "Rainbow Swirl Clover Sweet Alcremie", 54_321),
         (10351, "Ruby Swirl Strawberry Sweet Alcremie", 4_321), (10350, "Salted Cream Strawberry Sweet Alcremie", 321),
         (10349, "Lemon Cream Strawberry Sweet Alcremie", 7)]
# Eight consoles, each with a name as long as a name may be.
CONSOLES = ["Living room Switch OLED + dock", "Bedroom Switch Lite, turquoise", "Capture card on the study desk",
            "Old Switch from the loft, grey", "Brother's Switch (Shield, Ed.)", "Steam Deck on the sofa, docked",
            "Switch by the window, left one", "The eighth console, far right!"]
# Long hotkeys: the first two differ only in their last key.
LONG_KEYS = {"up": "Control+Alt+Shift+Super+NumpadDecimal", "down": "Control+Alt+Shift+Super+NumpadSubtract"}
LONG_CONSOLE_KEY = "Control+Alt+Shift+Super+NumpadMultiply"
# The label of the window a console watches, as long as an emulator's title gets.
WINDOW_LABEL = "PokeGame Battle Simulator — Game.py (Development Build 0.94)"
assert len(WINDOW_LABEL) == 60
# The hunt count the overlay card must hold: the largest of seven digits.
LARGEST_CARD_COUNT = 9_999_999

# What sticks out sideways: the page or any box that scrolls holding more than its width, and any
# element whose visible part (what the boxes around it that cut off their overflow leave of it)
# reaches past the window's edges. Text fields scroll their own text, so they are left out.
SIDEWAYS_JS = UNSEEN_JS + """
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
for (const el of document.querySelectorAll('#root *, body > :not(#root) *')) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0 || unseen(el)) continue;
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

# The first hunt's card on the overlay page: its name, cut at its end with an ellipsis and inside the
# card on both sides, and its count, whole and inside the card.
CARD_JS = """
const card = document.querySelector('#overlay .hunt');
const count = card && card.querySelector('.count');
if (!count) return null;
const name = card.querySelector('.name');
const c = card.getBoundingClientRect(), k = count.getBoundingClientRect();
const range = document.createRange();
range.selectNodeContents(count);
const digits = range.getBoundingClientRect();
const within = (r) => r.left >= c.left - 0.5 && r.right <= c.right + 0.5;
return Object.assign(name ? {name: name.textContent, cut: name.scrollWidth > name.clientWidth,
                             ellipsis: getComputedStyle(name).textOverflow === 'ellipsis',
                             inside: within(name.getBoundingClientRect())} : {},
                     {count: count.textContent, countWhole: count.scrollWidth <= count.clientWidth + 0.5,
                      countInside: within(k) && within(digits)});
"""
DESIGNS = ["classic", "badge", "fire", "water", "grass", "electric", "psychic", "ghost", "handheld", "textbox"]
# Every layout that shows a count (the sprite layout shows only the sprite).
LAYOUTS = ["row", "flipped", "card", "count"]

# Texts cut short: elements whose own text runs past their box, where the box cuts off what overflows
# (sideways, or after the lines a line clamp allows). Each must end in an ellipsis and carry its
# whole text as its title (its own, or that of an element around it); none is cut at its start.
# Text fields and lists scroll or open to show their text, so they are left out.
CUT_TEXT_JS = """
const out = [];
const flat = (t) => t.replace(/\\s+/g, ' ').trim();
for (const el of document.querySelectorAll('#root *, body > :not(#root) *')) {
  if (['INPUT', 'TEXTAREA', 'SELECT', 'OPTION'].includes(el.tagName)) continue;
  const style = getComputedStyle(el);
  if (/auto|scroll/.test(style.overflowX + style.overflowY)) continue;
  const r = el.getBoundingClientRect();
  const text = flat(el.textContent);
  // Texts only for screen readers sit in a box of one pixel.
  if (r.width <= 1 || r.height <= 1 || text === '') continue;
  const clamped = !['none', '', '0'].includes(style.webkitLineClamp);
  // Whole pixels, each of which may be rounded apart by one when the page is zoomed.
  const sideways = style.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1;
  const downwards = clamped && el.scrollHeight > el.clientHeight + 1;
  if (!sideways && !downwards) continue;
  const name = el.outerHTML.slice(0, 120);
  const ellipsis = clamped || (style.textOverflow === 'ellipsis' && !/flex|grid/.test(style.display));
  if (!ellipsis) out.push(`cut with no ellipsis: ${name}`);
  const titled = el.closest('[title]');
  const whole = text.replace(/^·\\s*/, '');
  if (!titled || !flat(titled.title).includes(whole)) out.push(`cut, and no title holds ${JSON.stringify(whole)}: ${name}`);
  const range = document.createRange();
  range.selectNodeContents(el);
  if (range.getBoundingClientRect().left < r.left - 0.5) out.push(`cut at its start: ${name}`);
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

# The counting screen's session line: for each console, its name, how wide it shows, whether it
# shows whole, its title and its count; and whether the words "this session" sit on one line.
SESSION_LINE_JS = """
const line = document.querySelector('.counter-sessions');
if (!line) return null;
const consoles = [...line.querySelectorAll('.counter-session')].map((el) => {
  const name = el.querySelector('.counter-session-name');
  return {name: name.textContent, width: name.clientWidth, whole: name.scrollWidth <= name.clientWidth + 1,
          title: name.title, count: el.querySelector('.counter-session-count').textContent};
});
const words = line.querySelector('.counter-sessions-label');
const range = document.createRange();
range.selectNodeContents(words);
return {consoles, wordLines: range.getClientRects().length};
"""

# Whether every line of a text's own element is whole: not cut at its end (a line clamp) or side.
# Sizes are whole pixels, which a zoomed page may round one apart.
WHOLE_TEXT_JS = """
const el = arguments[0];
return el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1;
"""

# The key buttons of the settings screen: each one's text, title and whether its text is cut.
KEY_BUTTONS_JS = """
return [...document.querySelectorAll('.key-button')].map((b) => ({
  text: b.textContent, title: b.title,
  cut: b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1}));
"""

# The boxes' name tags on the watch setup's picture: each tag's box and whether its name is cut,
# the picture's box and the shiny box's "✦".
TAGS_JS = """
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const picture = document.querySelector('.box-editor');
const shiny = document.querySelector('.box-editor-shiny');
return {picture: box(picture), shiny: shiny && box(shiny),
        tags: [...picture.querySelectorAll('.box-editor-tag')].map((t) => ({
          text: t.textContent, box: box(t), cut: t.scrollWidth > t.clientWidth + 0.5,
          ellipsis: getComputedStyle(t).textOverflow === 'ellipsis'}))};
"""


def write_settings(values):
    """Writes the app's settings file before it starts (the app reads it once, at start)."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "velmora.json"), "w") as f:
        json.dump(values, f, ensure_ascii=False)


class LargerScreen:
    """An X server of its own with a screen tall enough for the window's first size at 1.5 times the
    text (570 × 840 pixels), which the test's X clients (the app, xdotool, the pictures) use while
    it runs."""

    def start(self):
        self.xvfb, display = x_server_of_its_own("1280x1024")
        self.saved = os.environ["DISPLAY"]
        os.environ["DISPLAY"] = display
        return self

    def stop(self):
        os.environ["DISPLAY"] = self.saved
        stop_process(self.xvfb)


class FitCase(SiteCase):
    """Driving the page and looking at it in both sizes. `scale` is the desktop's text size: at 1.5
    the window's sizes are 1.5 times the page's."""

    scale = 1
    shots = SHOTS
    # The desktop's regional format for dates (LC_TIME), and the form "Date caught" then takes
    # (strftime's); none known, the fixed form.
    date_locale = ""
    date_form = "%-d %b %Y"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.screen = LargerScreen().start() if cls.scale != 1 else None

    @classmethod
    def tearDownClass(cls):
        if cls.screen:
            cls.screen.stop()
        super().tearDownClass()

    def start_app(self):
        # English messages; dates as the class says, whatever the machine's own locale.
        env = {"LC_ALL": "", "LANG": "C.UTF-8", "LC_TIME": self.date_locale}
        if self.scale != 1:
            env["GDK_DPI_SCALE"] = str(self.scale)
        self.app = App(env=env)
        self.stops.append(self.app.stop)
        self.app.start()
        self.ui = self.app.driver
        return self.app

    def window_size(self, width, height):
        """Asks for the window's size that lays the page out in `width` × `height` CSS pixels, and
        waits until it is."""
        self.ui.set_window_size(round(width * self.scale), round(height * self.scale))
        wait_for(lambda: self.ui.execute("return [window.innerWidth, window.innerHeight]") == [width, height],
                 5, what=f"the page at {width}×{height}")

    def click(self, xpath):
        """A click on an element. With larger text it is the desktop's own mouse: WebDriver's clicks
        miss by the zoom then (it places them in the page's CSS pixels as if they were the
        window's)."""
        element = self.ui.find(xpath)
        if self.scale == 1:
            self.ui.click(element)
            return
        self.ui.scroll_into_view(element)
        x, y = self.ui.execute("const r = arguments[0].getBoundingClientRect(); "
                               "return [(r.left + r.right) / 2, (r.top + r.bottom) / 2]", {self.ui.ELEMENT_KEY: element})
        window = self.app.main_window()
        subprocess.run(["xdotool", "mousemove", "--window", window, str(round(x * self.scale)),
                        str(round(y * self.scale)), "click", "1"], check=True)

    def type_into(self, xpath, text):
        self.ui.type_text(self.ui.find(xpath), text)

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def at_each_size(self, name, check=None, show=None):
        """Looks at the screen in both sizes: nothing sideways, then the screen's own `check`; keeps
        a picture of each. `show` (an XPath) is scrolled into view first."""
        for width, height in SIZES:
            self.window_size(width, height)
            if show:
                self.ui.scroll_into_view(self.ui.find(show))
            # Let the layout settle: a second look must find the same.
            wait_for(lambda: self.ui.execute(SIDEWAYS_JS) == self.ui.execute(SIDEWAYS_JS), 5, what="a settled layout")
            self.assertEqual(self.ui.execute(SIDEWAYS_JS), [], f"{name} at {width}×{height}")
            self.assertEqual(self.ui.execute(CUT_TEXT_JS), [], f"{name} at {width}×{height}")
            if check:
                check(width, height)
            self.picture(os.path.join(self.shots, f"{name}-{width}x{height}.png"))
        self.window_size(*SIZES[0])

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

    def whole(self, xpath):
        return self.ui.execute(WHOLE_TEXT_JS, {self.ui.ELEMENT_KEY: self.ui.find(xpath)})


class FitEndToEnd(FitCase):
    users = 0

    def setUp(self):
        super().setUp()
        type(self).users += 1
        # An address too long for the settings screen's line.
        self.session = self.site.sign_in(
            f"e2e-fit-{type(self).scale}-{type(self).users}.a.rather.long.address.for.a.hunter@example.com")
        keyring_set(SESSION, json.dumps(self.session))
        self.stops.append(lambda: keyring_clear(SESSION))
        token = self.session["token"]
        self.active = [self.hunt(form, count) for form, _, count in ACTIVE]
        for form, _, count in ENDED:
            self.site.request("POST", "/api/desktop/data/set-status", {
                "hunt_id": self.hunt(form, count), "status": "ended", "updated_at": "2026-01-01T00:00:00.000Z"}, token)
        consoles = [{"id": f"c0000{n:03d}", "name": name, "huntId": self.active[0],
                     "hotkey": LONG_CONSOLE_KEY if n == 2 else f"Alt+Digit{n + 1}", "auto": None}
                    for n, name in enumerate(CONSOLES)]
        # The second console watches a window that is not open now, known by its saved label.
        consoles[1]["auto"] = {
            "kind": "screen", "source": "window:4194311", "label": WINDOW_LABEL,
            "regions": [{"id": "box0", "name": "Battle text", "box": {"x": 0.05, "y": 0.7, "w": 0.9, "h": 0.25},
                         "reference": base64.b64encode(bytes(48 * 27 * 3)).decode(), "enabled": True}],
            "shiny": None, "text": None, "threshold": 0.1, "cooldownMs": 3000, "paused": True}
        write_settings({"settings": {"currentHuntId": self.active[0], "hotkeys": LONG_KEYS},
                        f"setup:{self.session['user']['id']}": consoles})
        self.start_app()

    def hunt(self, form_id, count):
        hunt = self.site.create_hunt_in_game(self.session["token"], form_id, "sword-shield")
        self.site.request("POST", "/api/desktop/data/set-hunt-count", {"hunt_id": hunt, "count": count},
                          self.session["token"])
        return hunt

    def count_label(self):
        return self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")

    # Checks of single screens

    def counts_and_odds_shown(self, width, height):
        """Every ended hunt's count shows whole, and so do the odds of the hunt counted by eight consoles."""
        current = f"//button[contains(@class, 'hunt-row')][contains(., {quoted(LONGEST)})]"
        self.assertIsNone(self.text_shown(current, ODDS), f"the current hunt's odds at {width}×{height}")
        for _, name, count in ENDED:
            row = f"//li[contains(@class, 'ended-row')][contains(., {quoted(name)})]"
            self.ui.scroll_into_view(self.ui.find(row))
            self.assertIsNone(self.text_shown(row, f"{count:,}"), f"{name} at {width}×{height}")

    def counter_fits(self, width, height):
        """The count shows whole; the hunted form's name shows whole on two lines, with the odds on
        one line under it; every console's count shows whole, after enough of its name to tell it
        (the whole name on hover)."""
        self.assertIsNone(self.text_shown("//button[contains(@class, 'count-button')]", f"{ACTIVE[0][2] + 2:,}"),
                          f"the count at {width}×{height}")
        name = "//p[contains(@class, 'counter-form')]"
        self.assertTrue(self.whole(name), f"the form's name cut at {width}×{height}")
        self.assertIsNone(self.text_shown(name, LONGEST), f"the form's name at {width}×{height}")
        self.assertIsNone(self.text_shown("//p[contains(@class, 'counter-detail')]", ODDS), f"the odds at {width}×{height}")
        self.assertEqual(self.ui.execute("""
            const walker = document.createTreeWalker(document.querySelector('.counter-detail'), NodeFilter.SHOW_TEXT);
            while (walker.nextNode() && !walker.currentNode.data.includes(arguments[0]));
            const node = walker.currentNode, at = node.data.indexOf(arguments[0]);
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + arguments[0].length);
            return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;""", ODDS), 1,
            f"the odds broken over two lines at {width}×{height}")
        line = self.ui.execute(SESSION_LINE_JS)
        self.assertIsNotNone(line, "the session line")
        self.assertEqual(line["wordLines"], 1, f"'this session' broken at {width}×{height}")
        counted = {0: 1, 7: 1}
        self.assertEqual([(c["name"], c["count"]) for c in line["consoles"]],
                         [(name, f": {counted.get(n, 0)}") for n, name in enumerate(CONSOLES)])
        for n, shown in enumerate(line["consoles"]):
            self.assertEqual(shown["title"], shown["name"])
            if not shown["whole"]:
                self.assertGreaterEqual(shown["width"], 100, f"{shown['name']} cut too short at {width}×{height}")
            row = f"(//span[@class='counter-session'])[{n + 1}]"
            self.assertIsNone(self.text_shown(row, shown["count"]), f"{shown['name']}'s count at {width}×{height}")

    def key_buttons_whole(self, width, height):
        """Every hotkey shows whole (on two lines where it must) and is the button's title too."""
        buttons = self.ui.execute(KEY_BUTTONS_JS)
        long_labels = ["Ctrl+Alt+Shift+Super+Num Decimal", "Ctrl+Alt+Shift+Super+Num Subtract"]
        self.assertEqual([b["text"] for b in buttons[:2]], long_labels)
        self.assertIn("Ctrl+Alt+Shift+Super+Num Multiply", [b["text"] for b in buttons])
        for b in buttons:
            self.assertFalse(b["cut"], f"{b['text']} cut at {width}×{height}")
            self.assertEqual(b["title"], b["text"])

    def consoles_shown(self, width, height):
        """The hotkeys show whole, and the watched console's way to its watch setup starts with its
        first words and carries its whole label as its title, however long the window's label."""
        self.key_buttons_whole(width, height)
        shown = self.ui.execute("""
            const b = document.querySelector('.console-auto-source').closest('button');
            const range = document.createRange();
            range.selectNodeContents(b);
            return {title: b.title, text: b.textContent,
                    start: range.getBoundingClientRect().left - b.getBoundingClientRect().left};""")
        self.assertEqual(shown["title"], f"Auto counting: {WINDOW_LABEL}")
        self.assertEqual(shown["text"], f"Auto counting: {WINDOW_LABEL}")
        self.assertAlmostEqual(shown["start"], 0, delta=0.5, msg=f"the label's start at {width}×{height}")

    def calendar_shown(self, width, height):
        """The date field's calendar is open on this month, inside the window."""
        self.assertIsNotNone(self.ui.execute("return document.querySelector('.catch-date-calendar')"),
                             f"the calendar at {width}×{height}")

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
        self.at_each_size("settings", self.key_buttons_whole)
        self.at_each_size("settings-consoles", self.consoles_shown, show=f"({labelled('Hunt')})[last()]")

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
        self.assertEqual(self.ui.execute("return document.querySelector('#found-date .catch-date-input').textContent"),
                         time.strftime(self.date_form), "today's date as the hunter writes dates")
        self.at_each_size("found")
        self.click("//button[contains(@class, 'catch-date-open')]")
        self.at_each_size("found-calendar", self.calendar_shown)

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
            self.window_size(width, height)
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
            self.picture(os.path.join(self.shots, f"preview-duo-{width}x{height}.png"))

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

    def test_a_long_name_and_a_seven_digit_count_fit_the_card_in_the_preview_and_on_the_page(self):
        token = self.session["token"]
        overlay = self.site.request("POST", "/api/desktop/data/create-overlay", {"name": "Card"}, token)["data"]
        self.site.request("POST", "/api/desktop/data/update-overlay", {
            "overlay_id": overlay, "follow": "hunts", "hunt_ids": self.active[:1], "layout": "card"}, token)
        wait_for(lambda: self.count_label() == "Count 1. 1,234,567 so far.", 20, what="the counting screen")
        self.site.request("POST", "/api/desktop/data/set-hunt-count",
                          {"hunt_id": self.active[0], "count": LARGEST_CARD_COUNT}, token)
        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.click(button("Manage overlays"))
        self.ui.find("//button[@aria-pressed='true'][normalize-space()='Card']")
        shown = {"name": LONGEST, "cut": True, "ellipsis": True, "inside": True, "count": f"{LARGEST_CARD_COUNT:,}",
                 "countWhole": True, "countInside": True}
        for width, height in SIZES:
            self.window_size(width, height)
            self.ui.scroll_into_view(self.ui.find(PREVIEW))
            self.assertEqual(wait_for(lambda: self.in_frame(PREVIEW, CARD_JS), 15, what="the card in the preview"),
                             shown, f"the preview at {width}×{height}")
            self.picture(os.path.join(self.shots, f"preview-card-{width}x{height}.png"))

        # The page OBS shows draws the card at its own size, with the same name and count: in every
        # design, and the count in every layout.
        for layout, design in [("card", d) for d in DESIGNS] + [(layout, "classic") for layout in LAYOUTS]:
            self.site.request("POST", "/api/desktop/data/update-overlay",
                              {"overlay_id": overlay, "layout": layout, "design": design}, token)
            seen = self.on_obs_page(overlay, CARD_JS)
            where = f"the {layout} layout in the {design} design as OBS shows it"
            self.assertEqual((seen["count"], seen["countWhole"], seen["countInside"]),
                             (f"{LARGEST_CARD_COUNT:,}", True, True), where)
            if layout == "card":
                self.assertEqual(seen, shown, where)

    def on_obs_page(self, overlay_id, script):
        """Runs a script inside the overlay's page as OBS loads it (the link without the preview
        mark), in a frame as large as the page needs, once it has drawn a hunt."""
        self.ui.execute("""
            document.querySelector('iframe[title="As OBS shows it"]')?.remove();
            const f = document.createElement('iframe');
            f.title = 'As OBS shows it';
            f.style.cssText = 'position:fixed;left:0;top:0;width:700px;height:500px;visibility:hidden';
            f.src = arguments[0];
            document.body.append(f);""", f"{URL}/overlay/{self.stored_token(overlay_id)}")
        return wait_for(lambda: self.in_frame("//iframe[@title='As OBS shows it']", script), 15,
                        what="the overlay as OBS shows it")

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


# Boxes on the watch setup's picture, in shares of its width and height: a wide one along the
# bottom, one near the top right, one at the right border, and the shiny box between them.
BOXES = [("Battle text box at the bottom", {"x": 0.05, "y": 0.7, "w": 0.55, "h": 0.25}),
         ("The HP bar of the wild Pokémon", {"x": 0.55, "y": 0.1, "w": 0.4, "h": 0.12}),
         ("Box by the right-hand border", {"x": 0.78, "y": 0.45, "w": 0.2, "h": 0.15})]
SHINY_BOX = {"x": 0.45, "y": 0.3, "w": 0.3, "h": 0.35}


class WatchPictureFits(FitCase):
    def test_box_tags_stay_inside_the_picture_apart_and_readable(self):
        game = GameWindow("Route 1")
        self.stops.append(game.stop)
        session = self.site.sign_in("e2e-fit-watch@example.com")
        keyring_set(SESSION, json.dumps(session))
        self.stops.append(lambda: keyring_clear(SESSION))
        hunt = self.site.create_hunt_in_game(session["token"], 16, "firered-leafgreen")
        reference = base64.b64encode(bytes(48 * 27 * 3)).decode()
        watch = {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "instance": game.instance(),
                 "regions": [{"id": f"box{n}", "name": name, "box": box, "reference": reference, "enabled": True}
                             for n, (name, box) in enumerate(BOXES)],
                 "shiny": {"box": SHINY_BOX, "level": "recommended"}, "text": None, "threshold": 0.1,
                 "cooldownMs": 3000, "paused": False}
        # A name as long as a name may be, cut in the title bar.
        console = {"id": "c0ffee02", "name": CONSOLES[0], "huntId": hunt, "hotkey": None, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})
        self.start_app()
        game.encounter()

        wait_for(lambda: self.ui.execute(
            "const b = document.querySelector('.count-button'); return b && b.getAttribute('aria-label')")
            == "Count 1. 0 so far.", 20, what="the counting screen")
        self.click(button("Settings"))
        self.ui.find("//h1[normalize-space()='Settings']")
        self.click("//button[contains(@class, 'console-auto')]")
        wait_for(lambda: self.ui.execute(
            "const i = document.querySelector('.box-editor-picture'); return !!i && i.naturalWidth > 0"),
            10, what="the window's picture")
        self.at_each_size("watch-boxes", self.tags_tidy, show="//div[contains(@class, 'box-editor')]")

    def tags_tidy(self, width, height):
        """Each box's tag lies inside the picture, clear of the other tags and of the shiny box's
        "✦", and shows its name whole or, where there is no room for it, at least a few letters of it
        before an ellipsis."""
        shown = self.ui.execute(TAGS_JS)
        left, top, right, bottom = shown["picture"]
        tags = shown["tags"]
        self.assertEqual(sorted(t["text"] for t in tags), sorted(name for name, _ in BOXES))
        for tag in tags:
            l, t, r, b = tag["box"]
            where = f"{tag['text']} at {width}×{height}"
            self.assertTrue(left - 0.5 <= l and r <= right + 0.5 and top - 0.5 <= t and b <= bottom + 0.5,
                            f"{where}: {tag['box']} outside the picture {shown['picture']}")
            if tag["cut"]:
                self.assertTrue(tag["ellipsis"], f"{where}: cut with no ellipsis")
                self.assertGreaterEqual(r - l, 30, f"{where}: too narrow to read")

        def apart(a, b):
            return a[2] <= b[0] + 0.5 or b[2] <= a[0] + 0.5 or a[3] <= b[1] + 0.5 or b[3] <= a[1] + 0.5
        boxes = [t["box"] for t in tags] + [shown["shiny"]]
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                self.assertTrue(apart(a, b), f"{a} and {b} overlap at {width}×{height}")



class FitEndToEndLargeText(FitEndToEnd):
    """The same screens with the desktop's text 1.5 times larger (GDK_DPI_SCALE, what large-text
    settings do for GTK programs): WebKit zooms the page by 1.5, and the window grows with it."""

    scale = 1.5
    shots = os.path.join(SHOTS, "large-text")
    # English messages, German dates.
    date_locale = "de_DE.UTF-8"
    date_form = "%d.%m.%Y"

    def test_the_window_never_lays_the_page_out_smaller_than_at_normal_text(self):
        wait_for(lambda: self.ui.execute("return [window.innerWidth, window.innerHeight]") == [380, 560], 20,
                 what="the page at its first size")
        self.assertEqual(self.ui.window_size(), (570, 840))
        # Asked for the normal smallest size, the window keeps its own, which is 1.5 times larger.
        self.ui.set_window_size(340, 480)
        wait_for(lambda: self.ui.window_size() == (510, 720), 5, what="the window at its smallest")
        wait_for(lambda: self.ui.execute("return [window.innerWidth, window.innerHeight]") == [340, 480], 5,
                 what="the page at its smallest")


class WatchPictureFitsLargeText(WatchPictureFits):
    scale = 1.5
    shots = os.path.join(SHOTS, "large-text")


if __name__ == "__main__":
    unittest.main()
