"""The native shell end to end: window, single instance and deep links, the command bridge, the
page's security policy, events, the tray, the lock watch and the quit protocol."""
import http.server
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from auto_count_test import GameWindow
from dbus_tools import BusPeer, SystemBus, Tray
from harness import APP, ROOT, App, run_app_once, wait_for


# Keeps one event (with one payload, or any when null) from the page's own listeners; events the
# test records later are still seen, as the recorder wraps this.
DROP_JS = """
const [name, payload] = arguments;
const deliver = window.__VELMORA_EVENT__;
window.__VELMORA_EVENT__ = (e, p) => {
  if (e === name && (payload === null || p === payload)) return;
  deliver(e, p);
};
"""


def blank_png(width, height):
    """A white 8-bit grey PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Calls through the page extension, all at once; each gives {length, head (8 bytes), middle (the
# RGBA of the frame's middle pixel)} or {error}.
NATIVE_JS = """
const [calls, done] = arguments;
const middle = (buf) => {
  const view = new DataView(buf);
  const w = view.getUint32(0, true), h = view.getUint32(4, true);
  const at = 8 + (Math.floor(h / 2) * w + Math.floor(w / 2)) * 4;
  return Array.from(new Uint8Array(buf, at, 4));
};
Promise.all(calls.map(([cmd, args]) => window.__VELMORA_NATIVE__(cmd, args).then(
  (buf) => buf instanceof ArrayBuffer
    ? {length: buf.byteLength, head: Array.from(new Uint8Array(buf, 0, 8)), middle: middle(buf)}
    : {error: 'no ArrayBuffer: ' + String(buf)},
  (e) => ({error: String(e)})))).then(done);
"""


def visible_window_ids():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velmora$"],
                         capture_output=True, text=True).stdout.split()
    return out


def window_place(wid):
    """Where the window is on the screen: its top left corner, (x, y)."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values.get("X", -1)), int(values.get("Y", -1))


def window_size(app):
    return app.driver.execute("return [window.innerWidth, window.innerHeight]")


class WindowAndInstanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App().start()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def setUp(self):
        # Every test starts with the window shown.
        self.app.call("plugin:window|show")
        wait_for(lambda: self.app.call("plugin:window|is_visible")["value"], 5, what="window shown")

    def test_window_opens_at_its_size_and_never_shrinks_below_the_minimum(self):
        self.assertEqual(window_size(self.app), [380, 560])
        self.assertEqual(self.app.call("plugin:window|inner_size")["value"], {"width": 380, "height": 560})
        self.assertEqual(self.app.call("plugin:window|title")["value"], "Velmora")
        wid = wait_for(visible_window_ids, 5, what="a visible window")[0]
        subprocess.run(["xdotool", "windowsize", wid, "100", "100"], check=True)
        time.sleep(0.5)
        size = self.app.call("plugin:window|inner_size")["value"]
        w, h = size["width"], size["height"]
        self.assertGreaterEqual(w, 340)
        self.assertGreaterEqual(h, 480)
        subprocess.run(["xdotool", "windowsize", wid, "900", "700"], check=True)
        wait_for(lambda: window_size(self.app) == [900, 700], 5, what="the larger size")
        subprocess.run(["xdotool", "windowsize", wid, "380", "560"], check=True)

    def test_the_window_carries_the_apps_own_32_pixel_icon(self):
        wid = wait_for(visible_window_ids, 5, what="a visible window")[0]
        # As plain numbers, not xprop's drawing of the icon.
        icon = subprocess.run(["xprop", "-id", wid, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"],
                              capture_output=True, text=True, check=True).stdout
        values = [int(v) for v in icon.split("=", 1)[1].split(",")]
        self.assertEqual(values[:2], [32, 32])
        pixels = values[2:]
        self.assertEqual(len(pixels), 32 * 32)
        self.assertEqual(pixels[0] >> 24, 0, "the corners are transparent")
        self.assertEqual(pixels[16 * 32 + 16] >> 24, 255, "the middle is opaque")

    def test_close_hides_while_clock_and_process_go_on_and_a_second_launch_shows_it(self):
        self.app.record("clock")
        subprocess.run(["wmctrl", "-c", "Velmora"], check=True)
        wait_for(lambda: not self.app.call("plugin:window|is_visible")["value"], 5, what="window hidden")
        self.app.clear_seen()
        time.sleep(1.5)
        self.assertTrue(self.app.running())
        self.assertGreater(len(self.app.seen("clock")), 5, "clock events stop while the window is hidden")

        started = time.monotonic()
        self.assertEqual(run_app_once([]), 0)
        self.assertLess(time.monotonic() - started, 10)
        wait_for(lambda: self.app.call("plugin:window|is_visible")["value"], 5, what="window shown again")
        wait_for(lambda: self.app.call("plugin:window|is_focused")["value"], 5, what="window focused")
        self.assertTrue(self.app.running())
        self.assertEqual(len(visible_window_ids()), 1)

    def test_a_window_hidden_and_shown_again_comes_back_where_it_was_put(self):
        wid = wait_for(visible_window_ids, 5, what="a visible window")[0]
        before = window_place(wid)
        self.addCleanup(lambda: subprocess.run(["xdotool", "windowmove", wid, str(before[0]), str(before[1])]))
        # By the window's own close (which hides it) and a second launch; by the page's hide and show.
        ways = (("close, second launch", lambda: subprocess.run(["wmctrl", "-c", "Velmora"], check=True),
                 lambda: self.assertEqual(run_app_once([]), 0)),
                ("the page's hide and show", lambda: self.app.call("plugin:window|hide"),
                 lambda: self.app.call("plugin:window|show")))
        for (way, hide, show), place in zip(ways, ((890, 60), (23, 211))):
            subprocess.run(["xdotool", "windowmove", wid, *map(str, place)], check=True)
            wait_for(lambda: window_place(wid) == place, 5, what=f"the window moved to {place}")
            hide()
            wait_for(lambda: not self.app.call("plugin:window|is_visible")["value"], 5, what="window hidden")
            show()
            wait_for(lambda: visible_window_ids() == [wid], 5, what="the window shown again")
            wait_for(lambda: window_place(wid) == place, 5, what=f"the window back at {place} after {way}")

    def test_a_link_given_to_a_second_launch_reaches_the_page(self):
        self.app.record("deep-link://new-url")
        link = "velmora://auth/callback?code=123456&state=x%20y"
        self.assertEqual(run_app_once([link, "--not-a-link", "https://example.com"]), 0)
        events = wait_for(lambda: self.app.seen("deep-link://new-url"), 5, what="the deep-link event")
        self.assertEqual(events[0]["payload"], [link])
        # This launch had no link of its own.
        self.assertIsNone(self.app.call("plugin:deep-link|get_current")["value"])

    def test_xdg_open_of_a_velmora_link_reaches_the_running_app(self):
        subprocess.run([os.path.join(ROOT, "scripts", "install-desktop-entry"), APP], check=True)
        handler = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/velmora"],
                                 capture_output=True, text=True).stdout.strip()
        self.assertEqual(handler, "velmora.desktop")
        self.app.record("deep-link://new-url")
        self.app.clear_seen()
        link = "velmora://auth/callback?code=654321"
        subprocess.run(["xdg-open", link], timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        events = wait_for(lambda: self.app.seen("deep-link://new-url"), 10, what="the link from xdg-open")
        self.assertEqual(events[0]["payload"], [link])
        self.assertEqual(len(visible_window_ids()), 1)

    def test_page_timers_keep_their_pace_while_the_window_is_hidden(self):
        self.app.driver.execute("window.__beats = 0; window.__beat = setInterval(() => window.__beats++, 100);")
        self.app.call("plugin:window|hide")
        wait_for(lambda: not self.app.call("plugin:window|is_visible")["value"], 5, what="window hidden")
        self.app.driver.execute("window.__beats = 0")
        time.sleep(2)
        beats = self.app.driver.execute("clearInterval(window.__beat); return window.__beats")
        self.assertGreaterEqual(beats, 12, "timers of the hidden page are throttled")

    def test_clock_arrives_about_ten_times_a_second(self):
        self.app.record("clock")
        self.app.clear_seen()
        time.sleep(3)
        ticks = self.app.seen("clock")
        self.assertTrue(all(t["payload"] is None for t in ticks))
        self.assertGreaterEqual(len(ticks), 15)
        self.assertLessEqual(len(ticks), 40)


def thread_named(pid, name):
    """The id of the process's thread of that name, or None."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() == name:
                    return tid
        except OSError:
            pass
    return None


def wakes(pid, tid):
    """How often the thread has gone to sleep and woken again so far."""
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))


class ClockTickerTest(unittest.TestCase):
    def test_the_clock_thread_sleeps_until_the_page_listens_to_the_clock(self):
        # The app's own page waits on the page extension's wake, not on the clock event.
        with App() as app:
            pid = app.proc.pid
            tid = wait_for(lambda: thread_named(pid, "velmora-clock"), 10, what="the clock thread")
            before = wakes(pid, tid)
            time.sleep(1.5)
            self.assertLessEqual(wakes(pid, tid) - before, 1, "the clock ticks with nobody listening")
            app.record("clock")
            wait_for(lambda: len(app.seen("clock")) >= 5, 10, what="clock events once the page listens")
            self.assertGreaterEqual(wakes(pid, tid) - before, 5)


class FirstLaunchLinkTest(unittest.TestCase):
    def test_the_first_launch_link_is_the_current_link(self):
        link = "velmora://auth/connect?code=abc&state=s1"
        with App(args=[link]) as app:
            self.assertEqual(app.call("plugin:deep-link|get_current")["value"], [link])


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = os.environ["HOME"]
        cls.app = App().start()
        # The page quits on the tray's "quit"; here it only has to reach the page.
        cls.app.driver.execute(DROP_JS, "tray-action", "quit")
        # The tray item has no menu, and so nothing on the bus, until the page's first set_tray.
        assert cls.app.call("set_tray", {"title": "", "hunts": [], "timerRunning": False, "autoOn": False})["ok"]
        cls.tray = Tray(cls.app.proc.pid)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def tray_state(self, **overrides):
        state = {"title": "42", "hunts": [{"id": "h1", "name": "Pikachu"}, ["h2", "Eevee"]], "current": "h1",
                 "timerRunning": False, "autoOn": False}
        state.update(overrides)
        return state

    def menu_showing(self, label, enabled):
        """The tray menu's items once the bus shows the item `label` enabled or not: a menu that
        changed reaches the bus a moment after set_tray has answered."""
        def items():
            _, shown = self.tray.layout()
            return shown if any(i["label"] == label and i["enabled"] == enabled for i in shown) else None
        return wait_for(items, 15, what=f"the tray menu with {label!r} {'enabled' if enabled else 'disabled'}")

    def test_bad_calls_fail_naming_key_and_command_and_leave_the_tray_alone(self):
        self.assertTrue(self.app.call("set_tray", self.tray_state())["ok"])
        self.menu_showing("Count up", True)
        before = self.tray.layout()
        label_before = self.tray.label()
        bad = [
            ("set_tray", {"hunts": [], "timerRunning": False, "autoOn": False}, "title"),
            ("set_tray", self.tray_state(timerRunning="true", title="changed"), "timerRunning"),
            ("set_tray", self.tray_state(hunts=[{"id": "x"}], title="changed"), "hunts"),
            ("capture_frame", {"id": "display:1", "width": -1}, "width"),
            ("capture_frame", {"id": "display:1", "width": 320.5}, "width"),
            ("read_text", {"picture": [0, 256]}, "picture"),
            ("read_text", {"picture": [-1]}, "picture"),
            ("capture_allowed", {}, "ask"),
            ("keychain_set", {"key": "k"}, "value"),
        ]
        for cmd, args, key in bad:
            with self.subTest(cmd=cmd, key=key):
                r = self.app.call(cmd, args)
                self.assertFalse(r["ok"])
                self.assertIsInstance(r["error"], str)
                self.assertIn(f"`{key}`", r["error"])
                self.assertIn(f"`{cmd}`", r["error"])
        r = self.app.call("Set_tray", self.tray_state())
        self.assertFalse(r["ok"])
        self.assertIn("not found", r["error"])
        self.assertEqual(self.tray.layout(), before)
        self.assertEqual(self.tray.label(), label_before)

    def test_tray_menu_follows_set_tray_and_its_clicks_reach_the_page(self):
        self.app.record("tray-action")
        self.assertTrue(self.app.call("set_tray", self.tray_state())["ok"])
        items = self.menu_showing("Count up", True)
        labels = [i["label"] for i in items if i["type"] != "separator"]
        self.assertEqual(labels, ["Count up", "Count down", "Start timer", "Turn auto counting on", "Switch hunt",
                                  "Open Velmora", "Quit Velmora"])
        switch = items[4]
        self.assertEqual([c["label"] for c in switch["children"]], ["\u2713 Pikachu", "Eevee"])
        self.assertEqual(self.tray.label(), "42")

        self.assertTrue(self.app.call("set_tray", self.tray_state(title="", current=None, hunts=[], timerRunning=True,
                                                                 autoOn=True))["ok"])
        items = self.menu_showing("Count up", False)
        enabled = {i["label"]: i["enabled"] for i in items}
        self.assertFalse(enabled["Count up"])
        self.assertFalse(enabled["Pause timer"])
        self.assertTrue(enabled["Turn auto counting off"])
        self.assertFalse(enabled["Switch hunt"])
        self.assertEqual(self.tray.label(), "")

        self.assertTrue(self.app.call("set_tray", self.tray_state())["ok"])
        self.menu_showing("Count up", True)  # clicks go to the ids of the menu on the bus
        self.app.clear_seen()
        for label in ["Count up", "Eevee", "Quit Velmora"]:
            self.tray.click(label)
        got = wait_for(lambda: len(self.app.seen("tray-action")) >= 3 and self.app.seen("tray-action"), 15,
                       what="tray actions")
        self.assertEqual([e["payload"] for e in got], ["up", "select:h2", "quit"])
        self.assertTrue(self.app.running(), "Quit Velmora must only reach the page")

        # "Open Velmora" shows the hidden window and is still reported.
        self.app.call("plugin:window|hide")
        self.app.clear_seen()
        self.tray.click("Open Velmora")
        wait_for(lambda: self.app.call("plugin:window|is_visible")["value"], 15, what="window shown by the tray")
        wait_for(lambda: [e["payload"] for e in self.app.seen("tray-action")] == ["open"], 15, what="open action")

    def test_service_commands_are_checked_against_the_permission_set(self):
        self.assertEqual(self.app.call("plugin:app|version")["value"], "0.3.1")
        for cmd in ["plugin:fs|read_file", "plugin:window|close", "plugin:shell|execute"]:
            with self.subTest(cmd=cmd):
                r = self.app.call(cmd, {"path": "/etc/passwd"})
                self.assertFalse(r["ok"])
                self.assertIn("not allowed", r["error"])
        r = self.app.call("plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertFalse(r["ok"])
        # Permitted but not part of this shell: not found.
        r = self.app.call("plugin:menu|new", {})
        self.assertFalse(r["ok"])
        self.assertIn("not found", r["error"])

    def test_opener_hands_allowed_addresses_to_the_default_handler(self):
        log = os.path.join(tempfile.mkdtemp(), "opened")
        apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        script = os.path.join(apps, "log-url.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
        os.chmod(script, 0o755)
        with open(os.path.join(apps, "log-url.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Log\nExec={script} %u\n"
                    "MimeType=x-scheme-handler/mailto;x-scheme-handler/https;\n")
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=log-url.desktop\n"
                    "x-scheme-handler/https=log-url.desktop\n")
        for url in ["mailto:a@b.example", "https://example.com/x?y=1"]:
            r = self.app.call("plugin:opener|open_url", {"url": url})
            self.assertTrue(r["ok"], r)
        def opened():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return sorted(f.read().split())
        wait_for(lambda: len(opened()) == 2, 10, what="the handler")
        self.assertEqual(opened(), ["https://example.com/x?y=1", "mailto:a@b.example"])

    def test_obs_settings_come_from_obs_own_file(self):
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "obs-studio", "plugin_config", "obs-websocket")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config.json"), "w") as f:
            json.dump({"server_port": 4456, "auth_required": True, "server_password": "s3cret", "x": 1}, f)
        r = self.app.call("obs_settings", {"ignored": True})
        self.assertEqual(r["value"], {"port": 4456, "password": "s3cret"})
        self.assertEqual(list(r["value"].keys()), ["port", "password"])

    def test_the_platform_commands_answer_through_the_bridge(self):
        # Keychain: the session's Secret Service.
        self.assertIsNone(self.app.call("keychain_get", {"key": "e2e-never-set"})["value"])
        self.assertTrue(self.app.call("keychain_set", {"key": "e2e-key", "value": "Zoë {\"a\":1}"})["ok"])
        self.assertEqual(self.app.call("keychain_get", {"key": "e2e-key"})["value"], "Zoë {\"a\":1}")
        self.assertTrue(self.app.call("keychain_delete", {"key": "e2e-key"})["ok"])
        self.assertTrue(self.app.call("keychain_delete", {"key": "e2e-key"})["ok"])
        # Capture: the app never offers its own window; a display frame is raw bytes.
        self.assertTrue(self.app.call("capture_allowed", {"ask": False})["value"])
        targets = self.app.call("capture_targets")["value"]
        self.assertFalse([t for t in targets if "Velmora" in t["label"]], targets)
        display = next(t for t in targets if t["id"].startswith("display:"))
        self.assertEqual(list(display.keys()), ["id", "label"])
        frame = self.app.call("capture_frame", {"id": display["id"], "label": None, "width": 0})
        w = int.from_bytes(bytes(frame["head"][:4]), "little")
        h = int.from_bytes(bytes(frame["head"][4:8]), "little")
        self.assertEqual(w, 64)
        self.assertEqual(frame["bytes"], 8 + w * h * 4)
        gone = self.app.call("capture_frame", {"id": "window:4294967295", "label": None, "width": 320})
        self.assertEqual(gone["error"], "That window isn't open.")
        # Text: a picture that is no picture is an error text.
        bad = self.app.call("read_text", {"picture": [1, 2, 3, 4, 5]})
        self.assertFalse(bad["ok"])
        self.assertIsInstance(bad["error"], str)
        # The picture as bytes (the page's form): a blank one reads as no lines (and starts the
        # recogniser); bytes that are no picture give the same error as the list form.
        # Both routes carry the bytes as themselves: the scheme as the body, the page extension as
        # the named argument.
        for route in ("scheme", "extension"):
            self.assertEqual(self.binary_call("read_text", "picture", list(blank_png(16, 16)), route),
                             {"ok": True, "value": []}, route)
            self.assertEqual(self.binary_call("read_text", "picture", [1, 2, 3, 4, 5], route),
                             {"ok": False, "value": bad["error"]}, route)

    def test_frames_reach_the_page_through_the_page_extension(self):
        self.assertEqual(self.app.driver.execute("""
          window.__VELMORA_NATIVE__ = null;  // the page cannot swap it
          return typeof window.__VELMORA_NATIVE__"""), "function")
        targets = self.app.call("capture_targets")["value"]
        display = next(t for t in targets if t["id"].startswith("display:"))
        by_scheme = self.app.call("capture_frame", {"id": display["id"], "label": None, "width": 0})
        calls = [
            ("capture_frame", json.dumps({"id": display["id"], "label": None, "width": 0})),
            ("capture_frame", json.dumps({"id": "window:4294967295", "label": None, "width": 320})),
            ("capture_frame", json.dumps({"id": "display", "label": None, "width": 320})),
            ("capture_frame", json.dumps({"id": display["id"], "label": None, "width": -1})),
            ("capture_frame", "not json"),
        ]
        first, gone, bad, width, not_json = self.app.driver.execute_async(NATIVE_JS, calls)
        self.assertEqual((first["length"], first["head"]), (by_scheme["bytes"], by_scheme["head"]))
        self.assertEqual(gone, {"error": "That window isn't open."})
        self.assertEqual(bad, {"error": "bad target"})
        # The command table's own argument checks, word for word as on the scheme.
        scheme_width = self.app.call("capture_frame", {"id": display["id"], "label": None, "width": -1})
        self.assertEqual(width, {"error": scheme_width["error"]})
        self.assertIn("`id`", not_json["error"])
        # Every other command answers here as on the scheme.
        other = self.app.driver.execute_async("""
          const [done] = arguments;
          window.__VELMORA_NATIVE__('plugin:app|version', '{}')
            .then((v) => done({value: v}), (e) => done({error: String(e)}));
        """)
        self.assertEqual(other, {"value": self.app.call("plugin:app|version")["value"]})

    def test_a_frame_as_its_picture_comes_with_the_jpegs_own_pixels_into_memory_given_back(self):
        game = GameWindow("Picture")
        try:
            game.show("paint 2f8f3a d83a2e")
            got = self.app.driver.execute_async("""
              const [id, done] = arguments;
              const args = JSON.stringify({id, label: null, width: 320, jpeg: true});
              (async () => {
                const spare = new ArrayBuffer(400000);
                const into = await window.__VELMORA_NATIVE__('capture_frame', args, spare);
                const small = await window.__VELMORA_NATIVE__('capture_frame', args, new ArrayBuffer(16));
                const view = new DataView(into.buffer, into.byteOffset, 8);
                const w = view.getUint32(0, true), h = view.getUint32(4, true);
                const pixels = into.subarray(8, 8 + w * h * 4);
                const jpeg = into.slice(8 + w * h * 4);
                // The web view's own decoder reads the JPEG to the very pixels handed over.
                const image = new Image();
                let binary = '';
                for (const b of jpeg) binary += String.fromCharCode(b);
                image.src = 'data:image/jpeg;base64,' + btoa(binary);
                await image.decode();
                const canvas = document.createElement('canvas');
                canvas.width = w;
                canvas.height = h;
                const context = canvas.getContext('2d', {willReadFrequently: true});
                context.drawImage(image, 0, 0);
                const decoded = context.getImageData(0, 0, w, h).data;
                let differ = 0;
                for (let i = 0; i < decoded.length; i++) differ = Math.max(differ, Math.abs(decoded[i] - pixels[i]));
                const at = (x, y) => Array.from(pixels.subarray(4 * (y * w + x), 4 * (y * w + x) + 4));
                done({intoSpare: into instanceof Uint8Array && into.buffer === spare, smallIsNew: small instanceof ArrayBuffer,
                      size: [w, h, image.naturalWidth, image.naturalHeight], jpegStart: Array.from(jpeg.slice(0, 2)),
                      differ, grass: at(10, 10), sprite: at(w / 2, h / 2)});
              })().catch((e) => done({error: String(e)}));
            """, f"window:{game.xid}")
        finally:
            game.stop()
        self.assertNotIn("error", got)
        self.assertTrue(got["intoSpare"])
        self.assertTrue(got["smallIsNew"])
        self.assertEqual(got["size"], [320, 180, 320, 180])
        self.assertEqual(got["jpegStart"], [0xFF, 0xD8])
        self.assertEqual(got["differ"], 0)
        for (name, pixel), colour in zip([("grass", got["grass"]), ("sprite", got["sprite"])], ["2f8f3a", "d83a2e"]):
            wanted = list(bytes.fromhex(colour))
            self.assertEqual(pixel[3], 255, name)
            self.assertTrue(all(abs(a - b) <= 4 for a, b in zip(pixel, wanted)), (name, pixel, wanted))

    def test_many_frames_at_once_each_come_from_the_window_asked_for(self):
        # More calls at once than the shell has frame slots: the rest come in the message itself.
        games = [GameWindow("Slot A"), GameWindow("Slot B")]
        try:
            colours = ["c03020", "2040d0"]
            for game, colour in zip(games, colours):
                game.show(f"paint {colour}")
            wanted = [list(bytes.fromhex(c)) + [255] for c in colours]
            for _ in range(3):
                calls = [("capture_frame", json.dumps({"id": f"window:{games[i % 2].xid}", "label": None,
                                                        "width": 320})) for i in range(40)]
                frames = self.app.driver.execute_async(NATIVE_JS, calls, timeout=120)
                for i, frame in enumerate(frames):
                    self.assertEqual(frame.get("middle"), wanted[i % 2], (i, frame))
                    self.assertEqual(frame["length"], 8 + 320 * 180 * 4)
                # The next round takes the other colours: a slot never holds an old frame.
                colours.reverse()
                wanted.reverse()
                for game, colour in zip(games, colours):
                    game.show(f"paint {colour}")
        finally:
            for game in games:
                game.stop()

    def binary_call(self, cmd, key, data, route):
        if route == "extension":
            return self.app.driver.execute_async("""
              const [cmd, key, data, done] = arguments;
              window.__VELMORA_NATIVE__(cmd, '{}', undefined, key, new Uint8Array(data))
                .then((value) => done({ok: true, value}), (e) => done({ok: false, value: String(e)}));
            """, cmd, key, data)
        return self.app.driver.execute_async("""
          const [cmd, key, data, done] = arguments;
          fetch('ipc://localhost/' + cmd + '?bytes=' + key, {method: 'POST',
                headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: new Uint8Array(data)})
            .then(async (r) => done({ok: r.ok, value: JSON.parse(await r.text())}), (e) => done({error: String(e)}));
        """, cmd, key, data)

    def test_a_frame_of_another_origin_cannot_reach_the_bridge(self):
        # The website's origin may be framed (the overlay preview); its page must not reach a command.
        # Both forms of a call: arguments as JSON, and bytes with the argument named in the query.
        page = b"""<!doctype html><script>
        const json = fetch('ipc://localhost/set_tray', {method: 'POST', body: JSON.stringify({title: 'framed',
              hunts: [], timerRunning: false, autoOn: false})});
        const bytes = fetch('ipc://localhost/read_text?bytes=picture', {method: 'POST', body: new Uint8Array([1, 2])});
        // The page extension's function is the app page's alone: not here, and the app page's own
        // is out of reach across origins.
        const reach = (get) => { try { return typeof get(); } catch (e) { return e.name; } };
        const own = reach(() => window.__VELMORA_NATIVE__);
        const parents = reach(() => parent.__VELMORA_NATIVE__);
        const native = (own === 'function' ? window.__VELMORA_NATIVE__('capture_frame',
              JSON.stringify({id: 'display:0', label: null, width: 64})).then(() => ({text: () => 'answered'}))
            : Promise.reject(own + '/' + parents));
        Promise.all([json, bytes, native].map((p) => p.then(r => r.text(), e => 'failed: ' + e)))
          .then(t => parent.postMessage({from: 'frame', result: t.join(' | ')}, '*'));
        </script>"""

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *a):
                pass

        # The policy lets frames come from the website (127.0.0.1:54321) or localhost:3000.
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 54321), Handler)
            frame_url = "http://127.0.0.1:54321/frame.html"
        except OSError:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 3000), Handler)
            frame_url = "http://localhost:3000/frame.html"
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.assertTrue(self.app.call("set_tray", self.tray_state(title="mine"))["ok"])
            result = self.app.driver.execute_async("""
              const [url, done] = arguments;
              window.addEventListener('message', (e) => { if (e.data && e.data.from === 'frame') done(e.data.result); });
              const f = document.createElement('iframe');
              f.src = url;
              document.body.appendChild(f);
            """, frame_url)
            parts = result.split(" | ")
            self.assertEqual([p.startswith("failed") for p in parts], [True, True, True], result)
            self.assertEqual(parts[2], "failed: undefined/SecurityError")
            time.sleep(0.3)
            self.assertEqual(self.tray.label(), "mine")
        finally:
            server.shutdown()
            server.server_close()

    def test_the_page_policy_allows_loopback_websockets_only(self):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        port = listener.getsockname()[1]
        try:
            result = self.app.driver.execute_async("""
              const [port, done] = arguments;
              const out = {};
              const violations = [];
              document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
              for (const host of ['127.0.0.1', 'localhost', '127.0.0.2']) {
                try { new WebSocket(`ws://${host}:${port}/`); out[host] = 'created'; }
                catch (e) { out[host] = e.name; }
              }
              // Nor plain http to another host. (A ws: source also admits http to the same host
              // under the policy rules, so loopback itself is not the test here.)
              fetch(`http://127.0.0.2:${port}/blocked`).then(() => out.fetch = 'loaded', () => out.fetch = 'failed')
                .finally(() => setTimeout(() => { out.violations = violations; done(out); }, 500));
            """, port)
            self.assertEqual(result["127.0.0.1"], "created")
            self.assertEqual(result["localhost"], "created")
            self.assertEqual(result["127.0.0.2"], "SecurityError")
            self.assertEqual(result["fetch"], "failed")
            self.assertTrue(any("127.0.0.2" in v for v in result["violations"]), result)
            self.assertTrue(any("/blocked" in v for v in result["violations"]), result)
            # What reached the listener: WebSocket handshakes only, never the blocked fetch.
            listener.settimeout(2)
            requests = []
            while True:
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    break
                conn.settimeout(2)
                try:
                    requests.append(conn.recv(4096).decode(errors="replace"))
                except socket.timeout:
                    pass
                conn.close()
            self.assertGreaterEqual(len(requests), 1)
            for r in requests:
                self.assertIn("Upgrade: websocket", r)
                self.assertNotIn("/blocked", r)
        finally:
            listener.close()

    def test_the_page_is_a_secure_context_with_unknown_assets_not_found(self):
        r = self.app.driver.execute_async("""
          const done = arguments[0];
          fetch('/assets/missing.js').then((res) => done({status: res.status, secure: isSecureContext,
            uuid: typeof crypto.randomUUID(), origin: location.origin}));
        """)
        self.assertEqual(r, {"status": 404, "secure": True, "uuid": "string", "origin": "velmora-app://app"})


class PageExtensionSetUpTest(unittest.TestCase):
    """The page extension comes out of the executable into the user's runtime folder."""

    def runtime_folder(self, mode):
        folder = tempfile.mkdtemp(prefix="velmora-runtime-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, mode)
        return folder

    def test_a_copy_that_is_not_the_apps_own_is_replaced_before_the_page_loads(self):
        runtime = self.runtime_folder(0o700)
        with App(env={"XDG_RUNTIME_DIR": runtime}) as app:
            self.assertEqual(app.driver.execute("return typeof window.__VELMORA_NATIVE__"), "function")
        [folder] = [os.path.join(runtime, f) for f in os.listdir(runtime) if f.startswith("velmora-page-")]
        self.assertEqual(os.stat(folder).st_mode & 0o7777, 0o700)
        path = os.path.join(folder, "velmora-page.so")
        self.assertEqual(os.stat(path).st_mode & 0o022, 0)
        with open(path, "rb") as f:
            own = f.read()
        os.chmod(path, 0o600)
        with open(path, "r+b") as f:
            f.write(b"\0" * 64)
        with App(env={"XDG_RUNTIME_DIR": runtime}) as app:
            self.assertEqual(app.driver.execute("return typeof window.__VELMORA_NATIVE__"), "function")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), own)

    def test_without_a_private_folder_frames_and_events_come_the_slower_way_and_the_log_says_so_once(self):
        runtime = self.runtime_folder(0o777)
        with App(env={"XDG_RUNTIME_DIR": runtime}) as app:
            self.assertEqual(app.driver.execute("return typeof window.__VELMORA_NATIVE__"), "undefined")
            # Events come as scripts the shell runs: the clock and a broadcast one alike.
            app.record("clock", "deep-link://new-url")
            app.clear_seen()
            ticks = wait_for(lambda: len(app.seen("clock")) >= 10 and app.seen("clock"), 15, what="ten clock ticks")
            self.assertTrue(all(t["payload"] is None for t in ticks))
            link = "velmora://auth/callback?code=1&state=s"
            self.assertEqual(run_app_once([link]), 0)
            events = wait_for(lambda: app.seen("deep-link://new-url"), 10, what="the deep-link event")
            self.assertEqual(events[0]["payload"], [link])
            self.assertFalse([f for f in os.listdir(runtime) if f.startswith("velmora-page")],
                             "no extension is written where others can write")
            targets = app.call("capture_targets")["value"]
            display = next(t for t in targets if t["id"].startswith("display:"))
            # Frames come by the scheme, as every call does.
            for _ in range(2):
                frame = app.call("capture_frame", {"id": display["id"], "label": None, "width": 64})
                self.assertGreater(frame.get("bytes", 0), 8, frame)
            with open(app.log_path, errors="replace") as f:
                log = f.read()
        self.assertEqual(log.count("the page extension is not used"), 1, log)
        self.assertIn("can be changed by other users", log)


MEMFD_NOEXEC = "/proc/sys/vm/memfd_noexec"


def strict_memfd_namespace():
    """A command prefix that runs a program in a pid namespace of its own whose kernel setting
    refuses executable memory files (vm.memfd_noexec = 2), or None and why none can be made."""
    if not os.path.exists(MEMFD_NOEXEC):
        return None, "this kernel has no vm.memfd_noexec"
    prefix = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
              f'echo 2 >{MEMFD_NOEXEC} && exec "$0" "$@"']
    probe = subprocess.run(prefix + ["cat", MEMFD_NOEXEC], capture_output=True, text=True)
    if probe.returncode != 0 or probe.stdout.strip() != "2":
        return None, f"no pid namespace with vm.memfd_noexec = 2 can be made here ({probe.stderr.strip()})"
    return prefix, None


class StrictMemoryFilesTest(unittest.TestCase):
    """A kernel that refuses executable memory files: the app module is loaded from the private
    runtime folder instead."""

    def test_the_app_starts_and_shows_its_window(self):
        prefix, why = strict_memfd_namespace()
        if prefix is None:
            self.skipTest(why)
        runtime = tempfile.mkdtemp(prefix="velmora-runtime-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        os.chmod(runtime, 0o700)
        with App(env={"XDG_RUNTIME_DIR": runtime}, prefix=prefix) as app:
            wait_for(visible_window_ids, 30, what="the app's window")
            self.assertEqual(app.call("plugin:app|version")["value"], "0.3.1")
            # The app process is the namespace's first (unshare's child, the shell having made way).
            with open(f"/proc/{app.proc.pid}/task/{app.proc.pid}/children") as f:
                [pid] = f.read().split()
            with open(f"/proc/{pid}/maps") as f:
                mapped = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
            folder = os.path.join(runtime, "velmora-app")
            self.assertTrue([m for m in mapped if m.startswith(folder + "/") and m.endswith("(deleted)")], mapped)
            self.assertFalse([m for m in mapped if m.startswith("/memfd:velmora-app")], mapped)
            self.assertEqual(os.listdir(folder), [], "the module's file has no name")
            self.assertEqual(os.stat(folder).st_mode & 0o7777, 0o700)


class LockWatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.system_bus = SystemBus(cls.folder)
        cls.logind = BusPeer("logind", cls.system_bus.address)
        cls.fdo = BusPeer("fdo-screensaver")
        cls.gnome = BusPeer("gnome-screensaver")
        cls.app = App(env={"DBUS_SYSTEM_BUS_ADDRESS": cls.system_bus.address}).start()
        cls.app.record("screen-locked")
        time.sleep(0.5)  # the watch subscribes asynchronously

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        for peer in (cls.logind, cls.fdo, cls.gnome):
            peer.stop()
        cls.system_bus.stop()

    def test_lock_and_sleep_signals_give_screen_locked_and_unlock_and_wake_give_nothing(self):
        cases = [(self.fdo, "lock", 1), (self.fdo, "unlock", 0), (self.gnome, "lock", 1), (self.gnome, "unlock", 0),
                 (self.logind, "sleep", 1), (self.logind, "wake", 0), (self.logind, "lock", 1),
                 (self.logind, "unlock", 0)]
        for peer, command, expected in cases:
            with self.subTest(command=command):
                self.app.clear_seen()
                peer.send(command)
                time.sleep(0.4)
                events = self.app.seen("screen-locked")
                self.assertEqual(len(events), expected)
                self.assertTrue(all(e["payload"] is None for e in events))

    def test_a_signal_from_a_process_that_does_not_own_the_name_is_ignored(self):
        self.app.clear_seen()
        subprocess.run(["gdbus", "emit", "--session", "--object-path", "/org/freedesktop/ScreenSaver", "--signal",
                        "org.freedesktop.ScreenSaver.ActiveChanged", "true"], check=True,
                       stdout=subprocess.DEVNULL)
        time.sleep(0.4)
        self.assertEqual(self.app.seen("screen-locked"), [])


class LockWatchOutsideASessionTest(unittest.TestCase):
    def test_an_app_outside_any_login_session_watches_the_users_own_session(self):
        folder = tempfile.mkdtemp()
        system_bus = SystemBus(folder)
        logind = BusPeer("logind-outside", system_bus.address)
        try:
            with App(env={"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address}) as app:
                app.record("screen-locked")
                time.sleep(0.5)  # the watch subscribes asynchronously
                logind.send("lock")
                wait_for(lambda: len(app.seen("screen-locked")) == 1, 5, what="screen-locked from the session's Lock")
        finally:
            logind.stop()
            system_bus.stop()


class QuitProtocolTest(unittest.TestCase):
    def test_an_exit_request_without_a_code_is_held_back_then_ends_with_code_0(self):
        with App() as app:
            # A page that does not answer: the shell's fallback ends the process.
            app.driver.execute(DROP_JS, "quit-requested", None)
            app.record("quit-requested")
            started = time.monotonic()
            app.proc.send_signal(signal.SIGUSR2)
            wait_for(lambda: app.seen("quit-requested"), 5, what="quit-requested")
            self.assertEqual(app.seen("quit-requested")[0]["payload"], None)
            time.sleep(5)
            self.assertTrue(app.running(), "the exit must be held back while the page may answer")
            code = app.wait_exit(15)
            self.assertEqual(code, 0)
            self.assertGreaterEqual(time.monotonic() - started, 9)

    def test_an_exit_with_a_code_goes_ahead_at_once(self):
        with App() as app:
            try:
                app.driver.execute("""fetch('ipc://localhost/' + encodeURIComponent('plugin:process|exit'),
                                       {method: 'POST', body: JSON.stringify({code: 3})})""")
            except AssertionError:
                pass  # the page may be gone before WebDriver answers
            self.assertEqual(app.wait_exit(5), 3)

    def test_the_page_answering_the_quit_request_ends_it_before_the_fallback(self):
        with App() as app:
            app.record("quit-requested")
            app.driver.execute("""
              const deliver = window.__VELMORA_EVENT__;
              window.__VELMORA_EVENT__ = (e, p) => {
                if (e === 'quit-requested') fetch('ipc://localhost/' + encodeURIComponent('plugin:process|exit'),
                                                  {method: 'POST', body: JSON.stringify({code: 0})});
                deliver(e, p);
              };""")
            app.proc.send_signal(signal.SIGUSR2)
            self.assertEqual(app.wait_exit(8), 0)


if __name__ == "__main__":
    unittest.main()
