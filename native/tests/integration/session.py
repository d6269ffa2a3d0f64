"""A private desktop for one test run: Xvfb on a display it picks itself, a session bus of
its own, temporary HOME and XDG folders, and the shell's test channel. Everything it starts
is stopped by close(), and every wait is bounded."""

import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


# Scripts run in a page report their outcome through the test-only observer channel, which
# the shell records. Placeholders: the awaited expression, then the report's name.
PAGE_SCRIPT = """(async (name) => {
  let value;
  try { value = {ok: true, value: await (%s)}; } catch (error) { value = {ok: false, error: String(error)}; }
  window.webkit.messageHandlers.norvaneObserver.postMessage(JSON.stringify({event: name, payload: value}));
})(%s);"""


class Session:
    def __init__(self, width=1920, height=1080):
        self.root = tempfile.mkdtemp(prefix="norvane-test-")
        self.processes = []
        self.display = self._start_xvfb(width, height)
        self.bus_address = self._start_bus()
        self.channel = os.path.join(self.root, "channel.jsonl")
        self.control = os.path.join(self.root, "control.fifo")
        os.mkfifo(self.control, 0o600)
        self.env = self._environment()
        self._reports = 0

    def _start_xvfb(self, width, height):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        number = self._read_line(read_end, 15, "Xvfb did not report its display")
        return f":{number}"

    def _start_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        return self._read_line(bus.stdout.fileno(), 15, "dbus-daemon did not report its address")

    @staticmethod
    def _read_line(fd, timeout, failure):
        deadline = time.monotonic() + timeout
        data = b""
        os.set_blocking(fd, False)
        while b"\n" not in data:
            if time.monotonic() > deadline:
                raise RuntimeError(failure)
            try:
                chunk = os.read(fd, 256)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                raise RuntimeError(failure)
            data += chunk
        return data.split(b"\n")[0].decode().strip()

    def _environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND"))}
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": self._folder("cache"),
            "XDG_RUNTIME_DIR": self._folder("runtime"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
            "NORVANE_TEST_CHANNEL": self.channel,
            "NORVANE_TEST_CONTROL": self.control,
        })
        env.pop("GDK_BACKEND", None)
        return env

    def _folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=0o700)
        return path

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def records(self):
        try:
            with open(self.channel, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def wait_for(self, predicate, timeout, what):
        """Polls the test channel until predicate(records) is true."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            records = self.records()
            if predicate(records):
                return records
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; channel: {self.records()}")

    def start_keyring(self):
        """A Secret Service (gnome-keyring) on the private bus with an unlocked login keyring."""
        keyring = self.start(["gnome-keyring-daemon", "--unlock", "--foreground",
                              "--components=secrets"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"norvane-test")
        keyring.stdin.close()
        return keyring

    def run_script(self, label, script, timeout=20):
        """Runs JavaScript in the page of the window `label` through the shell's test-only
        control FIFO."""
        line = (json.dumps({"label": label, "script": script}) + "\n").encode()
        deadline = time.monotonic() + timeout
        while True:
            try:
                fd = os.open(self.control, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("the shell does not read its control FIFO")
                time.sleep(0.05)
        try:
            os.set_blocking(fd, True)
            while line:
                line = line[os.write(fd, line):]
        finally:
            os.close(fd)

    def invoke(self, label, command, args=None, timeout=30):
        """Invokes a command from the page of `label` through its bridge object and returns
        {"ok": True, "value": …} or {"ok": False, "error": …}."""
        self._reports += 1
        name = f"test:invoke-{self._reports}"
        call = "window.__NORVANE_BRIDGE__.invoke(%s, %s)" % (
            json.dumps(command), json.dumps(args if args is not None else {}))
        self.run_script(label, PAGE_SCRIPT % (call, json.dumps(name)))
        return self.wait_report(label, name, timeout)

    def evaluate(self, label, expression, timeout=30):
        """The value of a JavaScript expression (may be a promise) in the page of `label`."""
        self._reports += 1
        name = f"test:eval-{self._reports}"
        self.run_script(label, PAGE_SCRIPT % (expression, json.dumps(name)))
        return self.wait_report(label, name, timeout)

    def wait_report(self, label, name, timeout):
        records = self.wait_for(
            lambda rs: any(r["kind"] == "page-received" and r["label"] == label and r["event"] == name
                           for r in rs), timeout, name)
        return next(r["payload"] for r in records if r["kind"] == "page-received"
                    and r["label"] == label and r["event"] == name)

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


def window_ids(session, title):
    out = session.x("xdotool", "search", "--name", f"^{title}$")
    return [int(line) for line in out.split()]


def window_info(session, window_id):
    """Absolute geometry and map state of an X window, as xwininfo reports them."""
    out = session.x("xwininfo", "-id", str(window_id))
    info = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return {
        "x": int(info["Absolute upper-left X"]),
        "y": int(info["Absolute upper-left Y"]),
        "width": int(info["Width"]),
        "height": int(info["Height"]),
        "mapped": info["Map State"] == "IsViewable",
    }


def request_close(session, window_id):
    """Sends WM_DELETE_WINDOW, the close request a window manager sends for the close button."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = xlib.XOpenDisplay(session.display.encode())
    if not display:
        raise RuntimeError("cannot open the test display")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


class _MonitorInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int), ("mwidth", ctypes.c_int),
                ("mheight", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]


class _ScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong),
                ("ncrtc", ctypes.c_int), ("crtcs", ctypes.POINTER(ctypes.c_ulong)),
                ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def split_into_two_monitors(session, width, height):
    """Makes the screen two side-by-side RandR monitors, each half of it: "left", which has
    no output, and "right", the primary one on the screen's output. GTK only reports
    monitors with an output, so the windows live on the right half; the screen-capture
    facility lists both."""
    xlib = _xlib()
    xrandr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
    xrandr.XRRGetScreenResources.restype = ctypes.POINTER(_ScreenResources)
    xrandr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRAllocateMonitor.restype = ctypes.POINTER(_MonitorInfo)
    xrandr.XRRAllocateMonitor.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xrandr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_MonitorInfo)]
    display = xlib.XOpenDisplay(session.display.encode())
    try:
        root = xlib.XDefaultRootWindow(display)
        resources = xrandr.XRRGetScreenResources(display, root)
        half = width // 2
        for name, x, output in ((b"left", 0, None), (b"right", half, resources.contents.outputs[0])):
            monitor = xrandr.XRRAllocateMonitor(display, 1 if output else 0)
            info = monitor.contents
            info.name = xlib.XInternAtom(display, name, 0)
            info.primary = 1 if output else 0
            info.x, info.y, info.width, info.height = x, 0, half, height
            info.mwidth, info.mheight = 254, 286
            if output:
                info.outputs[0] = output
            xrandr.XRRSetMonitor(display, root, monitor)
        xlib.XSync(display, 0)
    finally:
        xlib.XCloseDisplay(display)


def fill_root(session, rectangles):
    """Paints solid rectangles [(x, y, w, h, 0xRRGGBB)] straight onto the root window, a
    known picture for screen capture (there is no window manager to cover it)."""
    xlib = _xlib()
    xlib.XCreateGC.restype = ctypes.c_void_p
    xlib.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
    xlib.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    display = xlib.XOpenDisplay(session.display.encode())
    try:
        root = xlib.XDefaultRootWindow(display)
        gc = xlib.XCreateGC(display, root, 0, None)
        for x, y, w, h, colour in rectangles:
            xlib.XSetForeground(display, gc, colour)
            xlib.XFillRectangle(display, root, gc, x, y, w, h)
        xlib.XFreeGC(display, gc)
        xlib.XSync(display, 0)
    finally:
        xlib.XCloseDisplay(display)


def main(run, doc, paths):
    """Runs a test driver with the executable paths its command line names (`paths` of
    them), printing the failed check and exiting 1 on failure."""
    if len(sys.argv) != paths + 1:
        sys.exit(doc)
    try:
        run(*(os.path.abspath(path) for path in sys.argv[1:]))
    except AssertionError as failure:
        print(f"not ok - {failure}")
        sys.exit(1)
