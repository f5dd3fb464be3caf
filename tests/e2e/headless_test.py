"""tests/headless itself: sessions started at the same moment each get an X server of their own."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import ROOT

HEADLESS = os.path.join(ROOT, "tests", "headless")

# Inside one session: note the display, mark the server's root window with the session's name,
# wait until every session has done so, then read the mark back. Sessions sharing a server would
# read another's mark.
MARK = r"""
folder="$0" name="$1" sessions="$2"
echo "$DISPLAY" >"$folder/$name.display"
xprop -root -f VELMORA_SESSION 8s -set VELMORA_SESSION "$name" || exit 3
touch "$folder/$name.marked"
for _ in $(seq 1 1200); do
  [ "$(find "$folder" -name '*.marked' | wc -l)" -ge "$sessions" ] && break
  sleep 0.05
done
xprop -root VELMORA_SESSION >"$folder/$name.seen"
"""


class HeadlessSessionsTest(unittest.TestCase):
    def test_sessions_started_at_the_same_moment_each_have_their_own_x_server(self):
        folder = tempfile.mkdtemp(prefix="velmora-sessions-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        names = [f"session-{n}" for n in range(4)]
        started = [subprocess.Popen([HEADLESS, "bash", "-c", MARK, folder, name, str(len(names))],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                   for name in names]
        for name, session in zip(names, started):
            _, err = session.communicate(timeout=180)
            self.assertEqual(session.returncode, 0, f"{name}: {err}")

        def read(name, what):
            with open(os.path.join(folder, f"{name}.{what}")) as f:
                return f.read().strip()

        displays = [read(name, "display") for name in names]
        self.assertEqual(len(set(displays)), len(names), displays)
        for name in names:
            self.assertEqual(read(name, "seen"), f'VELMORA_SESSION(STRING) = "{name}"')


if __name__ == "__main__":
    unittest.main()
