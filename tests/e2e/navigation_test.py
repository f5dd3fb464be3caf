"""The window shows the app's own page and nothing else: when the page sends itself to another
origin or to about:blank, the navigation is refused before any request leaves, and the app page
stays with its bridge and its events.

Run inside the headless session:
    cd tests/e2e && VELMORA_BUILD_DIR=<build> ../headless /usr/bin/python3 -m unittest -v navigation_test
"""
import http.server
import threading
import time
import unittest

from harness import App, free_port, wait_for

# The page's own marker: a navigation that replaced the page would take it away.
MARK = "window.__stays = 'yes'; return location.href"
STILL_HERE = "return [window.__stays || null, location.href]"


class Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<p>another origin</p>")

    def log_message(self, *args):
        pass


class MainFrameStays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", cls.port), Recorder)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.app = App().start()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.server.shutdown()

    def test_another_origin_or_about_blank_leaves_the_app_page_in_place_and_sends_nothing(self):
        driver = self.app.driver
        app_url = driver.execute(MARK)
        self.app.record("clock")
        other = f"http://127.0.0.1:{self.port}"
        for how, script in [
            ("location to another origin", f"location.href = '{other}/page'"),
            ("location.replace to another origin", f"location.replace('{other}/replaced')"),
            ("about:blank", "location.href = 'about:blank'"),
            ("a link to another origin", f"const a = document.createElement('a'); a.href = '{other}/link';"
                                         " document.body.appendChild(a); a.click(); a.remove()"),
        ]:
            with self.subTest(how):
                driver.execute(script)
                # A navigation let through would have reached the server or replaced the page by now.
                time.sleep(1.5)
                self.assertEqual(driver.execute(STILL_HERE), ["yes", app_url])
        self.assertEqual(Recorder.seen, [])

        # The bridge and the events still work.
        self.assertTrue(self.app.call("obs_settings")["ok"])
        self.app.clear_seen()
        wait_for(lambda: len(self.app.seen("clock")) >= 3, 10, what="clock events after the refused navigations")


if __name__ == "__main__":
    unittest.main()
