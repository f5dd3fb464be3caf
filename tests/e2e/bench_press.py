"""Benchmark of a press's way to the screen (not a test): the real app against the real site, the
count-up hotkey pressed again and again; for each press, the delay from the moment the key is sent
to the X server to the moment the tray title shows the new count (the count is saved by then).
Printed: p50 and p90, beside a floor measured in the same run: the same key sent to the smallest
program that sees it (press_floor.c, built here: it grabs the key on the root window as the app
does and notes when the X server hands it over), and the ratio. Run inside the headless session,
in a network namespace of its own:

    unshare -n bash -c 'ip link set lo up; tests/headless /usr/bin/python3 tests/e2e/bench_press.py [presses]'
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from app_files import SESSION, keyring_clear, keyring_set, press
from bench_latency import TitleWatch
from dbus_tools import Tray
from harness import App, wait_for
from site_process import Site

HERE = os.path.dirname(os.path.abspath(__file__))


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def floor_delays(presses):
    folder = tempfile.mkdtemp(prefix="velmora-press-floor-")
    binary = os.path.join(folder, "press_floor")
    subprocess.run(["cc", "-O2", "-o", binary, os.path.join(HERE, "press_floor.c"), "-lX11"], check=True)
    proc = subprocess.Popen([binary], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        delays = []
        for _ in range(presses):
            sent = time.monotonic()
            press("alt+equal")
            seen = float(proc.stdout.readline())
            delays.append((seen - sent) * 1000)
            time.sleep(0.2)
        return delays
    finally:
        proc.kill()
        proc.wait()


def main():
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    os.environ.setdefault("XDG_DATA_HOME", tempfile.mkdtemp(prefix="velmora-bench-"))
    floors = floor_delays(presses)
    site = Site().start()
    app = titles = None
    try:
        keyring_clear(SESSION)
        session = site.sign_in(f"bench-press-{int(time.time())}@example.com")
        keyring_set(SESSION, json.dumps(session))
        hunt = site.create_hunt(session["token"])
        path = os.path.join(os.environ["XDG_DATA_HOME"], "app.velmora.Velmora")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "velmora.json"), "w") as f:
            json.dump({"settings": {"currentHuntId": hunt}}, f)
        app = App().start()
        tray = Tray(app.proc.pid)
        wait_for(lambda: tray.label() == "0", 30, what="the hunt's count as the tray title")
        wait_for(lambda: app.call("plugin:global-shortcut|is_registered", {"shortcut": "Alt+Equal"}).get("value"),
                 20, what="the count-up hotkey")
        time.sleep(2)
        titles = TitleWatch(app.proc.pid)
        delays = []
        for n in range(1, presses + 1):
            sent = time.monotonic()
            press("alt+equal")
            wait_for(lambda: str(n) in titles.seen, 10, interval=0.002, what=f"press {n} shown")
            delays.append((titles.seen[str(n)] - sent) * 1000)
            time.sleep(0.2)
        print(f"press to shown over {presses} presses (ms):")
        for q in (0.5, 0.9):
            app_q, floor_q = quantile(delays, q), quantile(floors, q)
            print(f"  p{int(q * 100)}  app {app_q:7.1f}  floor {floor_q:6.1f}  ratio {app_q / floor_q:6.1f}")
        print("  each: " + " ".join(f"{d:.0f}" for d in delays))
    finally:
        if titles:
            titles.stop()
        if app:
            app.stop()
        site.remove()


if __name__ == "__main__":
    main()
