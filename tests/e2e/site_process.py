"""A real velmora-site for the end-to-end tests: started with its development aids on the address
the app's development build talks to (127.0.0.1:54321), over a data folder of the test's own.

Its binary comes from VELMORA_SITE_BIN, else <VELMORA_BUILD_DIR>/site/velmora-site.
"""
import base64
import hashlib
import json
import os
import queue
import secrets
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

from harness import ARTIFACTS, BUILD, stop_process

SITE_BIN = os.environ.get("VELMORA_SITE_BIN", os.path.join(BUILD, "site", "velmora-site"))
HOST = "127.0.0.1"
PORT = 54321  # the development build's siteUrl
URL = f"http://{HOST}:{PORT}"


def port_taken():
    """Whether something listens on the site's address."""
    try:
        with socket.create_connection((HOST, PORT), timeout=0.2):
            return True
    except OSError:
        return False


def b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


class Site:
    """One velmora-site process; stop() and start() again keep its data folder and database."""

    def __init__(self, extra_args=()):
        self.extra_args = list(extra_args)
        if not os.path.exists(SITE_BIN):
            raise AssertionError(f"velmora-site is not built at {SITE_BIN}: build it, or set VELMORA_SITE_BIN")
        self.data = tempfile.mkdtemp(prefix="velmora-e2e-site-")
        self.db = os.path.join(self.data, "site.sqlite3")
        self.proc = None
        self.log = None
        self.log_path = None

    def start(self, patience=90):
        """Starts the site and waits until it listens. A connection of an earlier run can hold the
        address for up to a minute after that run stopped, so a failed start is tried again."""
        if port_taken():
            raise AssertionError(f"{HOST}:{PORT} is taken: the app's development build talks to the site there, "
                                 "so stop whatever listens on it first")
        deadline = time.monotonic() + patience
        while not self._launch():
            if port_taken():
                raise AssertionError(f"{HOST}:{PORT} was taken while velmora-site started")
            if time.monotonic() > deadline:
                raise AssertionError(f"velmora-site could not listen on {HOST}:{PORT} (see {self.log_path})")
            time.sleep(1)
        return self

    def _launch(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.log_path = os.path.join(ARTIFACTS, f"site-{int(time.time() * 1000)}.log")
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([SITE_BIN, "--address", HOST, "--port", str(PORT), "--dev", "--data", self.data,
                                      "--db", self.db] + self.extra_args, stdout=subprocess.PIPE, stderr=self.log)
        lines = queue.Queue()

        def copy(out, log):
            # Keeps the pipe drained for the site's life, and hands the first line to the start.
            for line in iter(out.readline, b""):
                lines.put(line)
                try:
                    log.write(line)
                    log.flush()
                except ValueError:
                    pass  # the log closed as the site stopped
            lines.put(b"")
            out.close()

        threading.Thread(target=copy, args=(self.proc.stdout, self.log), daemon=True).start()
        try:
            first = lines.get(timeout=60)
        except queue.Empty:
            first = b""
        if b"listening on" in first:
            return True
        self.stop()
        return False

    def stop(self):
        if self.proc:
            stop_process(self.proc)
        self.proc = None
        if self.log:
            self.log.close()
            self.log = None

    def remove(self):
        self.stop()
        shutil.rmtree(self.data, ignore_errors=True)

    # HTTP

    def request(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(URL + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=30) as res:
                return json.loads(res.read() or b"null")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.code} {e.read()[:300]!r}")

    def outbox(self, email):
        return self.request("GET", "/dev/outbox?email=" + urllib.request.quote(email))["data"]

    def ask_for_sign_in_mail(self, email):
        """Asks for a sign-in e-mail as the app does; answers (verifier, the mail)."""
        verifier = b64url(secrets.token_bytes(32))
        challenge = b64url(hashlib.sha256(verifier.encode()).digest())
        self.request("POST", "/api/desktop/sign-in/email", {"email": email, "challenge": challenge})
        return verifier, self.outbox(email)[-1]

    def sign_in(self, email):
        """A session for the address, as the keychain keeps it: {token, expiresAt, user}."""
        verifier, mail = self.ask_for_sign_in_mail(email)
        answer = self.request("POST", "/api/desktop/sign-in/code",
                              {"email": email, "code": mail["code"], "verifier": verifier})
        return {"token": answer["token"], "expiresAt": answer["expires_at"],
                "user": {"id": answer["user"]["id"], "email": answer["user"]["email"]}}

    def first_game(self):
        return self.request("GET", "/api/desktop/data/game-catalog")["data"]["games"][0]["id"]

    def create_hunt(self, token, form_id=25):
        hunt = "00000000-0000-4000-8000-" + secrets.token_hex(6)
        now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        self.request("POST", "/api/desktop/data/create-hunt", {
            "id": hunt, "form_id": form_id, "game_id": self.first_game(), "method_slug": None,
            "method_name": "Random encounters", "odds": 4096, "count": 0, "count_start": 0, "count_known": True,
            "status": "active", "started_at": now, "updated_at": now}, token)
        return hunt

    def game_id(self, slug):
        """The id of the catalogue's game with this slug."""
        games = self.request("GET", "/api/desktop/data/game-catalog")["data"]["games"]
        return next(g["id"] for g in games if g["slug"] == slug)

    def create_hunt_in_game(self, token, form_id, game_slug):
        """Like create_hunt, in the game with this slug."""
        hunt = "00000000-0000-4000-8000-" + secrets.token_hex(6)
        now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        self.request("POST", "/api/desktop/data/create-hunt", {
            "id": hunt, "form_id": form_id, "game_id": self.game_id(game_slug), "method_slug": None,
            "method_name": "Random encounters", "odds": 4096, "count": 0, "count_start": 0, "count_known": True,
            "status": "active", "started_at": now, "updated_at": now}, token)
        return hunt

    # The database, read directly

    def hunt(self, hunt_id):
        with sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=5) as db:
            row = db.execute("SELECT count, time_spent, status FROM hunts WHERE id = ?", (hunt_id,)).fetchone()
        return None if row is None else {"count": row[0], "time_spent": row[1], "status": row[2]}


def hunt_row(site, hunt_id):
    """Every column of one hunt row, read directly from the site's database (None when gone)."""
    with sqlite3.connect(f"file:{site.db}?mode=ro", uri=True, timeout=5) as db:
        db.row_factory = sqlite3.Row
        row = db.execute("SELECT * FROM hunts WHERE id = ?", (hunt_id,)).fetchone()
    return None if row is None else dict(row)


def phase_rows(site, hunt_id):
    """The phases logged during a hunt, as rows of the site's database."""
    with sqlite3.connect(f"file:{site.db}?mode=ro", uri=True, timeout=5) as db:
        db.row_factory = sqlite3.Row
        rows = db.execute("SELECT * FROM hunts WHERE phase_of = ? ORDER BY phase_at", (hunt_id,)).fetchall()
    return [dict(r) for r in rows]


class SiteWithUpdates(Site):
    """A site that also offers the update manifest and archives of a folder (--updates)."""

    def __init__(self, updates):
        super().__init__(["--updates", updates])
        self.updates = updates
