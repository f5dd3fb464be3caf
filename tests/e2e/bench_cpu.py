"""CPU benchmark of auto counting and of the resting app (not a test; scripts/test never runs it).

The real app, signed in to a real velmora-site, watches real 1280 × 720 windows of the headless
desktop. For each case it prints the CPU of all the app's processes (`velmora` and WebKit's web
and network processes, read from /proc) as a share of one core, beside a floor measured in the
same run, their ratio, the ticks a second each console achieved, and the calls the page made a
second: frames (capture_frame) a second for each window watched, which is 10 when consoles that
watch one window share its frames, and readings (read_text) a second.

Each floor is the bare work of the same job by the smallest program that does it
(tests/bench/cpu_floor.cpp), never the app's own code, on the same source in the same way:
  - resting, window hidden: a bare hidden web view on an empty page, handed nothing and with no
    page extension (the app's clock is the app's own choice, not part of the job);
  - resting with the hunt timer running: a bare hidden web view whose page writes the time into a
    text once a second;
  - region consoles: what a watch must do with each frame, 10 a second per window: the window's
    own pixels as the app takes them (its XComposite pixmap, read through MIT-SHM), scaled to 320
    wide by a box scale as fast as the app's, made into a JPEG at quality 80 and decoded again, a
    48 × 27 box cut from it and compared for each console that watches the window (no web view);
  - a text console: those frames, and a bare Tesseract call (the app's settings, nothing else) on
    the window's latest picture enlarged three times, as the app enlarges a 320-pixel picture,
    whenever the last reading is 750 ms old, as a screen that does not change needs;
  - with the window shown: those frames, and a bare shown web view on an empty page.
The floor takes every frame whether the window changed or not; the app takes a frame of a window
only when X reports that it changed, so the case `changing` sets the two side by side on a
window whose picture changes all the time.

The floor runs at the same time as the app and both are measured over the same windows of time
(`runs` of `seconds` each), so a load that comes and goes raises both alike; the table gives the
medians, their ratio, the runs and the 1-minute load average over them.

    tests/headless /usr/bin/python3 tests/e2e/bench_cpu.py [seconds per run] [--runs N] \
        [idle region screen text one eight changing clock]

`idle` rests on the counting screen with the window hidden, then again after a sound, then with
the hunt timer running; `region` watches from the hunt list, `screen` from the counting screen
with the window hidden and then shown; `one` and `eight` (8 consoles on one window, on 8 windows)
from the counting screen, window hidden; `changing` watches a window whose corner changes every
16 ms, from the counting screen, window hidden. The case `clock` runs no app: it prints the bare web view for each way of handing it
a 10 Hz event (the page extension's doorbell, which the app's clock uses; the extension's message,
which the app's other events use; a script call; a timer that calls nothing; nothing at all), so
the cost of one delivery stands beside the others.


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


class TreeCpu:
    """The CPU of process trees (of a pid or a list of pids) from now on: processes that start or
    end meanwhile count for the part they were seen."""

    def __init__(self, roots):
        self.roots = roots if isinstance(roots, (list, tuple)) else [roots]
        self.before = {pid: cpu_ticks(pid) for pid in self.tree()}
        self.started = time.monotonic()

    def tree(self):
        return set().union(*(descendants(root) for root in self.roots))

    def percent(self, by_process=None):
        """The share of one core used since the start; with `by_process` (a dict), also each
        process name's share."""
        wall = time.monotonic() - self.started
        used = 0
        for pid in self.tree() | set(self.before):
            now = cpu_ticks(pid)
            if now is None:
                continue
            used += now - (self.before.get(pid) or 0)
            if by_process is not None:
                name = command_name(pid)
                by_process[name] = by_process.get(name, 0) + 100.0 * (now - (self.before.get(pid) or 0)) / TICK / wall
        return 100.0 * used / TICK / wall


def cpu_percent(roots, seconds, by_process=None):
    """The share of one core the process trees used over `seconds`."""
    measure = TreeCpu(roots)
    time.sleep(seconds)
    return measure.percent(by_process)


def median(values):
    ordered = sorted(values)
    mid = len(ordered) // 2
    return ordered[mid] if len(ordered) % 2 else (ordered[mid - 1] + ordered[mid]) / 2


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

    def pids(self):
        return [p.pid for p in self.procs]

    def measure(self, seconds):
        return cpu_percent(self.pids(), seconds)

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


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def region_watch(game):
    box = {"id": "b0x00001", "name": "Box 1", "box": {"x": 0.3, "y": 0.3, "w": 0.4, "h": 0.3},
           "reference": region_reference(NEVER), "enabled": True, "countsFor": None}
    return {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "instance": game.instance(),
            "regions": [box],
            "shiny": None, "text": None, "threshold": 0.1, "cooldownMs": 3000, "paused": False}


def text_watch(game):
    return {"kind": "screen", "source": f"window:{game.xid}", "label": game.label, "instance": game.instance(),
            "regions": [],
            "shiny": None, "text": WILD_RULE, "threshold": 0.1, "cooldownMs": 3000, "paused": False}


class Bench:
    def __init__(self, seconds, runs):
        self.seconds = seconds
        self.runs = runs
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

    def measure(self, floor_runs):
        """The app beside its floor (the floor program's runs, started now), both measured over the
        same `runs` windows of time: (app CPU %, floor CPU %, loads, {console: ticks a second},
        {command: calls a second}), medians over the runs; prints each process's share."""
        floor = Floor(*floor_runs)
        try:
            time.sleep(2)  # the floor's first frames are behind it
            first = self.app.driver.execute(READ_COUNTS_JS)
            started = time.monotonic()
            apps, floors, loads, shares = [], [], [], {}
            for _ in range(self.runs):
                app_cpu, floor_cpu = TreeCpu(self.app.proc.pid), TreeCpu(floor.pids())
                time.sleep(self.seconds)
                apps.append(app_cpu.percent(shares))
                floors.append(floor_cpu.percent())
                loads.append(load_average())
            last = self.app.driver.execute(READ_COUNTS_JS)
            wall = time.monotonic() - started
        finally:
            floor.stop()
        print("    " + ", ".join(f"{name} {share / self.runs:.1f} %" for name, share in sorted(shares.items())
                                 if share / self.runs >= 0.05), flush=True)
        ticks = {}
        if last["ticks"] is not None:
            ticks = {c: (n - (first["ticks"] or {}).get(c, 0)) / wall for c, n in last["ticks"].items()}
        calls = {c: (n - first["calls"].get(c, 0)) / wall for c, n in last["calls"].items()}
        return median(apps), median(floors), loads, ticks, calls

    def row(self, name, app, floor, loads, ticks=None, calls=None, sources=1):
        self.rows.append((name, app, floor, loads, ticks or {}, calls or {}, sources))
        print(f"  {name}: app {'–' if app is None else f'{app:.1f} %'}, floor {floor:.1f} %, "
              f"load {min(loads):.1f}–{max(loads):.1f}", flush=True)

    # The cases

    def idle_cases(self):
        self.start_app([{"id": "c0ffee01", "name": "Switch", "huntId": self.region_hunt, "hotkey": None,
                         "auto": region_watch(self.game(0))}], self.region_hunt)
        app, floor, loads, _, _ = self.measure([["window"]])
        self.row("idle (a hunt open, window hidden, nothing watched)", app, floor, loads)

        # The click of a count and auto counting switched on and off both wake the page's audio.
        self.switch_auto(True)
        time.sleep(1)
        self.switch_auto(False)
        self.tray.click("Count up")
        wait_for(lambda: self.tray.label() == "1", 10, what="the count")
        time.sleep(3)
        app, floor, loads, _, _ = self.measure([["window"]])
        self.row("idle after a sound and auto counting on once", app, floor, loads)

        # The hunt timer running shows its seconds on the counting screen.
        self.tray.click("Start timer")
        wait_for(lambda: any(i["label"] == "Pause timer" for i in self.tray.layout()[1]), 10, what="the timer running")
        time.sleep(3)
        app, floor, loads, _, _ = self.measure([["window", "--clock-text"]])
        self.row("idle, timer running (counting screen, window hidden)", app, floor, loads)
        self.tray.click("Pause timer")

    def auto_case(self, name, consoles, hunt, floors, screen="counter", shown=(False,)):
        """Watches with the consoles, from the screen, with the window hidden and/or shown (a row
        each); `floors(shown)` gives the floor program's runs."""
        self.start_app(consoles, hunt, screen)
        self.switch_auto(True)
        sources = len({c["auto"]["source"] for c in consoles})
        for show in shown:
            self.show_window(show)
            time.sleep(3)
            app, floor, loads, ticks, calls = self.measure(floors(show))
            label = name if len(shown) == 1 else f"{name}, window {'shown' if show else 'hidden'}"
            self.row(label, app, floor, loads, ticks, calls, sources)
        self.switch_auto(False)
        self.stop_app()

    def clock_floors(self):
        for by in ("doorbell", "message", "script", "timer", "none"):
            loads = [load_average()]
            self.row(f"bare web view, 10 Hz event by {by}", None,
                     floor_percent(self.seconds * self.runs, ["window", "--by", by]), loads)

    def run(self, cases):
        if "clock" in cases:
            self.clock_floors()
        if "idle" in cases:
            self.idle_cases()
        one = self.game(0)
        console = lambda n, watch, hunt: {"id": f"c0ffee0{n}", "name": f"Console {n}", "huntId": hunt,  # noqa: E731
                                           "hotkey": None, "auto": watch}

        def grabs(*games, reading=False, boxes=1):
            return lambda show: ([["grab", "--boxes", boxes, *(["--read-every", 750] if reading else []),
                                   *[g.xid for g in games]]] + ([["window", "--shown"]] if show else []))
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
                           self.region_hunt, grabs(one, boxes=8))
        if "changing" in cases:
            one.show("animate 16")
            self.auto_case("1 region console, window changing all the time, hidden",
                           [console(1, region_watch(one), self.region_hunt)], self.region_hunt, grabs(one))
            one.show("animate 0")
        if "eight" in cases:
            games = [self.game(n) for n in range(8)]
            self.auto_case("8 consoles on 8 windows, counting screen, hidden",
                           [console(n + 1, region_watch(g), self.region_hunt) for n, g in enumerate(games)],
                           self.region_hunt, grabs(*games))

    def report(self):
        print(f"\nCPU as a share of one core (all processes of the app; the floor's beside it, measured over the "
              f"same time), medians of {self.runs} runs of {self.seconds:g} s, {os.cpu_count()} cores; "
              f"load: the 1-minute load average over the runs")
        print(f"{'case':52} {'app':>7} {'floor':>7} {'ratio':>6} {'runs':>4} {'load':>9}  {'ticks/s a console':18} "
              f"{'frames/s a window':>17} {'readings/s':>10}")
        for name, app, floor, loads, ticks, calls, sources in self.rows:
            ratio = f"{app / floor:6.1f}" if app is not None and floor > 0 else "     –"
            app_text = "–" if app is None else f"{app:.1f}%"
            load = f"{min(loads):.1f}–{max(loads):.1f}"
            tick_text = f"{min(ticks.values()):.1f}–{max(ticks.values()):.1f} ({len(ticks)})" if ticks else "–"
            frames = f"{calls.get('capture_frame', 0) / sources:.1f}" if app is not None else "–"
            reads = f"{calls.get('read_text', 0):.1f}" if app is not None else "–"
            print(f"{name:52} {app_text:>7} {floor:6.1f}% {ratio} {self.runs:>4} {load:>9}  {tick_text:18} "
                  f"{frames:>17} {reads:>10}")

    def close(self):
        self.stop_app()
        for game in self.games:
            game.stop()
        self.site.remove()


CASES = ("idle", "region", "screen", "text", "one", "eight", "changing")  # `clock` only when asked for


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    seconds = float(args.pop(0)) if args and args[0].replace(".", "", 1).isdigit() else 10
    cases = args or CASES
    bench = Bench(seconds, runs)
    try:
        bench.run(cases)
        bench.report()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
