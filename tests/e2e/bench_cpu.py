"""CPU benchmark of auto counting and of the resting app (not a test; scripts/test never runs it).

The real app, signed in to a real velmora-site, watches real 1280 × 720 windows of the headless
desktop. For each case it prints the CPU of all the app's processes (`velmora` and WebKit's web
and network processes, read from /proc) as a share of one core, beside a floor measured in the
same run, their ratio, the ticks a second each console achieved, and the calls the page made a
second: frames (capture_frame) a second for each window watched, which is 10 when consoles that
watch one window share its frames, and readings (read_text) a second.

Each floor is the bare work of the same job by the smallest program that does it
(tests/bench/cpu_floor.cpp), never the app's own code:
  - resting, window hidden: a bare hidden web view on an empty page, handed nothing (the app's
    10 Hz clock is the app's own choice, not part of the job);
  - region consoles: bare MIT-SHM grabs of each window watched, box-scaled to 320 wide, 10 a
    second (no JPEG, no crops, no web view);
  - a text console: those grabs, and a bare Tesseract call (the app's settings, nothing else) on
    the window's picture whenever the last reading is 750 ms old, as a screen that does not
    change needs;
  - with the window shown: those grabs, and a bare shown web view on an empty page.

    tests/headless /usr/bin/python3 tests/e2e/bench_cpu.py [seconds per case] \
        [idle region screen text one eight clock]

`region` watches from the hunt list, `screen` from the counting screen with the window hidden and
then shown; `one` and `eight` (8 consoles on one window, on 8 windows) from the counting screen,
window hidden. The case `clock` runs no app: it prints the bare web view for each way of handing it
a 10 Hz event (the page extension's doorbell, which the app's clock uses; the extension's message,
which the app's other events use; a script call; a timer that calls nothing; nothing at all), so
the cost of one delivery stands beside the others.

Other programs running at the same time raise the app and its floors alike: compare ratios.

Inside a private network namespace, since the site listens on the fixed 127.0.0.1:54321:
    unshare -n bash -c 'ip link set lo up; tests/headless /usr/bin/python3 tests/e2e/bench_cpu.py'
"""
import json
import os
import subprocess
import sys
import time

from app_files import SESSION, keyring_clear, keyring_set
from auto_count_test import WILD_PIDGEY, WILD_RULE, GameWindow, region_reference, write_settings
from dbus_tools import Tray
from harness import BUILD, App, stop_process, wait_for
from site_process import Site

FLOOR = os.path.join(BUILD, "tests", "bench", "velmora_cpu_floor")
TICK = os.sysconf("SC_CLK_TCK")
WINDOW_SIZE = "1280x720"
GRASS = "2f8f3a"
NEVER = "ff00ff"  # a colour the windows never show: nothing counts while the benchmark runs

# The page's calls so far by command, whichever way each went (the page extension or the scheme),
# and the ticks each console has had.
READ_COUNTS_JS = """
return {calls: window.__VELMORA_CALLS__ ? window.__VELMORA_CALLS__() : {},
        ticks: window.__VELMORA_TICKS__ ? window.__VELMORA_TICKS__() : null};
"""


def descendants(root):
    """The process and all its descendants, by pid."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, frontier = {root}, [root]
    while frontier:
        pid = frontier.pop()
        for child, parent in parents.items():
            if parent == pid and child not in tree:
                tree.add(child)
                frontier.append(child)
    return tree


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return None


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_percent(roots, seconds, by_process=None):
    """The share of one core the process trees (of a pid or a list of pids) used over `seconds`
    (processes that started or ended meanwhile count for the part they were seen); with
    `by_process` (a dict), also each process name's share."""
    roots = roots if isinstance(roots, (list, tuple)) else [roots]
    tree = lambda: set().union(*(descendants(root) for root in roots))  # noqa: E731
    before = {pid: cpu_ticks(pid) for pid in tree()}
    started = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - started
    used = 0
    for pid in tree() | set(before):
        now = cpu_ticks(pid)
        if now is None:
            continue
        used += now - (before.get(pid) or 0)
        if by_process is not None:
            name = command_name(pid)
            by_process[name] = by_process.get(name, 0) + 100.0 * (now - (before.get(pid) or 0)) / TICK / wall
    return 100.0 * used / TICK / wall


class Floor:
    """Runs of the floor program side by side (one per argument list), measured together once
    every one is ready."""

    def __init__(self, *runs):
        self.procs = []
        try:
            for args in runs:
                proc = subprocess.Popen([FLOOR, *map(str, args)], stdout=subprocess.PIPE, text=True)
                self.procs.append(proc)
                line = proc.stdout.readline().strip()
                if line != "ready":
                    raise AssertionError(f"the floor program {' '.join(map(str, args))} answered {line!r}")
        except BaseException:
            self.stop()
            raise

    def measure(self, seconds):
        return cpu_percent([p.pid for p in self.procs], seconds)

    def stop(self):
        for proc in self.procs:
            stop_process(proc)


def floor_percent(seconds, *runs):
    """The floor of the runs (each a list of the floor program's arguments) measured together."""
    floor = Floor(*runs)
    try:
        return floor.measure(seconds)
    finally:
        floor.stop()


def region_watch(game):
    box = {"id": "b0x00001", "name": "Box 1", "box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.3},
           "reference": region_reference(NEVER), "enabled": True, "countsFor": None}
    return {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "regions": [box],
            "shiny": None, "text": None, "threshold": 0.1, "cooldownMs": 3000, "paused": False}


def text_watch(game):
    return {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "regions": [],
            "shiny": None, "text": WILD_RULE, "threshold": 0.1, "cooldownMs": 3000, "paused": False}


class Bench:
    def __init__(self, seconds):
        self.seconds = seconds
        self.site = Site().start()
        self.games = []
        self.app = None
        self.tray = None
        self.rows = []
        keyring_clear(SESSION)
        self.session = self.site.sign_in(f"bench-cpu-{int(time.time())}@example.com")
        keyring_set(SESSION, json.dumps(self.session))
        token = self.session["token"]
        self.region_hunt = self.site.create_hunt(token, 25)
        self.text_hunt = self.site.create_hunt(token, 16)

    def game(self, n):
        while len(self.games) <= n:
            game = GameWindow(f"Route {len(self.games) + 1}", size=WINDOW_SIZE)
            game.show(f"paint {GRASS}")
            self.games.append(game)
        return self.games[n]

    # The app

    def start_app(self, consoles, hunt, screen="counter"):
        """Starts the app with the consoles, its window hidden; `screen` is the one it shows: the
        counting screen of `hunt` ("counter") or the hunt list ("list")."""
        self.stop_app()
        settings = {"sound": True} if screen == "list" else {"currentHuntId": hunt, "sound": True}
        write_settings({"settings": settings, f"setup:{self.session['user']['id']}": consoles})
        self.app = App().start()
        self.tray = Tray(self.app.proc.pid)
        wait_for(lambda: self.tray.label() not in (None, ""), 30, what="the tray title")
        on_counter = self.app.driver.execute("return document.body.textContent.includes('Auto counting')")
        if on_counter != (screen == "counter"):
            raise AssertionError(f"the app shows the wrong screen for {screen!r}")
        self.show_window(False)
        time.sleep(15)  # start-up work done (the first update check comes 10 s after the window shows)

    def show_window(self, shown):
        self.app.call("plugin:window|show" if shown else "plugin:window|hide")
        wait_for(lambda: self.app.call("plugin:window|is_visible")["value"] == shown, 10,
                 what=f"the window {'shown' if shown else 'hidden'}")

    def stop_app(self):
        if self.app:
            self.app.stop()
            self.app = None

    def switch_auto(self, on):
        self.tray.click("Turn auto counting on" if on else "Turn auto counting off")
        after = "Turn auto counting off" if on else "Turn auto counting on"
        wait_for(lambda: any(i["label"] == after for i in self.tray.layout()[1]), 10,
                 what=f"auto counting switched {'on' if on else 'off'}")

    def measure_app(self):
        """(CPU %, {console: ticks a second}, {command: calls a second}); prints the share of each process."""
        first = self.app.driver.execute(READ_COUNTS_JS)
        started = time.monotonic()
        shares = {}
        percent = cpu_percent(self.app.proc.pid, self.seconds, shares)
        print("    " + ", ".join(f"{name} {share:.1f} %" for name, share in sorted(shares.items()) if share >= 0.05),
              flush=True)
        last = self.app.driver.execute(READ_COUNTS_JS)
        wall = time.monotonic() - started
        ticks = {}
        if last["ticks"] is not None:
            ticks = {c: (n - (first["ticks"] or {}).get(c, 0)) / wall for c, n in last["ticks"].items()}
        calls = {c: (n - first["calls"].get(c, 0)) / wall for c, n in last["calls"].items()}
        return percent, ticks, calls

    def row(self, name, app, floor, ticks=None, calls=None, sources=1):
        self.rows.append((name, app, floor, ticks or {}, calls or {}, sources))
        print(f"  {name}: app {'–' if app is None else f'{app:.1f} %'}, floor {floor:.1f} %", flush=True)

    # The cases

    def idle_cases(self):
        self.start_app([{"id": "c0ffee01", "name": "Switch", "huntId": self.region_hunt, "hotkey": None,
                         "auto": region_watch(self.game(0))}], self.region_hunt)
        app, _, _ = self.measure_app()
        floor = floor_percent(self.seconds, ["window"])
        self.row("idle (window hidden, nothing watched)", app, floor)

        # The click of a count and auto counting switched on and off both wake the page's audio.
        self.switch_auto(True)
        time.sleep(1)
        self.switch_auto(False)
        self.tray.click("Count up")
        wait_for(lambda: self.tray.label() == "1", 10, what="the count")
        time.sleep(3)
        app, _, _ = self.measure_app()
        floor = floor_percent(self.seconds, ["window"])
        self.row("idle after a sound and auto counting on once", app, floor)

    def auto_case(self, name, consoles, hunt, floors, screen="counter", shown=(False,)):
        """Watches with the consoles, from the screen, with the window hidden and/or shown (a row
        each); `floors` gives the floor runs from the calls the app made a second."""
        self.start_app(consoles, hunt, screen)
        self.switch_auto(True)
        measured = []
        for show in shown:
            self.show_window(show)
            time.sleep(3)
            measured.append((show, *self.measure_app()))
        self.switch_auto(False)
        self.stop_app()
        sources = len({c["auto"]["source"] for c in consoles})
        for show, app, ticks, calls in measured:
            floor = floor_percent(self.seconds, *floors(calls, show))
            label = name if len(shown) == 1 else f"{name}, window {'shown' if show else 'hidden'}"
            self.row(label, app, floor, ticks, calls, sources)

    def clock_floors(self):
        for by in ("doorbell", "message", "script", "timer", "none"):
            self.row(f"bare web view, 10 Hz event by {by}", None, floor_percent(self.seconds, ["window", "--by", by]))

    def run(self, cases):
        if "clock" in cases:
            self.clock_floors()
        if "idle" in cases:
            self.idle_cases()
        one = self.game(0)
        console = lambda n, watch, hunt: {"id": f"c0ffee0{n}", "name": f"Console {n}", "huntId": hunt,  # noqa: E731
                                           "hotkey": None, "auto": watch}

        def grabs(*games, reading=False):
            return lambda _calls, show: ([["grab", *(["--read-every", 750] if reading else []), *[g.xid for g in games]]]
                                         + ([["window", "--shown"]] if show else []))
        if "region" in cases:
            self.auto_case("1 region console, hunt list, window hidden", [console(1, region_watch(one), self.region_hunt)],
                           self.region_hunt, grabs(one), screen="list")
        if "screen" in cases:
            self.auto_case("1 region console, counting screen", [console(1, region_watch(one), self.region_hunt)],
                           self.region_hunt, grabs(one), shown=(False, True))
        if "text" in cases:
            one.show(f"text {WILD_PIDGEY}")
            self.auto_case("1 text console, counting screen, window hidden",
                           [console(1, text_watch(one), self.text_hunt)], self.text_hunt, grabs(one, reading=True))
            one.show(f"paint {GRASS}")
        if "one" in cases:
            self.auto_case("8 consoles on one window, counting screen, hidden",
                           [console(n, region_watch(one), self.region_hunt) for n in range(1, 9)],
                           self.region_hunt, grabs(one))
        if "eight" in cases:
            games = [self.game(n) for n in range(8)]
            self.auto_case("8 consoles on 8 windows, counting screen, hidden",
                           [console(n + 1, region_watch(g), self.region_hunt) for n, g in enumerate(games)],
                           self.region_hunt, grabs(*games))

    def report(self):
        print(f"\nCPU as a share of one core, {self.seconds:g} s a case, {os.cpu_count()} cores, "
              f"load average {os.getloadavg()[0]:.1f} (other programs running raise app and floor alike)")
        print(f"{'case':52} {'app':>7} {'floor':>7} {'ratio':>6}  {'ticks/s a console':18} {'frames/s a window':>17} "
              f"{'readings/s':>10}")
        for name, app, floor, ticks, calls, sources in self.rows:
            ratio = f"{app / floor:6.1f}" if app is not None and floor > 0 else "     –"
            app_text = "–" if app is None else f"{app:.1f}%"
            tick_text = f"{min(ticks.values()):.1f}–{max(ticks.values()):.1f} ({len(ticks)})" if ticks else "–"
            frames = f"{calls.get('capture_frame', 0) / sources:.1f}" if app is not None else "–"
            reads = f"{calls.get('read_text', 0):.1f}" if app is not None else "–"
            print(f"{name:52} {app_text:>7} {floor:6.1f}% {ratio}  {tick_text:18} {frames:>17} {reads:>10}")

    def close(self):
        self.stop_app()
        for game in self.games:
            game.stop()
        self.site.remove()


CASES = ("idle", "region", "screen", "text", "one", "eight")  # `clock` only when asked for


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20
    cases = sys.argv[2:] or CASES
    bench = Bench(seconds)
    try:
        bench.run(cases)
        bench.report()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
