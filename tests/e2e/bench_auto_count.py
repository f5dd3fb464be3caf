"""Benchmark of a long auto-counting run (not a test): the real app watches a real window with two
consoles, one matching a box and one reading the screen's text, while the window shows an
encounter every few seconds. It prints how many encounters each console counted of those shown
(every one should be) and how the memory of the app and of its web processes moves over the run:
resident (RSS) and anonymous (RssAnon: the heap and the like, what a leak grows), beside the floor
of a bare hidden web view (cpu_floor.cpp `window`) measured at the start.
Run inside the headless session:

    tests/headless /usr/bin/python3 tests/e2e/bench_auto_count.py [minutes]
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from app_files import SESSION, keyring_clear, keyring_set
from auto_count_test import (ENCOUNTER, OVERWORLD, WILD_PIDGEY, WILD_RULE, GameWindow, encounter_box, screen_watch,
                             write_settings)
from dbus_tools import Tray
from harness import BUILD, App, wait_for
from site_process import Site

FLOOR_BIN = os.path.join(BUILD, "tests", "bench", "velmora_cpu_floor")


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kib(pid):
    return status_kib(pid, "VmRSS"), status_kib(pid, "RssAnon")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def memory(app_pid):
    """((the app's resident KiB, anonymous KiB), (its child processes' resident KiB, anonymous KiB))."""
    kids = [rss_kib(child) for child in children(app_pid)]
    return rss_kib(app_pid), (sum(k[0] for k in kids), sum(k[1] for k in kids))


def floor_memory():
    """The memory of a bare hidden web view, as `memory` gives it, once it has shown its page."""
    proc = subprocess.Popen([FLOOR_BIN, "window"], stdout=subprocess.PIPE, text=True)
    try:
        if proc.stdout.readline().strip() != "ready":
            raise AssertionError("the bare web view did not start")
        time.sleep(3)
        return memory(proc.pid)
    finally:
        proc.terminate()
        proc.wait(10)


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    os.environ.setdefault("XDG_DATA_HOME", tempfile.mkdtemp(prefix="velmora-bench-"))
    site = Site().start()
    game = GameWindow("Route 3")
    app = None
    try:
        floor = floor_memory()
        keyring_clear(SESSION)
        session = site.sign_in(f"bench-{int(time.time())}@example.com")
        keyring_set(SESSION, json.dumps(session))
        boxes_hunt = site.create_hunt(session["token"], 25)
        text_hunt = site.create_hunt(session["token"], 16)
        consoles = [
            {"id": "c0ffee01", "name": "Boxes", "huntId": boxes_hunt, "hotkey": None,
             "auto": screen_watch(game, [encounter_box()], None)},
            {"id": "c0ffee02", "name": "Text", "huntId": text_hunt, "hotkey": None,
             "auto": screen_watch(game, [], WILD_RULE)},
        ]
        write_settings({"settings": {"currentHuntId": boxes_hunt}, f"setup:{session['user']['id']}": consoles})
        app = App().start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() not in (None, ""), 25, what="the tray title")
        game.show(f"paint {OVERWORLD}")
        tray.click("Turn auto counting on")
        wait_for(lambda: any(i["label"] == "Turn auto counting off" for i in tray.layout()[1]), 5,
                 what="auto counting switched on")
        time.sleep(3)

        shown = 0
        missed = {"boxes": [], "text": []}
        started = time.monotonic()
        samples = [(0.0, *memory(app.proc.pid))]
        next_sample = 60
        while time.monotonic() - started < minutes * 60:
            game.show(f"paint {OVERWORLD} {ENCOUNTER}")
            game.show(f"text {WILD_PIDGEY}")
            shown += 1
            time.sleep(3)
            game.show(f"paint {OVERWORLD}")
            time.sleep(3.5)
            for name, hunt in (("boxes", boxes_hunt), ("text", text_hunt)):
                if site.hunt(hunt)["count"] < shown - len(missed[name]):
                    missed[name].append(shown)
            elapsed = time.monotonic() - started
            if elapsed >= next_sample:
                samples.append((elapsed / 60, *memory(app.proc.pid)))
                next_sample += 60
        time.sleep(3)
        counted = {name: site.hunt(hunt)["count"] for name, hunt in (("boxes", boxes_hunt), ("text", text_hunt))}

        print(f"auto counting for {minutes:g} min: {shown} encounters shown")
        for name, count in counted.items():
            print(f"  {name:5} console counted {count} ({count - shown:+d})"
                  + (f", none for encounter {', '.join(map(str, missed[name]))}" if missed[name] else ""))
        mib = lambda pair: f"{pair[0] / 1024:7.1f} {pair[1] / 1024:7.1f}"  # noqa: E731
        print("memory (MiB)     app RSS    anon   web processes RSS    anon")
        print(f"  bare web view  {mib(floor[0])}                 {mib(floor[1])}  (floor)")
        for minute, own, kids in samples:
            print(f"  {minute:5.1f} min  {mib(own)}                 {mib(kids)}")
        first, last = samples[0], samples[-1]
        growth = lambda a, b: (b[0] - a[0], b[1] - a[1])  # noqa: E731
        print(f"  growth         {mib(growth(first[1], last[1]))}                 {mib(growth(first[2], last[2]))}")
        print(f"  at the end / floor: app + web processes RSS "
              f"{(last[1][0] + last[2][0]) / (floor[0][0] + floor[1][0]):.2f}, anon "
              f"{(last[1][1] + last[2][1]) / max(1, floor[0][1] + floor[1][1]):.2f}")
        print(f"  app running: {app.running()}")
    finally:
        if app:
            app.stop()
        game.stop()
        site.remove()


if __name__ == "__main__":
    main()
