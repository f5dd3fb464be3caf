"""A disk that hangs, end to end with the real app and the real site: the data folder's file system
is frozen (fsfreeze on a small ext4 file system of its own, on a loop device in a private mount
namespace), so every write to it waits until the thaw, as on a stalled network or USB disk. The
tray, the hotkeys and the page go on answering, each press shows while the disk still hangs, and
every press is counted once the disk is back.

Run inside the headless session, in a private network namespace, as root:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v hung_disk_test
"""
import os
import shutil
import subprocess
import tempfile
import time

from app_files import press
from counts_kept_test import HOTKEY_UP, CountsKeptCase, DataFolder
from harness import wait_for


class FreezableDataFolder(DataFolder):
    """A data folder on an ext4 file system of its own in a private mount namespace, which the test
    freezes and thaws. The app is started in that namespace; the test reads its files through /proc."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="velmora-e2e-frozen-")
        self.image = self.folder + ".img"
        subprocess.run(["truncate", "-s", "32M", self.image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True)
        self.helper = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             'mount -o loop "$1" "$0" && chmod 0700 "$0" && echo ready && exec sleep 3600', self.folder, self.image],
            stdout=subprocess.PIPE, text=True)
        assert self.helper.stdout.readline().strip() == "ready", "no file system of its own"
        self.env = {"XDG_DATA_HOME": self.folder}
        self.prefix = ["nsenter", "-t", str(self.helper.pid), "-m", "--"]
        self.view = f"/proc/{self.helper.pid}/root{self.folder}"
        self.frozen = False

    def freeze(self):
        subprocess.run(self.prefix + ["fsfreeze", "-f", self.folder], check=True)
        self.frozen = True

    def thaw(self):
        if self.frozen:
            subprocess.run(self.prefix + ["fsfreeze", "-u", self.folder], check=False)
            self.frozen = False

    def remove(self):
        self.thaw()
        super().remove()
        if os.path.exists(self.image):
            os.unlink(self.image)
        shutil.rmtree(self.folder, ignore_errors=True)


class HungDisk(CountsKeptCase):
    def test_with_the_data_folder_frozen_the_app_answers_and_every_press_counts_after_the_thaw(self):
        data = FreezableDataFolder()
        self.stops.append(data.remove)
        user, hunt = self.signed_in_with_a_hunt("e2e-frozen@example.com")
        self.first_start(data, user, hunt)
        app, tray = self.launch(data, shown=0)
        # Thawed before the app is stopped: a process can't end while a write of it hangs.
        self.stops.append(data.thaw)

        data.freeze()
        frozen_at = time.monotonic()
        delays = []
        for n in range(1, 11):
            sent = time.monotonic()
            press(HOTKEY_UP)
            wait_for(lambda: tray.label() == str(n), 10, interval=0.002, what=f"press {n} shown")
            delays.append((time.monotonic() - sent) * 1000)
            time.sleep(0.3)
        print("\npress to shown with the disk frozen (ms): " + " ".join(f"{d:.0f}" for d in delays), flush=True)
        # The tray's menu and the page answer too.
        tray.click("Start timer")
        wait_for(lambda: any(i["label"] == "Pause timer" for i in tray.layout()[1]), 10, what="the tray's timer")
        self.assertEqual(app.call("plugin:app|version")["value"], "0.3.1")
        self.assertIn("10", app.driver.page_text())
        self.assertTrue(data.frozen)
        self.assertEqual(self.pending(data, user, hunt).get("count", 0), 0, "nothing reached the frozen disk")
        # Frozen for a while longer, as a stalled disk would be.
        time.sleep(max(0.0, 15 - (time.monotonic() - frozen_at)))
        self.assertEqual(tray.label(), "10")

        data.thaw()
        wait_for(lambda: self.site.hunt(hunt)["count"] == 10, 30, what="every press at the site")
        time.sleep(3)
        self.assertEqual(self.site.hunt(hunt)["count"], 10, "each press counted once")
        self.assertTrue(app.running())


if __name__ == "__main__":
    import unittest

    unittest.main()
