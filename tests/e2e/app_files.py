"""What the app keeps outside itself, as the end-to-end tests read and set it: its keychain items
in the session's Secret Service, its settings file, and key presses sent with xdotool."""
import json
import os
import subprocess

APP_ID = "app.velmora.Velmora"
SESSION = "velmora.desktop-session"
PENDING = "velmora.desktop-pending-sign-in"


def keyring_get(account):
    r = subprocess.run(["secret-tool", "lookup", "service", APP_ID, "account", account], capture_output=True,
                       text=True)
    return r.stdout if r.returncode == 0 and r.stdout else None


def keyring_set(account, value):
    subprocess.run(["secret-tool", "store", "--label", f"Velmora {account}", "service", APP_ID, "account", account],
                   input=value, text=True, check=True)


def keyring_clear(account):
    subprocess.run(["secret-tool", "clear", "service", APP_ID, "account", account], check=False)


def settings_file():
    path = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID, "velmora.json")
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True)
