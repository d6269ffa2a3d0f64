"""The page bridge of the real shell under Xvfb, driven from inside its pages: refused and
malformed invocations, the task window, events to one or every window, screen capture on a
two-monitor layout, text recognition, and the AI key in a real Secret Service.

usage: bridge_test.py <path of the norvane executable>"""

import base64
import json
import os
import struct
import subprocess
import time
import zlib

from session import main, Session, fill_root, split_into_two_monitors, window_ids, window_info

SCREEN = (1920, 1080)


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print(f"ok - {message}")


def decode_png(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 3])


def check_refusals(session, shell):
    cases = [
        ("plugin:window|set_size", {"width": 10, "height": 10}, "Not allowed: plugin:window|set_size"),
        ("plugin:window|set_position", {"x": 0, "y": 0}, "Not allowed: plugin:window|set_position"),
        ("plugin:window|hide", {}, "Not allowed: plugin:window|hide"),
        ("delete_everything", {}, "Unknown command: delete_everything"),
        ("open_task_window", {"taskId": 5}, "Argument 'taskId' of command open_task_window must be a string"),
        ("open_task_window", {"taskId": "<img src=x onerror=alert(1)>"}, "Invalid task id"),
        ("plugin:opener|open_url", {"url": "file:///etc/passwd"},
         "Refused to open this address: only http, https, mailto and tel are allowed"),
    ]
    for command, args, message in cases:
        answer = session.invoke("main", command, args)
        check(answer == {"ok": False, "error": message}, f"{command[:40]} is rejected with: {message[:60]}")
    huge = session.evaluate("main", "window.__NORVANE_BRIDGE__.invoke('open_task_window', "
                            "{taskId: '_'.repeat(1000000)}).catch((e) => 'rejected: ' + e)")
    check(huge == {"ok": True, "value": "rejected: Invalid task id"}, "a 1 MB task id is rejected")
    raw = session.evaluate("main", "window.webkit.messageHandlers.norvane.postMessage('{not json')")
    check(raw["ok"] and '"ok":false' in raw["value"] and "Invalid message" in raw["value"],
          "a malformed message is answered with an error")
    check(shell.poll() is None, "the shell keeps running after bad input")


def check_queries_and_events(session):
    monitors = session.invoke("main", "plugin:window|available_monitors")["value"]
    check([(m["position"]["x"], m["size"]["width"]) for m in monitors] == [(960, 960)],
          "the pages see the right half of the screen as their monitor")
    current = session.invoke("main", "plugin:window|current_monitor")["value"]
    check(current["position"] == {"x": 960, "y": 0}, "the main window stands on the right monitor")
    check(session.invoke("main", "plugin:app|version")["value"] == "0.1.0", "the page reads the version")
    check(session.invoke("main", "set_titlebar_theme", {"dark": True}) == {"ok": True, "value": None},
          "set_titlebar_theme resolves with null")

    session.invoke("main", "plugin:event|emit", {"event": "task-changed", "payload": {"id": "t1"}})
    session.invoke("main", "plugin:event|emit_to", {"target": "task", "event": "only-task"})
    session.wait_for(lambda rs: any(r["kind"] == "page-received" and r["label"] == "task"
                                    and r["event"] == "only-task" for r in rs), 20, "only-task")
    seen = {(r["label"], r["event"]) for r in session.records() if r["kind"] == "page-received"}
    check({("main", "task-changed"), ("task", "task-changed")} <= seen, "emit reaches every window")
    check(("main", "only-task") not in seen, "emit_to reaches only the named window")


def check_task_window(session):
    first = session.invoke("main", "open_task_window", {"taskId": "abc-1"})
    check(first == {"ok": True, "value": None}, "open_task_window resolves")
    ids = window_ids(session, "Task")
    check(len(ids) == 1 and window_info(session, ids[0])["mapped"], "the task window is shown")
    # Navigation completes after the command answers; the page sees it shortly after.
    wait_hash = "new Promise((resolve) => { const start = Date.now(); const poll = () => " \
                "(location.hash.startsWith('#taskId=abc-1&t=') && location.hash !== %s) || " \
                "Date.now() - start > 10000 ? resolve(location.hash) : setTimeout(poll, 20); poll(); })"
    hash_one = session.evaluate("task", wait_hash % "''")["value"]
    session.invoke("main", "open_task_window", {"taskId": "abc-1"})
    hash_two = session.evaluate("task", wait_hash % json.dumps(hash_one))["value"]
    check(hash_one.startswith("#taskId=abc-1&t=") and hash_two.startswith("#taskId=abc-1&t=")
          and hash_one != hash_two, f"each opening gives the page a new address ({hash_one}, {hash_two})")
    check(session.evaluate("task", "window.__NORVANE_BRIDGE__.label")["value"] == "task",
          "the task page knows its label")


def check_capture(session):
    main = window_ids(session, "Norvane")[0]
    before = window_info(session, main)
    answer = session.invoke("main", "begin_screen_capture")
    check(answer["ok"], f"begin_screen_capture resolves ({answer.get('error')})")
    result = answer["value"]
    width, height, rows = decode_png(base64.b64decode(result["png_base64"]))
    check((width, height) == (result["width"], result["height"]) == (960, 1080),
          "the picture is the window's monitor at its physical size")
    check(pixel(rows, 40 + 5, 100 + 5) == (255, 0, 0) and pixel(rows, 200 + 5, 900 + 5) == (0, 0, 255),
          "the picture shows the pattern painted on that monitor")
    check(not window_info(session, main)["mapped"], "the window stays hidden until the page has drawn")
    session.invoke("main", "show_capture_window")
    overlay = window_info(session, main)
    check(overlay == {"x": 960, "y": 0, "width": 960, "height": 1080, "mapped": True},
          f"the overlay covers exactly the window's monitor: {overlay}")
    session.wait_for(lambda rs: any(r["kind"] == "page-received" and r["label"] == "main"
                                    and r["event"] == "window://resized"
                                    and r["payload"] == {"width": 960, "height": 1080} for r in rs),
                     20, "the page to hear its new size")
    print("ok - the page hears its new inner size")
    check(session.invoke("main", "end_screen_capture") == {"ok": True, "value": None},
          "end_screen_capture resolves")
    after = window_info(session, main)
    check(after == before, f"the window is back where it was: {before} -> {after}")


def check_titlebar_colours(session):
    """The task window captures its monitor while the main window stays up, so the picture
    shows the main window's title bar as the page coloured it."""
    main = window_info(session, window_ids(session, "Norvane")[0])
    expected = {True: (0x1C, 0x1A, 0x2B), False: (0xFA, 0xFA, 0xFC)}
    for dark in (True, False):
        session.invoke("main", "set_titlebar_theme", {"dark": dark})
        answer = session.invoke("task", "begin_screen_capture")
        session.invoke("task", "end_screen_capture")
        check(answer["ok"], f"the task window captures its monitor ({answer.get('error')})")
        _, _, rows = decode_png(base64.b64decode(answer["value"]["png_base64"]))
        colour = pixel(rows, main["x"] - 960 + 30, main["y"] + 12)
        check(colour == expected[dark], f"the {'dark' if dark else 'light'} title bar is {colour}")


def check_recognition(session):
    draw = """(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 1000; canvas.height = 200;
      const g = canvas.getContext('2d');
      g.fillStyle = '#fff'; g.fillRect(0, 0, 1000, 200);
      g.fillStyle = '#000'; g.font = '40px DejaVu Sans';
      g.fillText('Quarterly report is ready', 30, 70);
      g.fillText('Отчёт готов к отправке', 30, 150);
      return canvas.toDataURL('image/png').split(',')[1];
    })()"""
    png = session.evaluate("main", draw)["value"]
    answer = session.invoke("main", "recognize_text", {"pngBase64": png}, timeout=90)
    check(answer["ok"], f"recognize_text resolves ({answer.get('error')})")
    text = answer["value"]
    check("Quarterly report is ready" in text and "Отчёт готов к отправке" in text,
          f"English and Russian lines are read: {text!r}")
    bad = session.invoke("main", "recognize_text", {"pngBase64": "bm90IGEgcG5n"})
    check(bad == {"ok": False, "error": "The image could not be read"}, "a non-image is rejected")


def file_dialog(session, timeout=20):
    """The open-file dialog: the program's mapped window named after it (the dialog has no
    title of its own)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in session.x("xwininfo", "-root", "-tree").splitlines():
            parts = line.split()
            if len(parts) > 1 and parts[1] == '"com.corvale.desktop.fTask":' and "10x10+" not in line:
                return int(parts[0], 16)
        time.sleep(0.1)
    raise AssertionError("the file dialog did not open")


def click_into(session, window):
    session.x("xdotool", "windowfocus", "--sync", str(window))
    session.x("xdotool", "mousemove", "--window", str(window), "300", "300")
    session.x("xdotool", "click", "1")
    time.sleep(0.3)


def check_file_picker(session):
    path = os.path.join(session.root, "notes.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("hello")
    session.run_script("main", "window.__picked = window.__NORVANE_BRIDGE__.invoke('pick_attachment_files')")
    # Used as a person would: a click into the dialog, the location field, the path, Enter.
    click_into(session, file_dialog(session))
    # Pauses give the dialog time to open its location field, as a person's typing would.
    session.x("xdotool", "key", "ctrl+l")
    time.sleep(0.5)
    session.x("xdotool", "type", "--delay", "5", path)
    time.sleep(0.5)
    session.x("xdotool", "key", "Return")
    picked = session.evaluate("main", "window.__picked")
    check(picked == {"ok": True, "value": [{"name": "notes.txt", "base64": "aGVsbG8="}]},
          f"pick_attachment_files returns the chosen file's name and content: {picked}")
    session.run_script("main", "window.__picked = window.__NORVANE_BRIDGE__.invoke('pick_attachment_files')")
    click_into(session, file_dialog(session))
    session.x("xdotool", "key", "Escape")
    check(session.evaluate("main", "window.__picked") == {"ok": True, "value": []},
          "cancelling the dialog gives an empty list")


def check_ai_key(session):
    key = "sk-test-0123456789"
    check(session.invoke("main", "get_ai_key", {"userId": "u1"})["value"] is None, "no key stored at first")
    check(session.invoke("main", "set_ai_key", {"userId": "u1", "key": key})["ok"], "the key is stored")
    check(session.invoke("task", "get_ai_key", {"userId": "u1"})["value"] == key,
          "the key is read back from the Secret Service")
    check(session.invoke("main", "get_ai_key", {"userId": "u2"})["value"] is None, "keys are per user")
    session.invoke("main", "set_ai_key", {"userId": "u1", "key": None})
    check(session.invoke("main", "get_ai_key", {"userId": "u1"})["value"] is None, "null removes the key")
    check(session.invoke("main", "set_ai_key", {"userId": "u1", "key": None})["ok"],
          "removing a missing key succeeds")


def run(binary):
    session = Session(*SCREEN)
    try:
        split_into_two_monitors(session, *SCREEN)
        # Red and blue squares at known places on the right monitor (where the windows
        # stand), a green one on the left that must not be in the picture.
        fill_root(session, [(960 + 40, 100, 60, 60, 0xFF0000), (960 + 200, 900, 60, 60, 0x0000FF),
                            (40, 100, 60, 60, 0x00FF00)])
        session.start_keyring()
        log = open(os.path.join(session.root, "shell.log"), "w")
        shell = session.start([binary], stdout=log, stderr=subprocess.STDOUT)
        session.wait_for(lambda rs: {("main", "page-loaded"), ("task", "page-loaded")}
                         <= {(r.get("label"), r["kind"]) for r in rs}, 60, "both pages")
        check_refusals(session, shell)
        check_queries_and_events(session)
        check_capture(session)
        check_task_window(session)
        check_titlebar_colours(session)
        check_ai_key(session)
        check_file_picker(session)
        check_recognition(session)
        with open(os.path.join(session.root, "shell.log")) as f:
            check("sk-test-0123456789" not in f.read(), "the key never reaches the shell's output")
    finally:
        session.close()


if __name__ == "__main__":
    main(run, __doc__, 1)
