"""Updates end to end: a copy of the real app, installed in a folder of the test's own, is offered a
newer version by a real velmora-site. The archive holds the development build's `velmora-next` (the
same app reporting a newer version), signed with minisign and the test key. The update strip is
driven with WebDriver; the app then replaces its executable and restarts into it.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v update_test
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

import harness
from harness import ARTIFACTS, BUILD, App, run_app_once, wait_for
from site_process import URL, SiteWithUpdates

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TEST_KEY = os.path.join(ROOT, "tests", "fixtures", "updater", "test.key")
NEXT = os.path.join(BUILD, "src", "velmora-next")
NEXT_VERSION = "0.3.2"
ARCHIVE = f"velmora-{NEXT_VERSION}-linux-x86_64.tar.gz"
READY = f"Velmora {NEXT_VERSION} is ready. Install and restart?"
FAILED = "The update didn't install. Try again later."


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def inode(path):
    return os.stat(path).st_ino


class UpdateEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(NEXT):
            raise AssertionError(f"velmora-next is not built at {NEXT}: build the development build's velmora-next")
        cls.work = tempfile.mkdtemp(prefix="velmora-update-e2e-")
        cls.updates = os.path.join(cls.work, "updates")
        os.makedirs(cls.updates)
        cls.site = SiteWithUpdates(cls.updates).start()

    @classmethod
    def tearDownClass(cls):
        cls.site.remove()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # The app runs from a folder of its own, which the update may write to.
        self.folder = tempfile.mkdtemp(prefix="install-", dir=self.work)
        self.installed = os.path.join(self.folder, "velmora")
        shutil.copy2(harness.APP, self.installed)
        self.built_app = harness.APP
        harness.APP = self.installed
        self.app = None

    def tearDown(self):
        harness.APP = self.built_app
        if self.app:
            self.app.stop()

    def offer(self, tampered=False):
        """Puts a signed archive of the newer version and its manifest in the site's update folder."""
        archive = os.path.join(self.updates, ARCHIVE)
        with tarfile.open(archive, "w:gz") as tar:
            tar.add(NEXT, arcname="velmora")
        subprocess.run(["minisign", "-S", "-s", TEST_KEY, "-m", archive], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        with open(archive + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        if tampered:
            with open(archive, "r+b") as f:
                f.seek(os.path.getsize(archive) // 2)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte[0] ^ 0x01]))
        manifest = {"version": NEXT_VERSION, "notes": "<b>Faster counting</b>", "pub_date": "2026-12-01T00:00:00Z",
                    "platforms": {"linux-x86_64": {"url": f"{URL}/updates/{ARCHIVE}", "signature": signature}}}
        with open(os.path.join(self.updates, "latest.json"), "w") as f:
            json.dump(manifest, f)

    def strip_text(self):
        return self.app.driver.execute(
            "const s = document.querySelector('.update-prompt'); return s ? s.textContent : null")

    def start_and_wait_for_the_offer(self):
        self.app = App().start()
        self.assertEqual(self.app.call("plugin:app|version")["value"], "0.3.1")
        # The first check runs 10 s after the strip first shows.
        wait_for(lambda: (self.strip_text() or "").startswith(READY), 30, what="the update strip")
        ui = self.app.driver
        for width, height, suffix in ((380, 560, ""), (340, 480, "-smallest")):
            ui.set_window_size(width, height)
            wait_for(lambda: ui.execute("return window.innerWidth") == width, 5, what=f"the window at {width}")
            time.sleep(0.3)
            self.app.picture(os.path.join(ARTIFACTS, "screens", f"update-strip{suffix}.png"))
        ui.set_window_size(380, 560)
        ui.click(ui.find("//button[normalize-space()='Install']"))

    def test_a_signed_update_installs_and_restarts_into_the_new_version(self):
        self.offer()
        before = inode(self.installed)
        self.start_and_wait_for_the_offer()
        pid = self.app.proc.pid
        # The same process now runs the new executable, which replaced the old one in its folder.
        wait_for(lambda: inode(f"/proc/{pid}/exe") == inode(self.installed) != before, 60,
                 what="the process restarted into the new executable")
        self.app.reattach()
        self.assertEqual(self.app.proc.pid, pid)
        self.assertEqual(self.app.call("plugin:app|version")["value"], NEXT_VERSION)
        self.assertEqual(sha256(self.installed), sha256(NEXT))
        self.assertEqual(os.listdir(self.folder), ["velmora"])
        # It holds the single-instance name again: another launch hands over and ends.
        self.assertEqual(run_app_once([]), 0)
        self.assertTrue(self.app.running())

    def test_a_tampered_update_is_refused_and_the_app_goes_on_as_it_was(self):
        self.offer(tampered=True)
        before = sha256(self.installed)
        self.start_and_wait_for_the_offer()
        wait_for(lambda: self.strip_text() == FAILED, 30, what="the failure text")
        self.app.picture(os.path.join(ARTIFACTS, "screens", "update-failed.png"))
        self.assertEqual(self.app.driver.find_all("//div[contains(@class, 'update-prompt')]//button"), [])
        self.assertEqual(sha256(self.installed), before)
        self.assertEqual(os.listdir(self.folder), ["velmora"])
        self.assertEqual(self.app.call("plugin:app|version")["value"], "0.3.1")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
