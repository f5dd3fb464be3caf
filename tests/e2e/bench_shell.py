"""Benchmark of the native shell (not a test): start-up to first paint, a bridge round trip, and
the largest raw-bytes answer (a display frame). Run inside the headless session:

    tests/headless /usr/bin/python3 tests/e2e/bench_shell.py [runs]
"""
import statistics
import sys
import time

from harness import App, wait_for


def percentile(values, p):
    values = sorted(values)
    k = max(0, min(len(values) - 1, round(p / 100 * (len(values) - 1))))
    return values[k]


def startup_to_first_paint(runs):
    times = []
    for _ in range(runs):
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
    return times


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


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    paint = startup_to_first_paint(runs)
    print(f"start-up to first paint: p50 {statistics.median(paint):.0f} ms, max {max(paint):.0f} ms ({len(paint)} runs)")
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


if __name__ == "__main__":
    main()
