"""Benchmark of the native shell (not a test): start-up to first paint (beside a bare WebKitGTK
window's, cpu_floor.cpp `paint`), a bridge round trip, the
largest raw-bytes answer (a display frame), and the transfers of auto counting: a 320-wide frame
to the page (the page extension's message, which the page uses, against the custom-scheme fetch
a page without the extension makes, beside the floor of a bare capture of the same frame) and
read_text's picture to the shell (the bytes as the extension's named argument and as a scheme
body, against a JSON list of numbers),
each with the wall-clock round trip in the page and the processor time of
all the app's processes per call, and a second launch's hand-over to the running app beside its
floor: the same hand-over by a bare GApplication (handover_floor.c, built here: GIO only, as
velmora's launcher is, handing its arguments to a running instance of itself). Run inside the
headless session:

    tests/headless /usr/bin/python3 tests/e2e/bench_shell.py [runs]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from harness import APP, BUILD, App, wait_for


def percentile(values, p):
    values = sorted(values)
    k = max(0, min(len(values) - 1, round(p / 100 * (len(values) - 1))))
    return values[k]


FLOOR_BIN = os.path.join(BUILD, "tests", "bench", "velmora_cpu_floor")


def bare_first_paint():
    """Milliseconds from the start of a bare WebKitGTK window (cpu_floor.cpp `paint`) to its page's
    second animation frame, measured as the app's is."""
    started = time.time() * 1000
    out = subprocess.run([FLOOR_BIN, "paint"], capture_output=True, text=True, timeout=60, check=True).stdout.split()
    return float(out[1]) - started


def startup_to_first_paint(runs):
    """(the app's times, the bare window's times), launched in turns so both meet the same load."""
    times, floors = [], []
    for _ in range(runs):
        floors.append(bare_first_paint())
        started = time.time() * 1000
        app = App().start()
        try:
            painted = wait_for(lambda: app.driver.execute("""
              const m = performance.getEntriesByName('first-frame')[0];
              return m ? performance.timeOrigin + m.startTime : null;"""), 10, what="the first frame")
            if painted:
                times.append(painted - started)
        finally:
            app.stop()
        time.sleep(0.3)
    return times, floors


ROUND_TRIP_JS = """
const [n, done] = arguments;
(async () => {
  // performance.now() is coarse here: time batches of ten calls.
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    for (let j = 0; j < 10; j++) {
      const r = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {method: 'POST', body: '{}'});
      await r.text();
    }
    times.push((performance.now() - t) / 10);
  }
  done(times);
})();
"""

FRAME_JS = """
const [n, done] = arguments;
(async () => {
  const res = await fetch('ipc://localhost/capture_targets', {method: 'POST', body: '{}'});
  const targets = await res.json();
  if (!res.ok) return done({error: targets});
  const display = targets.find((t) => t.id.startsWith('display:'));
  if (!display) return done({error: 'no display'});
  const times = [];
  let size = 0;
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    const r = await fetch('ipc://localhost/capture_frame', {method: 'POST',
      body: JSON.stringify({id: display.id, label: display.label, width: 640})});
    const buf = await r.arrayBuffer();
    times.push(performance.now() - t);
    size = buf.byteLength;
  }
  done({times, size});
})();
"""


def cpu_ms(pid):
    """Processor time so far of the process and its children (the web and network processes)."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(entry) == pid or int(fields[1]) == pid:
            total += int(fields[11]) + int(fields[12])
    return total * 1000 / ticks


# Each way of a transfer, n calls one after the other, timed in the page.
TRANSFER_JS = """
const [way, display, n, done] = arguments;
(async () => {
  const args = {id: display, label: null, width: 320};
  const junk = new Uint8Array(30000).map((_, i) => (i * 7) & 255);  // no picture: refused once read
  const native = window.__VELMORA_NATIVE__;
  const ways = {
    extension: async () => native('capture_frame', JSON.stringify(args)),
    fetch: async () => (await fetch('ipc://localhost/capture_frame', {method: 'POST',
      headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: JSON.stringify(args)})).arrayBuffer(),
    picture: async () => native('read_text', '{}', undefined, 'picture', junk).catch((e) => e),
    bytes: async () => (await fetch('ipc://localhost/read_text?bytes=picture', {method: 'POST',
      headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: junk})).text(),
    list: async () => (await fetch('ipc://localhost/read_text', {method: 'POST',
      headers: {'Content-Type': 'text/plain;charset=UTF-8'}, body: JSON.stringify({picture: Array.from(junk)})})).text(),
  };
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await ways[way]();
    times.push(performance.now() - t);
  }
  done(times);
})();
"""


def transfer(app, display, way, n):
    """(p50 ms in the page, processor ms per call over all the app's processes)."""
    app.driver.execute_async(TRANSFER_JS, way, display, 3, timeout=120)
    before = cpu_ms(app.proc.pid)
    times = app.driver.execute_async(TRANSFER_JS, way, display, n, timeout=300)
    return percentile(times, 50), (cpu_ms(app.proc.pid) - before) / n


def capture_floor(display, n):
    """(p50 ms, processor ms per frame) of the same capture with nothing sent anywhere."""
    binary = os.path.join(BUILD, "tests", "bench", "velmora_bridge_bench")
    out = subprocess.run([binary, "--capture", display, str(n)], capture_output=True, text=True, timeout=300)
    r = json.loads(out.stdout.strip().splitlines()[-1])
    return r["p50_ms"], r["cpu_ms"]


def compare(app, name, display, ways, n, floor=None):
    """Each way (the first is the one the app uses) in alternating rounds of n calls, with the
    medians of the rounds; beside the floor when one is given, else beside the last way."""
    results = {way: [] for way in ways}
    floors = []
    for _ in range(3):
        if floor:
            floors.append(floor(display, n))
        for way in ways:
            results[way].append(transfer(app, display, way, n))
    median = {way: (statistics.median(t for t, _ in r), statistics.median(c for _, c in r)) for way, r in results.items()}
    if floor:
        base_name = "floor (bare capture)"
        base = (statistics.median(t for t, _ in floors), statistics.median(c for _, c in floors))
    else:
        base_name, base = ways[-1], median[ways[-1]]
    print(f"{name}:")
    print(f"  {base_name}: p50 {base[0]:.1f} ms, {base[1]:.2f} ms CPU per call")
    for way in ways:
        if not floor and way == ways[-1]:
            continue
        ms, cpu = median[way]
        used = " (used)" if way == ways[0] else ""
        print(f"  {way}{used}: p50 {ms:.1f} ms, {cpu:.2f} ms CPU per call | ratio to {base_name}: "
              f"wall {ms / base[0]:.2f}, CPU {cpu / base[1]:.2f}")


def bridge_bench():
    """The same frame through each way WebKitGTK gives, with nothing else in the process."""
    binary = os.path.join(BUILD, "tests", "bench", "velmora_bridge_bench")
    if not os.path.exists(binary):
        print("ways to the page: build velmora_bridge_bench to see them")
        return
    out = subprocess.run([binary, "20"], capture_output=True, text=True, timeout=600).stdout.strip()
    for name, r in json.loads(out.splitlines()[-1]).items():
        figure = f"p50 {r['p50']:.1f} ms, max {r['max']:.1f} ms" if "p50" in r else r["error"]
        print(f"  320x180 frame, {name}: {figure}")


def name_owned(name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True).stdout
    return "true" in out


def timed_launch(program):
    """Milliseconds from the start of a launch to its end, which must be exit status 0."""
    env = dict(os.environ)
    env.pop("WEBKIT_INSPECTOR_SERVER", None)
    started = time.perf_counter()
    code = subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=30).returncode
    elapsed = (time.perf_counter() - started) * 1000
    if code != 0:
        raise AssertionError(f"{program} ended with {code}")
    return elapsed


def second_launch_hand_over(runs):
    """A second launch of velmora while it runs, beside the same hand-over of a bare GApplication
    (its floor), launched in turns so both meet the same load: (velmora times, floor times)."""
    folder = tempfile.mkdtemp()
    floor = os.path.join(folder, "handover_floor")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "handover_floor.c")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gio-2.0"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["gcc", "-O2", "-o", floor, source, *flags], check=True)
    primary = subprocess.Popen([floor], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with App(automation=False):
            wait_for(lambda: name_owned("app.velmora.Velmora") and name_owned("app.velmora.HandOverFloor"), 30,
                     what="both first instances")
            ours, bare = [], []
            for _ in range(runs):
                ours.append(timed_launch(APP))
                bare.append(timed_launch(floor))
            return ours, bare
    finally:
        primary.terminate()
        primary.wait(10)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    ours, bare = second_launch_hand_over(max(runs, 10))
    p50, floor50 = statistics.median(ours), statistics.median(bare)
    print(f"second launch hand-over: p50 {p50:.0f} ms (max {max(ours):.0f}); bare GApplication hand-over "
          f"floor p50 {floor50:.0f} ms (max {max(bare):.0f}); ratio {p50 / floor50:.2f} ({len(ours)} launches each)")
    paint, bare = startup_to_first_paint(runs)
    print(f"start-up to first paint: p50 {statistics.median(paint):.0f} ms, max {max(paint):.0f} ms; bare WebKitGTK "
          f"window floor p50 {statistics.median(bare):.0f} ms (max {max(bare):.0f}); ratio "
          f"{statistics.median(paint) / statistics.median(bare):.2f} ({len(paint)} runs each, load average "
          f"{os.getloadavg()[0]:.1f})")
    with App() as app:
        rt = app.driver.execute_async(ROUND_TRIP_JS, 100, timeout=120)
        print(f"bridge round trip (plugin:app|version): p50 {percentile(rt, 50):.2f} ms, "
              f"p95 {percentile(rt, 95):.2f} ms ({len(rt)} batches of 10 calls)")
        frames = app.driver.execute_async(FRAME_JS, 30, timeout=120)
        if "times" in frames:
            t = frames["times"]
            print(f"raw-bytes answer (capture_frame, {frames['size']} bytes): p50 {percentile(t, 50):.1f} ms, "
                  f"p95 {percentile(t, 95):.1f} ms ({len(t)} frames)")
        else:
            print(f"raw-bytes answer: {frames}")
        targets = app.call("capture_targets")["value"]
        display = next(t["id"] for t in targets if t["id"].startswith("display:"))
        if app.driver.execute("return typeof window.__VELMORA_NATIVE__") == "function":
            compare(app, "frame 320 wide to the page (capture_frame)", display, ["extension", "fetch"], 30,
                    floor=capture_floor)
            compare(app, "30 KB picture to the shell (read_text)", display, ["picture", "bytes", "list"], 30)
        else:
            print("the page extension did not load: calls go by the scheme")
            compare(app, "frame 320 wide to the page (capture_frame)", display, ["fetch"], 30, floor=capture_floor)
            compare(app, "30 KB picture to the shell (read_text)", display, ["bytes", "list"], 30)
    print("ways to the page on their own (velmora_bridge_bench):")
    bridge_bench()


if __name__ == "__main__":
    main()
