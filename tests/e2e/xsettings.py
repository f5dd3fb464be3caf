"""An XSETTINGS manager, as a desktop's settings daemon is one: it owns the screen's settings
selection and publishes the text resolution (Xft/DPI) that GTK programs follow, also while they run,
as large-text settings change it. Made with libX11 itself, through ctypes.

    with TextResolution(96) as desktop:
        ...
        desktop.set(144)   # the text 1.5 times larger, at once in every GTK program on the display
"""
import ctypes
import struct

_x = ctypes.CDLL("libX11.so.6")
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XRootWindow.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XCreateSimpleWindow.restype = ctypes.c_ulong
_x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
_x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XGetSelectionOwner.restype = ctypes.c_ulong
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
PROP_MODE_REPLACE = 0
CURRENT_TIME = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]


def settings_blob(serial, dpi):
    """The _XSETTINGS_SETTINGS property holding one integer setting, Xft/DPI, in 1024ths of a dot
    per inch (little-endian)."""
    name = b"Xft/DPI"
    setting = (struct.pack("<BxH", 0, len(name)) + name + b"\0" * (-len(name) % 4)
               + struct.pack("<Ii", serial, round(dpi * 1024)))
    return struct.pack("<B3xII", 0, serial, 1) + setting


class TextResolution:
    """The settings manager of the display named by $DISPLAY, publishing `dpi` until stop()."""

    def __init__(self, dpi):
        self.dpi = dpi
        self.serial = 0
        self.display = None

    def start(self):
        self.display = _x.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("no X display for the settings manager")
        screen = _x.XDefaultScreen(self.display)
        root = _x.XRootWindow(self.display, screen)
        self.selection = _x.XInternAtom(self.display, f"_XSETTINGS_S{screen}".encode(), 0)
        self.property = _x.XInternAtom(self.display, b"_XSETTINGS_SETTINGS", 0)
        if _x.XGetSelectionOwner(self.display, self.selection):
            raise AssertionError("the display has a settings manager already")
        self.window = _x.XCreateSimpleWindow(self.display, root, 0, 0, 1, 1, 0, 0, 0)
        self._publish()
        _x.XSetSelectionOwner(self.display, self.selection, self.window, CURRENT_TIME)
        # Programs already running learn of the new manager from this message on the root window.
        event = _Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = root
        event.xclient.message_type = _x.XInternAtom(self.display, b"MANAGER", 0)
        event.xclient.format = 32
        event.xclient.data[:] = [CURRENT_TIME, self.selection, self.window, 0, 0]
        _x.XSendEvent(self.display, root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
        _x.XSync(self.display, 0)
        return self

    def set(self, dpi):
        """A new text resolution, which the programs read from the property as it changes."""
        self.dpi = dpi
        self._publish()
        _x.XSync(self.display, 0)

    def _publish(self):
        self.serial += 1
        blob = settings_blob(self.serial, self.dpi)
        _x.XChangeProperty(self.display, self.window, self.property, self.property, 8, PROP_MODE_REPLACE, blob,
                           len(blob))

    def stop(self):
        if self.display:
            _x.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
