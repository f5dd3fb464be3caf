#!/usr/bin/env python3
"""Load benchmark of velmora-site on loopback: bump-hunt and list-hunts under wrk.

Starts its own velmora-site (a fresh data folder), signs a user in through the e-mail code and the
dev outbox, makes some hunts, then runs wrk against each action and prints throughput and p99.
Each bump-hunt carries an Idempotency-Key of its own, as every count step the app sends does (the
site then keeps the key beside the change). Beside each action, its floor measured in the same run
with the same load: the same requests to velmora_site_floor (site/bench/floor.cpp), the bare work of
the action by the smallest program on the same libraries (the bearer token's SHA-256 looked up in
SQLite, the body read, the key checked and kept and the count moved in one transaction; the user's
hunts read and sent), and the ratios: how many times the floor's throughput the site's is short of,
and the site's p99 over the floor's. This is a measurement, not a test: it asserts nothing about
speed.

Usage: site/bench/bench.py [--site build/site/velmora-site] [--floor build/site/velmora_site_floor]
                           [--seconds 10] [--connections 32] [--threads 4] [--hunts 50]
Needs wrk (Debian package "wrk"). BENCH_VERBOSE=1 also prints the whole wrk report.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Site:
    def __init__(self, binary, data_dir):
        self.proc = subprocess.Popen([binary, "--dev", "--port", "0", "--data", data_dir],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r":(\d+)", line)
        if not match:
            raise SystemExit(f"velmora-site did not start: {line!r}")
        self.base = f"http://127.0.0.1:{match.group(1)}"

    def call(self, method, path, body=None, token=None):
        headers = {}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["content-type"] = "application/json"
        if token:
            headers["authorization"] = "Bearer " + token
        request = urllib.request.Request(self.base + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request) as answer:
                return json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            raise SystemExit(f"{method} {path} answered {error.code}: {error.read().decode()}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Floor:
    """velmora_site_floor serving the hunts of one user to one token, until stopped."""

    def __init__(self, binary, hunts_file, token, database):
        self.proc = subprocess.Popen([binary, hunts_file, token, database], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("http://"):
            self.stop()
            raise SystemExit(f"velmora_site_floor did not start: {line!r}")
        self.base = line

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def seconds(text):
    """wrk's "12.34ms", "1.2s" or "850.00us" in seconds."""
    match = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text)
    value, unit = float(match.group(1)), match.group(2)
    return value * {"us": 1e-6, "ms": 1e-3, "s": 1.0, "m": 60.0}[unit]


def sign_in(site, email):
    verifier = b64url(secrets.token_bytes(32))
    challenge = b64url(hashlib.sha256(verifier.encode()).digest())
    site.call("POST", "/api/desktop/sign-in/email", {"email": email, "challenge": challenge})
    code = site.call("GET", "/dev/outbox?email=" + email)["data"][-1]["code"]
    answer = site.call("POST", "/api/desktop/sign-in/code",
                       {"email": email, "code": code, "verifier": verifier, "label": None})
    return answer["token"]


def make_hunts(site, token, count):
    ids = []
    for i in range(count):
        hunt_id = str(uuid.uuid4())
        now = f"2026-12-01T10:{i // 60:02d}:{i % 60:02d}.000Z"
        site.call("POST", "/api/desktop/data/create-hunt", {
            "id": hunt_id, "form_id": 1 + i, "game_id": 25, "method_slug": None, "method_name": "Wild, full odds",
            "odds": 4096, "count": 0, "count_start": 0, "count_known": True, "status": "active",
            "started_at": now, "updated_at": now}, token)
        ids.append(hunt_id)
    return ids


def lua_script(folder, name, method, token, body=None, keyed=False):
    """A wrk script of one request; `keyed` gives each request an Idempotency-Key of its own."""
    lines = [f'wrk.method = "{method}"', f'wrk.headers["Authorization"] = "Bearer {token}"']
    if body is not None:
        lines.append('wrk.headers["Content-Type"] = "application/json"')
        lines.append("wrk.body = " + json.dumps(json.dumps(body)))
    if keyed:
        # Each of wrk's threads runs a script of its own: the address of a table of its own, the
        # run's start and a counter keep the keys apart.
        lines += [
            f'local prefix = "{secrets.token_hex(4)}" .. string.gsub(tostring({{}}), "[^%x]", "")',
            'local sent = 0',
            'request = function()',
            '  sent = sent + 1',
            '  wrk.headers["Idempotency-Key"] = prefix .. "-" .. sent',
            '  return wrk.format()',
            'end',
        ]
    path = os.path.join(folder, name + ".lua")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run_wrk(url, script, args):
    command = ["wrk", f"-t{args.threads}", f"-c{args.connections}", f"-d{args.seconds}s", "--latency", "-s", script,
               url]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    if os.environ.get("BENCH_VERBOSE"):
        print(out)
    rate = re.search(r"Requests/sec:\s+([\d.]+)", out)
    p99 = re.search(r"99%\s+([\d.]+\w+)", out)
    total = re.search(r"(\d+) requests in", out)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return {
        "requests/s": float(rate.group(1)) if rate else None,
        "p99": p99.group(1) if p99 else None,
        "requests": int(total.group(1)) if total else None,
        "non-2xx": int(bad.group(1)) if bad else 0,
        "socket errors": errors.group(1) if errors else "none",
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "site", "velmora-site"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build", "site", "velmora_site_floor"))
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--hunts", type=int, default=50)
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("wrk is not installed (apt-get install wrk)")
    if not os.access(args.site, os.X_OK):
        raise SystemExit(f"no velmora-site at {args.site} (build it, or pass --site)")
    if not os.access(args.floor, os.X_OK):
        raise SystemExit(f"no velmora_site_floor at {args.floor} (build it, or pass --floor)")

    # beside the binary, in the build folder: nothing else cleans it up while the run goes on
    work = tempfile.mkdtemp(prefix="bench-", dir=os.path.dirname(os.path.abspath(args.site)))
    site = Site(args.site, os.path.join(work, "data"))
    try:
        token = sign_in(site, "bench@example.com")
        hunts = make_hunts(site, token, args.hunts)
        bump = lua_script(work, "bump", "POST", token, {"hunt_id": hunts[0], "delta": 1}, keyed=True)
        listing = lua_script(work, "list", "GET", token)
        listed = site.call("GET", "/api/desktop/data/list-hunts", token=token)["data"]
        with open(os.path.join(work, "hunts.json"), "w") as f:
            json.dump(listed, f)
        floor = Floor(args.floor, os.path.join(work, "hunts.json"), token, os.path.join(work, "floor.db"))
        results = {}
        try:
            for name, path, script in (("bump-hunt", "/api/desktop/data/bump-hunt", bump),
                                       (f"list-hunts ({args.hunts} hunts)", "/api/desktop/data/list-hunts", listing)):
                results[name] = (run_wrk(site.base + path, script, args), run_wrk(floor.base + path, script, args))
        finally:
            floor.stop()
        counted = site.call("GET", "/api/desktop/data/list-hunts", token=token)["data"]
        total = next(h["count"] for h in counted if h["id"] == hunts[0])
    finally:
        site.stop()
        shutil.rmtree(work, ignore_errors=True)

    print(f"velmora-site on loopback: wrk -t{args.threads} -c{args.connections} -d{args.seconds}s "
          f"(load average {os.getloadavg()[0]:.1f})")
    for name, (r, f) in results.items():
        print(f"  {name:<24} {r['requests/s']:>10.0f} requests/s   p99 {r['p99']:>9}   "
              f"({r['requests']} requests, {r['non-2xx']} not 2xx, socket errors: {r['socket errors']})")
        print(f"  {'  floor':<24} {f['requests/s']:>10.0f} requests/s   p99 {f['p99']:>9}   "
              f"({f['requests']} requests, {f['non-2xx']} not 2xx, socket errors: {f['socket errors']})")
        print(f"  {'  ratio':<24} {f['requests/s'] / r['requests/s']:>10.2f} (floor's throughput / site's)   "
              f"p99 {seconds(r['p99']) / seconds(f['p99']):.2f} (site's / floor's)")
    print(f"  saved count after the bump run: {total} (every 200 answer of bump-hunt added 1)")


if __name__ == "__main__":
    sys.exit(main())
