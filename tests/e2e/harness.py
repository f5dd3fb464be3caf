"""Drives the real velmora executable in the headless session (tests/headless).

The app is started with --automation --test-hooks and a WebKit inspector port; WebKitWebDriver
attaches to it, so the test owns the process and sees its exit code. Page calls go through the
same ipc: bridge the web layer uses.
"""
import glob
import json
import os
import select
import socket
import subprocess
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VELMORA_BUILD_DIR", os.path.join(ROOT, "build"))
APP = os.environ.get("VELMORA_APP_BIN", os.path.join(BUILD, "src", "velmora"))
WEBDRIVER = "/usr/bin/WebKitWebDriver"
ARTIFACTS = os.environ.get("VELMORA_ARTIFACTS", os.path.join(ROOT, "test-artifacts"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=30.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def web_process_of(pid):
    """The pid of the app's page process (a child of the app named WebKitWebProcess)."""
    for status in glob.glob("/proc/[0-9]*/status"):
        try:
            with open(status) as f:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
        except OSError:
            continue
        if fields.get("PPid") == str(pid) and fields.get("Name", "").startswith("WebKitWebProces"):
            return int(status.split("/")[2])
    return None


def x_server_of_its_own(screen="800x600", timeout=60):
    """An Xvfb with a screen of `screen` pixels, and its display name. Xvfb picks a free display
    itself (taking its lock file at once) and writes the number when it accepts connections, so no
    other session's server, started at the same moment, is ever taken for it."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        ready, _, _ = select.select([announced], [], [], timeout)
        number = announced.readline().strip() if ready else ""
    if not number.isdigit():
        server.kill()
        server.wait()
        raise AssertionError("the second X server did not start")
    return server, f":{number}"


def stop_process(proc, timeout=10):
    """Asks a child process to end (SIGTERM) and kills it when it has not ended within `timeout` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_port(port, timeout=30.0):
    def ready():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False
    wait_for(ready, timeout, what=f"port {port}")


# For a script of the page: `unseen(el)`, whether an element is there only for screen readers, in a
# box of one pixel that cuts off the rest.
UNSEEN_JS = """
const unseen = (el) => {
  for (let box = el; box; box = box.parentElement) {
    const r = box.getBoundingClientRect();
    if (r.width <= 1 && r.height <= 1 && getComputedStyle(box).overflowX !== 'visible') return true;
  }
  return false;
};
"""


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return json.loads(res.read() or b"null")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.code} {e.read()[:500]!r}")

    def start(self):
        value = self._request("POST", "/session", {"capabilities": {}}, timeout=60)["value"]
        self.session = value["sessionId"]

    def execute(self, script, *args, timeout=30):
        body = {"script": script, "args": list(args)}
        try:
            return self._request("POST", f"/session/{self.session}/execute/sync", body, timeout)["value"]
        except AssertionError as e:
            # WebKitWebDriver now and then fails to read back a result while the page re-renders.
            # The tests' scripts read the page or do things that can be done twice (scrolling,
            # wrapping an event hook), so asking once more is safe.
            if "Could not parse script result" not in str(e):
                raise
            time.sleep(0.2)
            return self._request("POST", f"/session/{self.session}/execute/sync", body, timeout)["value"]

    def execute_async(self, script, *args, timeout=30):
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": script, "args": list(args)}, timeout)["value"]

    def screenshot(self, path):
        import base64
        png = self._request("GET", f"/session/{self.session}/screenshot")["value"]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))

    def stop(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=5)
            except Exception:
                pass
            self.session = None

    # Elements of the page, found by XPath and used as a user would: clicks and typed keys go
    # through WebKit's own input handling.

    ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

    def find_all(self, xpath):
        found = self._request("POST", f"/session/{self.session}/elements", {"using": "xpath", "value": xpath})
        return [e[self.ELEMENT_KEY] for e in found["value"]]

    def find(self, xpath, timeout=30.0):
        """The first element the XPath finds, waiting for it to appear."""
        return wait_for(lambda: (self.find_all(xpath) or [None])[0], timeout, what=f"an element at {xpath}")

    def click(self, element):
        self.scroll_into_view(element)
        self._request("POST", f"/session/{self.session}/element/{element}/click", {})

    def scroll_into_view(self, element):
        """Scrolls every scrolling box around the element so it sits in their middle, as a user would."""
        self.execute("arguments[0].scrollIntoView({block: 'center'})", {self.ELEMENT_KEY: element})

    def type_text(self, element, text):
        self.scroll_into_view(element)
        self._request("POST", f"/session/{self.session}/element/{element}/value", {"text": text})

    def clear(self, element):
        self.scroll_into_view(element)
        self._request("POST", f"/session/{self.session}/element/{element}/clear", {})

    def text_of(self, element):
        return self._request("GET", f"/session/{self.session}/element/{element}/text")["value"]

    def page_text(self):
        return self.execute("return document.body.textContent")

    def drag(self, element, start, end):
        """Presses the mouse at one point of the element and lets go at another, moving in between;
        points are fractions of the element's width and height."""
        rect = self.execute("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]",
                            {self.ELEMENT_KEY: element})

        def at(point):
            # Offsets count from the element's centre.
            return {"origin": {self.ELEMENT_KEY: element}, "x": round((point[0] - 0.5) * rect[0]),
                    "y": round((point[1] - 0.5) * rect[1])}

        moves = [{"type": "pointerMove", "duration": 0, **at(start)}, {"type": "pointerDown", "button": 0}]
        for step in range(1, 6):
            point = [start[i] + (end[i] - start[i]) * step / 5 for i in range(2)]
            moves.append({"type": "pointerMove", "duration": 50, **at(point)})
        moves.append({"type": "pointerUp", "button": 0})
        self._request("POST", f"/session/{self.session}/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
        self._request("DELETE", f"/session/{self.session}/actions")

    def set_window_size(self, width, height):
        self._request("POST", f"/session/{self.session}/window/rect", {"width": width, "height": height})

    def window_size(self):
        rect = self._request("GET", f"/session/{self.session}/window/rect")["value"]
        return rect["width"], rect["height"]


# One call through the bridge's scheme, exactly as ui/shell/ipc.ts makes it on a page without the
# page extension (the app's own page calls through the extension; see shell_test.py). Resolves to
# {ok, status, value} or {ok: false, status, error}.
CALL_JS = """
const [cmd, args, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(cmd), {method: 'POST', body: JSON.stringify(args),
      headers: {'Content-Type': 'text/plain;charset=UTF-8'}})
  .then(async (res) => {
    const type = res.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) {
      const buf = new Uint8Array(await res.arrayBuffer());
      done({ok: res.ok, status: res.status, bytes: buf.length, head: Array.from(buf.slice(0, 8))});
      return;
    }
    // The answer goes back as text: WebDriver does not keep the order of an object's members.
    const raw = await res.text();
    done({ok: res.ok, status: res.status, raw});
  }, (e) => done({ok: false, status: 0, error: String(e)}));
"""

# Records every event the shell delivers, after telling the shell the page listens to it.
RECORD_JS = """
const [names, done] = arguments;
window.__seen = window.__seen || [];
if (!window.__recording) {
  const deliver = window.__VELMORA_EVENT__;
  window.__VELMORA_EVENT__ = (event, payload) => {
    window.__seen.push({event, payload, t: performance.now()});
    if (deliver) deliver(event, payload);
  };
  window.__recording = true;
}
Promise.all(names.map((event) => fetch('ipc://localhost/' + encodeURIComponent('plugin:event|listen'),
  {method: 'POST', body: JSON.stringify({event})}).then((r) => r.json())))
  .then((ids) => done(ids), (e) => done(String(e)));
"""


class App:
    """One running velmora with WebDriver attached."""

    def __init__(self, args=(), env=None, automation=True, own_process_group=False, prefix=(), start_timeout=60):
        self.args = list(args)
        # How long its page may take to come up (longer for a launch that first waits for another app).
        self.start_timeout = start_timeout
        # A command the app is started through (one that enters a namespace, say).
        self.prefix = list(prefix)
        # In a process group of its own, as an app started from a terminal is.
        self.own_process_group = own_process_group
        self.extra_env = dict(env or {})
        self.automation = automation
        self.proc = None
        self.driver = None
        self.webdriver_proc = None
        self.log_path = None

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        inspector = free_port()
        env = dict(os.environ)
        env.update(self.extra_env)
        env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{inspector}"
        flags = ["--test-hooks"] + (["--automation"] if self.automation else [])
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.log_path = os.path.join(ARTIFACTS, f"app-{int(time.time() * 1000)}.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(self.prefix + [APP] + flags + self.args, env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=self.own_process_group)
        if not self.automation:
            return self
        return self._attach(f"127.0.0.1:{inspector}", self.start_timeout)

    def _attach(self, inspector, timeout):
        """Attaches WebKitWebDriver to the app's inspector and waits for the app page."""
        wait_port(int(inspector.rsplit(":", 1)[1]), timeout)
        port = free_port()
        self.webdriver_proc = subprocess.Popen([WEBDRIVER, f"--port={port}", f"--target={inspector}"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(port, 30)
        self.driver = WebDriver(port)
        self.driver.start()
        self._wait_for_page(max(timeout, 60))
        return self

    def _wait_for_page(self, timeout):
        wait_for(lambda: self.driver.execute(
            "return document.readyState === 'complete' && typeof window.__VELMORA_EVENT__ === 'function'"),
            timeout, what="the app page")

    def attach_to_page_again(self, timeout=60):
        """A new WebDriver session for the page loaded again after its web process ended (the old
        session went with that process), once the page is there."""
        self.driver.stop()
        self.driver.start()
        self._wait_for_page(timeout)

    def call(self, cmd, args=None):
        """{ok, status, value} or {ok: False, status, error}; bytes answers give {bytes, head}."""
        r = self.driver.execute_async(CALL_JS, cmd, {} if args is None else args)
        if "raw" in r:
            value = None if r["raw"] == "" else json.loads(r.pop("raw"))
            r["value" if r["ok"] else "error"] = value
        return r

    def record(self, *names):
        ids = self.driver.execute_async(RECORD_JS, list(names))
        assert isinstance(ids, list), ids
        return ids

    def seen(self, name=None):
        events = self.driver.execute("return window.__seen || []")
        return [e for e in events if name is None or e["event"] == name]

    def clear_seen(self):
        self.driver.execute("window.__seen = []")

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.driver:
            self.driver.stop()
        if self.webdriver_proc:
            stop_process(self.webdriver_proc, 5)
        if self.proc:
            stop_process(self.proc)
        if getattr(self, "log", None):
            self.log.close()

    def picture(self, path):
        """A picture of the app's window as the X server shows it, the window's own buttons included."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        for window in self.visible_windows():
            if subprocess.run(["import", "-window", window, path], capture_output=True).returncode == 0:
                return
        self.driver.screenshot(path)

    def visible_windows(self):
        """The app's windows on screen, the largest first: window main before a tooltip or a pop-up."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True).stdout.split()
        return sorted(found, key=self._window_area, reverse=True)

    def main_window(self):
        return self.visible_windows()[0]

    @staticmethod
    def _window_area(window):
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                               text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        return int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))

    def reattach(self, timeout=30):
        """Attaches WebDriver again after the process replaced itself (a restart keeps the pid and
        the environment, so its inspector listens on the same address)."""
        if self.driver:
            self.driver.session = None
        if self.webdriver_proc and self.webdriver_proc.poll() is None:
            self.webdriver_proc.terminate()
            self.webdriver_proc.wait(5)
        with open(f"/proc/{self.proc.pid}/environ", "rb") as f:
            env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        return self._attach(env[b"WEBKIT_INSPECTOR_SERVER"].decode(), timeout)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def run_app_once(args, timeout=30):
    """A launch that should hand over to the running instance: its exit code."""
    env = dict(os.environ)
    env.pop("WEBKIT_INSPECTOR_SERVER", None)
    return subprocess.run([APP] + list(args), env=env, timeout=timeout,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
