"""The overlays screen end to end: the real app against a real velmora-site, driven through its
screens with WebDriver. The live preview loads the site's own overlay page in its frame, which
answers the size it needs; the size reaches OBS (the fake obs-websocket server of tests/obs) when
the overlay is added there. Pictures of the screen go to the test artefacts folder, at the window's
first size and at its smallest.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v overlays_test
"""
import json
import math
import os
import queue
import sqlite3
import subprocess
import threading
import time
import unittest

from app_files import SESSION, keyring_clear, keyring_set
from harness import ARTIFACTS, ROOT, App, wait_for
from site_process import URL
from site_case import SiteCase, button, labelled, quoted

SHOTS = os.path.join(ARTIFACTS, "screens")
FIRST_SIZE = (380, 560)
SMALLEST = (340, 480)
FAKE_OBS = os.path.join(ROOT, "tests", "obs", "fake-obs-server.py")
OBS_PORT_ACCOUNT = "obs-port"


PREVIEW = "//iframe[@title='Preview']"

# The other Pokémon tracked, as the overlay page draws them: each tally's name, whether it is cut
# (and how), its count, and whether the count shows whole inside the line; and what the line shows
# of tallies left out.
OTHERS_JS = """
const line = document.querySelector('#overlay .others');
if (!line) return null;
const box = line.getBoundingClientRect();
const tallies = [...line.querySelectorAll('.tally')].map((t) => {
  const name = t.querySelector('.tally-name'), count = t.querySelector('.tally-count');
  const r = count.getBoundingClientRect();
  return {name: name.textContent, cut: name.scrollWidth > name.clientWidth, end: getComputedStyle(name).textOverflow,
          count: count.textContent,
          whole: count.scrollWidth <= count.clientWidth + 0.5 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5};
});
const more = line.querySelector('.tally-more');
return {tallies, more: more && more.textContent};
"""

# Keeps every message the app's page receives from another window, with where it came from.
RECORD_MESSAGES_JS = """
window.__messages = [];
window.addEventListener('message', (e) => {
  const frame = document.querySelector('iframe[title="Preview"]');
  window.__messages.push({origin: e.origin, fromPreview: !!frame && e.source === frame.contentWindow,
                          data: JSON.parse(JSON.stringify(e.data))});
});
"""


class FakeObs:
    """The fake obs-websocket server, started on a free loopback port and driven by its commands."""

    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", FAKE_OBS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = json.loads(self.lines.get(timeout=30))
        assert first["event"] == "listening", first
        self.port = first["port"]
        self.next_id = 0

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def command(self, cmd, **body):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, **body}) + "\n")
        self.proc.stdin.flush()
        while True:
            event = json.loads(self.lines.get(timeout=30))
            if event.get("event") == "reply" and event.get("id") == self.next_id:
                return event

    def browser_sources(self):
        return [i for i in self.command("state")["inputs"] if i["inputKind"] == "browser_source"]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def clipboard_text():
    """The text on the desktop's clipboard, as another application reads it."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    return subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=30).stdout


class OverlaysEndToEnd(SiteCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.obs = FakeObs()

    @classmethod
    def tearDownClass(cls):
        cls.obs.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.session = self.site.sign_in("e2e-overlays@example.com")
        keyring_set(SESSION, json.dumps(self.session))
        keyring_set(OBS_PORT_ACCOUNT, str(self.obs.port))
        self.hunts = [self.site.create_hunt(self.session["token"], form) for form in (25, 4)]
        self.app = App()
        self.app.start()
        self.ui = self.app.driver

    def tearDown(self):
        self.app.stop()
        keyring_clear(SESSION)
        keyring_clear(OBS_PORT_ACCOUNT)
        super().tearDown()

    # Driving the page

    def click(self, xpath):
        self.ui.click(self.ui.find(xpath))

    def choose(self, select_label, option_text):
        self.click(f"{labelled(select_label)}/option[normalize-space()={quoted(option_text)}]")

    def wait_text(self, text, timeout=15):
        return wait_for(lambda: text in self.ui.page_text(), timeout, what=f"the text {text!r} on the screen")

    def message_line(self):
        return self.ui.execute("const m = document.querySelector('.overlays-message'); return m && m.textContent")

    def sizes(self):
        """The size messages the screen received from its preview frame, oldest first."""
        return [m for m in self.ui.execute("return window.__messages") if m["data"].get("type") == "velmora-overlay-size"]

    def in_preview(self, script):
        """Runs a script inside the preview frame's page (the website's overlay page)."""
        ui = self.ui
        frame = ui.find(PREVIEW)
        ui._request("POST", f"/session/{ui.session}/frame", {"id": {ui.ELEMENT_KEY: frame}})
        try:
            return ui.execute(script)
        finally:
            ui._request("POST", f"/session/{ui.session}/frame/parent", {})

    def overlay_classes(self):
        return self.in_preview("const o = document.getElementById('overlay'); return o ? o.className : null")

    def stored_overlays(self):
        return self.site.request("GET", "/api/desktop/data/list-overlays", token=self.session["token"])["data"]

    def shoot(self, name, show=None):
        """The window at its first size and at its smallest, checked for anything cut off; `show`
        (an XPath) is scrolled into view first."""
        for (width, height), suffix in ((FIRST_SIZE, ""), (SMALLEST, "-smallest")):
            self.ui.set_window_size(width, height)
            wait_for(lambda: self.ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            if show:
                self.ui.scroll_into_view(self.ui.find(show))
            time.sleep(0.4)
            self.assertEqual(self.clipped(), [], f"cut off on {name} at {width}×{height}")
            self.picture(os.path.join(SHOTS, f"{name}{suffix}.png"))
        self.ui.set_window_size(*FIRST_SIZE)

    def picture(self, path):
        """A picture of the window once the web view has painted it: just after the preview frame
        first shows, the view can still be blank while it starts compositing the frame."""
        def painted():
            self.app.picture(path)
            colours = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout
            return colours.isdigit() and int(colours) > 100
        wait_for(painted, 10, interval=0.3, what=f"a painted window for {os.path.basename(path)}")

    def clipped(self):
        """Elements that stick out of the window sideways, or boxes that hide part of what they hold
        by scrolling sideways."""
        return self.ui.execute("""
            const out = [];
            const width = document.documentElement.clientWidth;
            for (const el of document.querySelectorAll('#root *')) {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || r.height === 0) continue;
              const name = el.outerHTML.slice(0, 120);
              if (r.right > width + 0.5 || r.left < -0.5) out.push('outside the window: ' + name);
              else if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible'
                       && el.tagName !== 'INPUT' && el.tagName !== 'SELECT')
                out.push('scrolls sideways: ' + name);
            }
            return out;""")

    def on_obs_page(self, token, script):
        """Runs a script inside the overlay's page as OBS loads it (the link without the preview
        mark), in a frame of the app's page, once it answers."""
        self.ui.execute("""
            document.querySelector('iframe[title="As OBS shows it"]')?.remove();
            const f = document.createElement('iframe');
            f.title = 'As OBS shows it';
            f.style.cssText = 'position:fixed;left:0;top:0;width:700px;height:500px;visibility:hidden';
            f.src = arguments[0];
            document.body.append(f);""", f"{URL}/overlay/{token}")
        ui = self.ui

        def run():
            ui._request("POST", f"/session/{ui.session}/frame",
                        {"id": {ui.ELEMENT_KEY: ui.find("//iframe[@title='As OBS shows it']")}})
            try:
                return ui.execute(script)
            finally:
                ui._request("POST", f"/session/{ui.session}/frame/parent", {})
        return wait_for(run, 15, what="the overlay as OBS shows it")

    # The journey

    def test_the_other_pokemon_tracked_show_their_counts_whole(self):
        # Two tallies of the longest form names there are, each at the largest count a hunt keeps.
        token = self.session["token"]
        hunt = self.hunts[0]
        names = {10352: "Caramel Swirl Strawberry Sweet Alcremie", 10353: "Rainbow Swirl Strawberry Sweet Alcremie"}
        for form in names:
            self.site.request("POST", "/api/desktop/data/track-hunt-tally", {"hunt_id": hunt, "form_id": form}, token)
        with sqlite3.connect(self.site.db, timeout=5) as db:
            db.execute("UPDATE hunt_tallies SET count = 10000000 WHERE hunt_id = ?", (hunt,))
        overlay = self.site.request("POST", "/api/desktop/data/create-overlay", {"name": "Others"}, token)["data"]
        self.site.request("POST", "/api/desktop/data/update-overlay", {
            "overlay_id": overlay, "follow": "hunts", "hunt_ids": [hunt], "layout": "row", "show_others": True}, token)
        whole = {"tallies": [{"name": name, "cut": True, "end": "ellipsis", "count": "10,000,000", "whole": True}
                             for name in names.values()], "more": None}

        self.click(button("Settings"))
        self.click(button("Manage overlays"))
        self.click(button("Others"))
        self.ui.find("//button[@aria-pressed='true'][normalize-space()='Others']")
        self.assertEqual(wait_for(lambda: self.in_preview(OTHERS_JS), 15, what="the others line in the preview"),
                         whole, "the preview")
        stored = next(o for o in self.stored_overlays() if o["id"] == overlay)
        for layout in ("row", "flipped", "card"):
            self.site.request("POST", "/api/desktop/data/update-overlay", {"overlay_id": overlay, "layout": layout},
                              token)
            self.assertEqual(self.on_obs_page(stored["token"], OTHERS_JS), whole, f"the {layout} layout as OBS shows it")

        # Eight such tallies are more than the narrowest card holds: those at the end give way,
        # whole, to how many more there are, and every count shown is whole.
        for form in (1, 4, 7, 16, 19, 133):
            self.site.request("POST", "/api/desktop/data/track-hunt-tally", {"hunt_id": hunt, "form_id": form}, token)
        with sqlite3.connect(self.site.db, timeout=5) as db:
            db.execute("UPDATE hunt_tallies SET count = 10000000 WHERE hunt_id = ?", (hunt,))
        seen = self.on_obs_page(stored["token"], OTHERS_JS)
        self.assertTrue(seen["tallies"] and all(t["whole"] and t["count"] == "10,000,000" for t in seen["tallies"]),
                        seen)
        self.assertEqual(seen["more"], f"+{8 - len(seen['tallies'])}")


    def test_an_overlay_made_previewed_saved_added_to_obs_and_its_link_copied(self):
        self.click(button("Settings"))
        self.click(button("Manage overlays"))
        self.ui.find("//h1[normalize-space()='Overlays']")
        self.ui.find(button("Make an overlay"))
        self.shoot("overlays-empty")
        self.ui.execute(RECORD_MESSAGES_JS)
        self.click(button("Make an overlay"))
        self.ui.find("//button[@aria-pressed='true'][normalize-space()='Main']")
        [overlay] = self.stored_overlays()
        link = f"{URL}/overlay/{overlay['token']}"
        self.assertEqual(self.ui.execute("return document.querySelector('iframe[title=\"Preview\"]').src"),
                         link + "?preview=1")
        self.assertEqual(self.ui.execute("return document.querySelector('input[aria-label=\"Link\"]').value"), link)

        # The frame holds the site's overlay page, drawn with the working copy, and tells its size.
        wait_for(lambda: self.sizes(), 15, what="a size message from the preview")
        first = self.sizes()[-1]
        self.assertEqual((first["origin"], first["fromPreview"]), (URL, True))
        self.assertGreaterEqual(first["data"]["width"], 640)
        self.assertGreaterEqual(first["data"]["height"], 200)
        wait_for(lambda: "design-classic" in (self.overlay_classes() or ""), 10, what="the overlay page drawn")
        self.assertIn("layout-row", self.overlay_classes())
        self.shoot("overlays")

        # Unsaved changes show in the preview at once, with the size they need; the site keeps the old.
        self.choose("Design", "Water")
        self.choose("Layout", "Count only")
        wait_for(lambda: "design-water" in self.overlay_classes() and "layout-count" in self.overlay_classes(),
                 10, what="the preview following the edits")
        wait_for(lambda: self.sizes()[-1]["data"]["width"] < first["data"]["width"], 10,
                 what="a smaller size for the count-only layout")
        measured = self.sizes()[-1]["data"]
        self.assertEqual((self.stored_overlays()[0]["design"], self.stored_overlays()[0]["layout"]), ("classic", "row"))
        self.click("//label[contains(., 'These hunts (up to 4)')]/input")
        self.click("//label[contains(., 'Pikachu')]/input")
        self.shoot("overlays-editor", show=button("Save"))

        self.click(button("Save"))
        wait_for(lambda: self.stored_overlays()[0]["design"] == "water", 10, what="the saved design")
        self.assertEqual(self.stored_overlays()[0]["layout"], "count")
        self.assertEqual(self.stored_overlays()[0]["hunt_ids"], [self.hunts[0]])
        wait_for(lambda: self.message_line() == "Saved. An open overlay picks it up within a few seconds.", 10,
                 what="the saved message")

        # "Add to OBS" places a browser source sized to what the preview measured, with room around it.
        self.click(button("Add to OBS"))
        wait_for(lambda: self.message_line() == 'Added "Main" to the scene on air in OBS.', 15, what="the OBS message")
        [source] = [s for s in self.obs.browser_sources() if s["inputName"].endswith(overlay["id"][:4])]
        self.assertEqual(source["inputName"], f"Velmora · Main · {overlay['id'][:4]}")
        self.assertEqual(source["inputSettings"], {
            "url": link,
            "width": 2 * math.ceil((measured["width"] + 16) / 2),
            "height": 2 * math.ceil((measured["height"] + 16) / 2)})

        # The link goes to the clipboard, where other applications find it.
        self.click(button("Copy"))
        wait_for(lambda: self.message_line() == "Link copied.", 10, what="the copied message")
        self.assertEqual(clipboard_text(), link)
        self.shoot("overlays-link", show=button("Copy"))
        self.click("//summary[normalize-space()='OBS connection']")
        self.shoot("overlays-obs-connection", show=button("Save and connect"))

        # A new link: the old one stops working and the preview loads the new one.
        self.click(button("New link"))
        self.wait_text("The old link stops working.")
        self.shoot("overlays-new-link", show=button("Yes"))
        self.click(button("Yes"))
        wait_for(lambda: self.message_line() == "New link made. Add it to OBS again.", 10, what="the new link")
        token = self.stored_overlays()[0]["token"]
        self.assertNotEqual(token, overlay["token"])
        wait_for(lambda: self.ui.execute("return document.querySelector('iframe[title=\"Preview\"]').src")
                 == f"{URL}/overlay/{token}?preview=1", 10, what="the preview on the new link")
        wait_for(lambda: "design-water" in (self.overlay_classes() or ""), 10, what="the new link's page drawn")


if __name__ == "__main__":
    unittest.main()
