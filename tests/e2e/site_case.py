"""What the end-to-end tests share: one stand-in website per test class, a signed-out keyring
before each test, and page elements found by their visible text."""

import json
import unittest

from app_files import PENDING, SESSION, keyring_clear
from harness import App
from site_process import Site


def quoted(text):
    return json.dumps(text, ensure_ascii=False)


def button(text):
    return f"//button[normalize-space()={quoted(text)}]"


def labelled(text):
    return f"//*[@aria-label={quoted(text)}]"


class SiteCase(unittest.TestCase):
    """One stand-in website for the whole class. Each test starts with no session in the keyring;
    what it registers in `self.stops` is stopped after it, last first."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site().start()

    @classmethod
    def tearDownClass(cls):
        cls.site.remove()

    def setUp(self):
        self.stops = []
        keyring_clear(SESSION)
        keyring_clear(PENDING)

    def tearDown(self):
        for stop in reversed(self.stops):
            stop()

    def start_app(self):
        """Starts the real app for this test (stopped after it, even when starting fails) and keeps
        its WebDriver session in `self.ui`."""
        self.app = App()
        self.stops.append(self.app.stop)
        self.app.start()
        self.ui = self.app.driver
        return self.app
