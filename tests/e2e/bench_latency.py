"""Benchmark of a watch's delay (not a test): the real app watches a real window with one
console, and the window shows an encounter at known moments: "Wild PIDGEY appeared!" for a text
watch, or (with --box) the Pokémon in the middle of the screen for a box watch. For each
encounter it prints the delay from the moment the encounter was painted to the moment the tray
title showed the new count: the first encounter after auto counting was switched on, then p50
and p90 over the rest. Beside them, a floor measured on the very same encounters at the same
time: the bare work of noticing a painted encounter (tests/bench/cpu_floor.cpp `watch`: the
window looked at 10 times a second as a watch takes it and, for a text watch, read by a bare
recogniser, Tesseract with the app's settings and nothing else, at the app's enlargement,
whenever its picture changed; for a box watch, each frame made into a JPEG, decoded and its box
cut and compared), from the same paint to the moment the first picture taken after it was read
or compared; and the ratio. (A bare recogniser reads a game's light text on its dark box
poorly; how well the app reads it is the auto-count tests' business, how soon is this one's.)
For a text watch the bare and the app's recogniser calls on the picture are printed beside them.
Run inside the headless session, in a network namespace of its own:

    unshare -n bash -c 'ip link set lo up; tests/headless /usr/bin/python3 tests/e2e/bench_latency.py \
        [--box] [encounters] [seconds from switching on to the first encounter]'
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

from app_files import SESSION, keyring_clear, keyring_set
from auto_count_test import (ENCOUNTER, OVERWORLD, WILD_PIDGEY, WILD_RULE, GameWindow, encounter_box, screen_watch,
                             write_settings)
from dbus_tools import Tray
from harness import BUILD, App, wait_for
from site_process import Site

FLOOR_BIN = os.path.join(BUILD, "tests", "bench", "velmora_cpu_floor")


class TitleWatch:
    """Reads the tray title over and over on a thread of its own and notes when each title was
    first seen (time.monotonic())."""

    def __init__(self, pid):
        self.tray = Tray(pid)
        self.seen = {}
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                label = self.tray.label()
            except Exception:
                label = None
            now = time.monotonic()
            with self.lock:
                self.seen.setdefault(label, now)
            time.sleep(0.003)

    def when(self, label):
        with self.lock:
            return self.seen.get(label)

    def stop(self):
        self.running = False
        self.thread.join(2)


class FloorWatch:
    """The floor program's `watch` on the window, its readings (picture taken, reading done) noted
    as they come."""

    def __init__(self, xid, box):
        self.proc = subprocess.Popen([FLOOR_BIN, "watch", *(["--box"] if box else []), str(xid)],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            self.proc.kill()
            raise AssertionError(f"the floor's watch answered {line!r}")
        self.readings = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "read":
                with self.lock:
                    self.readings.append((float(parts[1]), float(parts[2])))

    def first_after(self, moment):
        """When the reading of the first picture taken after `moment` was done, or None."""
        with self.lock:
            return next((done for taken, done in self.readings if taken >= moment), None)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def quantile(values, q):
    """The nearest-rank quantile."""
    ordered = sorted(values)
    return ordered[min(len(ordered), max(1, math.ceil(q * len(ordered)))) - 1]


def floor_reading(xid, times=20):
    """(bare recogniser p50, p90, the app's recogniser p50, p90) in ms, on the window as it is now."""
    out = subprocess.run([FLOOR_BIN, "read", "--times", str(times), str(xid)], capture_output=True, text=True,
                         timeout=120, check=True).stdout.split()
    return float(out[3]), float(out[5]), float(out[8]), float(out[10])


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    args = sys.argv[1:]
    box = "--box" in args
    if box:
        args.remove("--box")
    encounters = int(args[0]) if args else 30
    first_after = float(args[1]) if len(args) > 1 else 1.0
    encounter = f"paint {OVERWORLD} {ENCOUNTER}" if box else f"text {WILD_PIDGEY}"
    os.environ.setdefault("XDG_DATA_HOME", tempfile.mkdtemp(prefix="velmora-bench-"))
    site = Site().start()
    game = GameWindow("Route 5")
    app = titles = floor = None
    try:
        keyring_clear(SESSION)
        session = site.sign_in(f"bench-{int(time.time())}@example.com")
        keyring_set(SESSION, json.dumps(session))
        hunt = site.create_hunt(session["token"], 16)  # a Pidgey hunt
        watch = screen_watch(game, [encounter_box()], None) if box else screen_watch(game, [], WILD_RULE)
        console = {"id": "c0ffee01", "name": "Box" if box else "Text", "huntId": hunt, "hotkey": None, "auto": watch}
        write_settings({"settings": {"currentHuntId": hunt}, f"setup:{session['user']['id']}": [console]})

        # The floor, on the very picture the console will read.
        floors = []
        if not box:
            game.show(encounter)
            floors.append(floor_reading(game.xid))
        game.show(f"paint {OVERWORLD}")

        app = App().start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 25, what="the hunt's count as the tray title")
        time.sleep(2)  # the app has settled after its start
        titles = TitleWatch(app.proc.pid)
        floor = FloorWatch(game.xid, box)
        tray.click("Turn auto counting on")
        switched = time.monotonic()
        wait_for(lambda: any(i["label"] == "Turn auto counting off" for i in tray.layout()[1]), 5,
                 what="auto counting switched on")

        delays, missed, floor_delays, floor_missed = [], [], [], []
        rng = random.Random(12)
        for n in range(1, encounters + 1):
            if n == 1:
                time.sleep(max(0.0, switched + first_after - time.monotonic()))
            painted = game.show(encounter)
            deadline = time.monotonic() + 5
            while titles.when(str(n - len(missed))) is None and time.monotonic() < deadline:
                time.sleep(0.01)
            shown = titles.when(str(n - len(missed)))
            if shown is None:
                missed.append(n)
            else:
                delays.append((shown - painted) * 1000)
            while floor.first_after(painted) is None and time.monotonic() < deadline:
                time.sleep(0.01)
            noticed = floor.first_after(painted)
            if noticed is None:
                floor_missed.append(n)
            elif n > 1:  # the first encounter after switching on is the app's alone
                floor_delays.append((noticed - painted) * 1000)
            time.sleep(0.5)
            game.show(f"paint {OVERWORLD}")
            # Gone long enough to count again (2 s gone, 3 s cooldown), the next encounter at a
            # moment that falls anywhere in the app's loop and reading rhythm.
            time.sleep(3.0 + rng.uniform(0, 0.3))
        time.sleep(2)
        counted = site.hunt(hunt)["count"]

        print(f"{'box' if box else 'text'} watch, encounter painted -> count in the tray title ({encounters} "
              f"encounters, the first {first_after:g} s after switching on; load average {load_average()})")
        print(f"  counted {counted} of {encounters} in the site's database"
              + (f"; no count within 5 s for encounter {', '.join(map(str, missed))}" if missed else ""))
        if not box:
            game.show(encounter)
            floors.append(floor_reading(game.xid))
            game.show(f"paint {OVERWORLD}")
            bare50 = sum(f[0] for f in floors) / len(floors)
            bare90 = sum(f[1] for f in floors) / len(floors)
            app50 = sum(f[2] for f in floors) / len(floors)
            app90 = sum(f[3] for f in floors) / len(floors)
            print(f"  recogniser calls on the picture: bare p50 {bare50:.1f} ms p90 {bare90:.1f} ms, "
                  f"the app's p50 {app50:.1f} ms p90 {app90:.1f} ms")
        if floor_missed:
            print(f"  the floor did not notice encounter {', '.join(map(str, floor_missed))} within 5 s")
        if not delays or not floor_delays:
            return
        floor50, floor90 = quantile(floor_delays, 0.5), quantile(floor_delays, 0.9)
        print(f"  floor (bare watch, measured on the same encounters): p50 {floor50:.1f} ms p90 {floor90:.1f} ms "
              f"over {len(floor_delays)}")
        first, rest = (delays[0], delays[1:]) if 1 not in missed else (None, delays)
        if first is not None:
            print(f"  first encounter   {first:7.1f} ms  floor {floor50:6.1f} ms  ratio {first / floor50:5.2f}")
        if rest:
            p50, p90 = quantile(rest, 0.5), quantile(rest, 0.9)
            print(f"  later p50         {p50:7.1f} ms  floor {floor50:6.1f} ms  ratio {p50 / floor50:5.2f}")
            print(f"  later p90         {p90:7.1f} ms  floor {floor90:6.1f} ms  ratio {p90 / floor90:5.2f}")
            print(f"  later min / max   {min(rest):7.1f} / {max(rest):.1f} ms over {len(rest)}")
        print("  each: " + " ".join(f"{d:.0f}" for d in delays))
        print(f"  app running: {app.running()}")
    finally:
        if floor:
            floor.stop()
        if titles:
            titles.stop()
        if app:
            app.stop()
        game.stop()
        site.remove()


if __name__ == "__main__":
    main()
