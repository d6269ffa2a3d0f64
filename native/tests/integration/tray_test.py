"""The tray, the global shortcuts, the selection capture and desktop notifications of the
real shell under Xvfb with a private session bus. Stand-ins speak the real protocols: a
notification server and a StatusNotifierWatcher (appearing after the shell started), a
program that holds Ctrl+Shift+M first, and a window with selected text; keys are sent with
xdotool through XTEST, and every effect is observed in the page.

usage: tray_test.py <norvane executable> <norvane_desktop_standin executable>"""

import ctypes
import json
import os
import queue
import subprocess
import threading
import time

from session import main, Session, _xlib, window_ids, window_info

SCREEN = (1920, 1080)
MARGIN = 16
TASK_TITLE = "Call the dentist <tomorrow> & pay"


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print(f"ok - {message}")


class StandIn:
    """One stand-in process: commands go to its standard input, its JSON lines are queued."""

    def __init__(self, session, args):
        self.process = session.start(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))

    def expect(self, kind, timeout=20, command=None):
        """The next record of `kind` (and `command`), skipping others; None on time-out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                record = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if record["kind"] == kind and (command is None or record.get("command") == command):
                return record
        raise AssertionError(f"the stand-in said no {kind} {command or ''} in {timeout} s")

    def send(self, line, reply=True):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        if reply:
            answer = self.expect("reply", command=line.split()[0])
            check(answer["ok"], f"the stand-in's {line!r} succeeded ({answer.get('error')})")
            return answer
        return None


def page_events(session, names):
    return [(r["event"], r["payload"]) for r in session.records()
            if r["kind"] == "page-received" and r["label"] == "main" and r["event"] in names]


def wait_page_event(session, name, count=1, timeout=20):
    session.wait_for(lambda rs: len([r for r in rs if r["kind"] == "page-received"
                                     and r["label"] == "main" and r["event"] == name]) >= count,
                     timeout, f"{name} #{count} in the main page")
    return [p for e, p in page_events(session, {name})][count - 1]


def main_mapped(session):
    return window_info(session, window_ids(session, "Norvane")[0])["mapped"]


def wait_mapped(session, mapped, what):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and main_mapped(session) != mapped:
        time.sleep(0.05)
    check(main_mapped(session) == mapped, what)


def check_bottom_right(session, when):
    geometry = window_info(session, window_ids(session, "Norvane")[0])
    check(geometry["x"] + geometry["width"] == SCREEN[0] - MARGIN
          and geometry["y"] + geometry["height"] == SCREEN[1] - MARGIN,
          f"the main window sits at the bottom-right {when}")


def count(session, name):
    return len(page_events(session, {name}))


def check_taken_shortcut(log_path):
    """Standard error holds the one line of the taken shortcut and nothing else: a missing
    tray host or notification server is not reported."""
    with open(log_path, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    prefix = "Failed to register dictate shortcut (Ctrl+Shift+M): "
    check(len(lines) == 1 and lines[0].startswith(prefix) and lines[0].endswith("\n")
          and "BadAccess" in lines[0],
          f"only the taken shortcut is reported, with the X error's text: {lines}")


def check_tray(session, desktop):
    registered = desktop.expect("registered")
    check(registered["service"].startswith("org.kde.StatusNotifierItem-"),
          "the item registers with a tray host that appears after start-up")
    properties = desktop.send("properties")["properties"]
    check(properties["ToolTip"]["title"] == "Norvane" and properties["Menu"] == "objectpath '/MenuBar'"
          and properties["ItemIsMenu"] is False and properties["Status"] == "Active",
          "the item has the tooltip Norvane, its menu, and is activated by a left click")
    check(any(w == h == 32 and n == 32 * 32 * 4 for w, h, n in properties["IconPixmap"]),
          "the item carries the application icon as pixmaps")
    layout = desktop.send("layout")["layout"]
    entries = [(c["id"], c["properties"].get("label"), c["properties"].get("type"))
               for c in layout["children"]]
    check([(label, kind) for _, label, kind in entries]
          == [("Open quick add", None), ("Hide", None), (None, "separator"), ("Quit", None)],
          f"the menu reads Open quick add, Hide, a separator, Quit: {entries}")
    ids = {label: item_id for item_id, label, _ in entries}

    desktop.send(f"click {ids['Hide']}")
    wait_mapped(session, False, "Hide hides the main window")
    desktop.send(f"click {ids['Hide']}")
    quick_adds = count(session, "shortcut:quick-add")
    desktop.send("context-menu")
    time.sleep(0.5)
    check(not main_mapped(session) and count(session, "shortcut:quick-add") == quick_adds,
          "a right click neither raises the window nor asks for quick add")
    desktop.send("activate")
    wait_page_event(session, "shortcut:quick-add", quick_adds + 1)
    check(main_mapped(session), "a left click brings the main window back with quick add")
    check_bottom_right(session, "after the tray click")
    desktop.send(f"click {ids['Hide']}")
    wait_mapped(session, False, "Hide hides it again")
    desktop.send(f"click {ids['Open quick add']}")
    wait_page_event(session, "shortcut:quick-add", quick_adds + 2)
    check(main_mapped(session), "Open quick add shows the window and asks for quick add")
    return ids


def caps_lock_on(session):
    """Whether the keyboard's modifier state has Lock, as the pointer query reports it."""
    xlib = _xlib()
    xlib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    display = xlib.XOpenDisplay(session.display.encode())
    try:
        ulong, integer, mask = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_uint()
        xlib.XQueryPointer(display, xlib.XDefaultRootWindow(display), ctypes.byref(ulong),
                           ctypes.byref(ulong), ctypes.byref(integer), ctypes.byref(integer),
                           ctypes.byref(integer), ctypes.byref(integer), ctypes.byref(mask))
        return bool(mask.value & 2)  # LockMask
    finally:
        xlib.XCloseDisplay(display)


def check_tool_shortcuts(session, desktop, ids):
    for key, event in (("s", "shortcut:screenshot"), ("l", "shortcut:client-ocr")):
        desktop.send(f"click {ids['Hide']}")
        wait_mapped(session, False, "the main window is hidden")
        session.x("xdotool", "key", f"ctrl+shift+{key}")
        check(wait_page_event(session, event) is None, f"Ctrl+Shift+{key.upper()} emits {event}")
        check(main_mapped(session), f"Ctrl+Shift+{key.upper()} brought the main window forward first")
    session.x("xdotool", "key", "ctrl+shift+m")
    time.sleep(0.5)
    check(count(session, "shortcut:dictate") == 0, "the shortcut held by another program does nothing here")
    session.x("xdotool", "key", "Caps_Lock")
    check(caps_lock_on(session), "Caps Lock is on")
    session.x("xdotool", "key", "ctrl+shift+s")
    wait_page_event(session, "shortcut:screenshot", 2)
    print("ok - the shortcut works with Caps Lock on")
    session.x("xdotool", "key", "Caps_Lock")
    check(not caps_lock_on(session), "Caps Lock is off again")


def check_quick_add_toggle(session):
    check(main_mapped(session), "the main window is up before the quick-add toggle")
    quick_adds = count(session, "shortcut:quick-add")
    session.x("xdotool", "key", "ctrl+shift+space")
    wait_mapped(session, False, "with nothing selected, quick add hides the visible window")
    session.x("xdotool", "key", "ctrl+shift+space")
    wait_page_event(session, "shortcut:quick-add", quick_adds + 1)
    wait_mapped(session, True, "pressed again, it shows the window with quick add")


def selecting_window(session, binary, clipboard, selected):
    selection = StandIn(session, [binary, "selection", clipboard, selected])
    window = selection.expect("ready")["window"]
    session.x("xdotool", "windowfocus", "--sync", str(window))
    time.sleep(0.3)
    return selection


def clipboard_text(selection):
    selection.send("clipboard", reply=False)
    return selection.expect("clipboard")["text"]


def check_selection_capture(session, binary):
    selection = selecting_window(session, binary, "what was on the clipboard", TASK_TITLE)
    session.x("xdotool", "key", "ctrl+shift+space")
    captured = wait_page_event(session, "shortcut:quick-capture")
    check(captured == TASK_TITLE, f"the selected text arrives as shortcut:quick-capture: {captured!r}")
    records = session.records()
    pressed = [r["t"] for r in records if r["kind"] == "hot-key" and r["key"] == 0 and r["pressed"]][-1]
    emitted = next(r["t"] for r in records if r["kind"] == "event" and r["event"] == "shortcut:quick-capture")
    print(f"# the capture took {(emitted - pressed) / 1000:.0f} ms from the key press to the event")
    check(clipboard_text(selection) == "what was on the clipboard", "the clipboard holds its old text afterwards")
    check(main_mapped(session), "a captured selection leaves the main window as it was")
    selection.process.stdin.close()
    selection.process.wait(timeout=10)

    blank = selecting_window(session, binary, "", " \t ")
    session.x("xdotool", "key", "ctrl+shift+space")
    wait_mapped(session, False, "a blank selection counts as none: quick add toggles the window")
    check(clipboard_text(blank) is None, "a clipboard that held no text is empty again afterwards")
    check(count(session, "shortcut:quick-capture") == 1, "a blank selection is not captured")
    blank.process.stdin.close()
    session.x("xdotool", "key", "ctrl+shift+space")
    wait_mapped(session, True, "quick add shows the window again")


def check_notifications(session, desktop):
    desktop.send("markup on")
    answer = session.invoke("main", "show_task_reminder",
                            {"taskId": "task-42", "title": "Pay <rent> & bills", "body": "Due <b>today</b>"})
    check(answer == {"ok": True, "value": None}, f"show_task_reminder resolves with null: {answer}")
    notice = desktop.expect("notify")
    check(notice["app_name"] == "Norvane" and notice["summary"] == "Pay <rent> & bills"
          and notice["body"] == "Due &lt;b&gt;today&lt;/b&gt;",
          "the title is the summary and the body is escaped for a markup server")
    check(notice["actions"] == ["default", "", "postpone:15m", "In 15 minutes", "postpone:1h", "In 1 hour",
                                "postpone:1d", "In 1 day", "postpone:1w", "In 1 week", "done", "Done"],
          f"the reminder offers each postpone choice and Done: {notice['actions']}")
    check(notice["hints"].get("desktop-entry") == "com.corvale.desktop.fTask"
          and notice["app_icon"].startswith("file://") and notice["app_icon"].endswith("/icon-256.png")
          and notice["expire_timeout"] == -1 and notice["replaces_id"] == 0,
          "the desktop entry and the icon carry the identity")

    desktop.send(f"spoof {notice['id']} done {notice['sender']}")
    # The server closes a notification once an action was invoked, as real servers do.
    desktop.send(f"invoke {notice['id']} default")
    session.invoke("main", "show_task_reminder", {"taskId": "task-42", "title": "Again", "body": "x"})
    again = desktop.expect("notify")
    desktop.send(f"invoke {again['id']} postpone:1d")
    payload = wait_page_event(session, "reminder-postponed")
    check(payload == {"taskId": "task-42", "option": "1d"}, f"postponing by a day is reported: {payload}")
    session.invoke("main", "show_task_reminder", {"taskId": "task-43", "title": "Second"})
    second = desktop.expect("notify")
    check(second["body"] == "", "a reminder without a body has only its title")
    desktop.send(f"invoke {second['id']} done")
    check(wait_page_event(session, "reminder-done") == {"taskId": "task-43"}, "Done is reported with the task id")
    check([e for e, _ in page_events(session, {"reminder-done", "reminder-postponed"})]
          == ["reminder-postponed", "reminder-done"],
          "a click on a reminder's body emits nothing, nor does a signal from another peer")

    session.x("xdotool", "key", "ctrl+shift+space")  # hides the visible main window
    wait_mapped(session, False, "the main window is hidden before the chat click")
    desktop.send("markup off")
    session.invoke("main", "show_chat_message", {"teamMemberId": "member-7", "title": "Ann", "body": "a < b"})
    chat = desktop.expect("notify")
    check(chat["body"] == "a < b" and chat["actions"] == ["default", ""],
          "a server without markup gets the body as it is; a chat is opened by its body")
    desktop.send(f"invoke {chat['id']} default")
    check(wait_page_event(session, "chat-message-clicked") == {"teamMemberId": "member-7"},
          "a chat click tells the page whose chat to open")
    check(main_mapped(session), "the chat click raised the main window")

    session.invoke("main", "show_simple_toast", {"title": "Saved", "body": None})
    plain = desktop.expect("notify")
    check(plain["actions"] == [] and plain["body"] == "", "a plain notice has no actions")
    desktop.send("refuse Too many notifications")
    refused = session.invoke("main", "show_simple_toast", {"title": "x"})
    check(refused == {"ok": False, "error": "Too many notifications"},
          f"a refused notification rejects with the server's text: {refused}")
    desktop.send("refuse off")


def check_quit(shell, desktop, ids):
    desktop.send(f"click {ids['Quit']}")
    try:
        code = shell.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise AssertionError("Quit did not end the shell")
    check(code == 0, "Quit ends the process with code 0")


def run(binary, standin):
    session = Session(*SCREEN)
    try:
        holder = StandIn(session, [standin, "grab"])
        holder.expect("grabbed")
        log_path = os.path.join(session.root, "stderr.log")
        with open(log_path, "w") as log:
            shell = session.start([binary], stdout=subprocess.DEVNULL, stderr=log)
        session.wait_for(lambda rs: {("main", "page-loaded"), ("task", "page-loaded")}
                         <= {(r.get("label"), r["kind"]) for r in rs}, 60, "both pages")
        check_taken_shortcut(log_path)
        check(shell.poll() is None, "the shell runs without a tray host or notification server")
        absent = session.invoke("main", "show_simple_toast", {"title": "x"})
        check(not absent["ok"] and "org.freedesktop.Notifications" in absent["error"],
              f"without a notification server the command rejects with the bus's error: {absent}")
        desktop = StandIn(session, [standin, "desktop"])
        desktop.expect("ready")
        ids = check_tray(session, desktop)
        check_tool_shortcuts(session, desktop, ids)
        check_quick_add_toggle(session)
        check_selection_capture(session, standin)
        check_notifications(session, desktop)
        check_quit(shell, desktop, ids)
    finally:
        session.close()


if __name__ == "__main__":
    main(run, __doc__, 2)
