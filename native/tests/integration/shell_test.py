"""The real shell under Xvfb with a private session bus: start-up placement, the starting
deep link, close-to-hide, forwarding of a second launch, and a clean end on SIGTERM.

usage: shell_test.py <path of the norvane executable>"""

import os
import signal
import subprocess

from session import main, Session, request_close, window_ids, window_info

SCREEN = (1920, 1080)
MARGIN = 16


def received(records, label, event):
    return [r for r in records if r["kind"] == "page-received" and r["label"] == label
            and r["event"] == event]


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print(f"ok - {message}")


def main_window(session):
    ids = window_ids(session, "Norvane")
    check(len(ids) == 1, "exactly one window is titled Norvane")
    return ids[0]


def check_bottom_right(session, window_id, when):
    geometry = window_info(session, window_id)
    check(geometry["mapped"], f"the main window is mapped {when}")
    check(geometry["x"] + geometry["width"] == SCREEN[0] - MARGIN
          and geometry["y"] + geometry["height"] == SCREEN[1] - MARGIN,
          f"the main window sits {MARGIN} px from the bottom-right corner {when}: {geometry}")


def check_start(session, shell):
    records = session.wait_for(
        lambda rs: received(rs, "main", "deep-link://new-url") and received(rs, "task", "deep-link://new-url"),
        60, "both pages to load and receive the starting link")
    check(received(records, "main", "deep-link://new-url")[0]["payload"] == ["corvale://start-link"],
          "the page hears the link the program was started with")
    check(shell.poll() is None, "the shell runs")
    check_bottom_right(session, main_window(session), "after start-up")
    # An unshown GTK window may not even have an X window yet; none may be mapped.
    check(not any(window_info(session, i)["mapped"] for i in window_ids(session, "Task")),
          "the task window stays hidden")


def check_identity_files(session):
    data = session.env["XDG_DATA_HOME"]
    entry = os.path.join(data, "applications", "com.corvale.desktop.fTask.desktop")
    with open(entry, encoding="utf-8") as f:
        text = f.read()
    check("MimeType=x-scheme-handler/corvale;" in text, "the desktop entry handles corvale links")
    with open(os.path.join(session.env["XDG_CONFIG_HOME"], "mimeapps.list"), encoding="utf-8") as f:
        check("x-scheme-handler/corvale=com.corvale.desktop.fTask.desktop;" in f.read(),
              "the program is the default handler of corvale links")
    icon = os.path.join(data, "com.corvale.desktop", "icon-256.png")
    with open(icon, "rb") as f:
        check(f.read(8) == b"\x89PNG\r\n\x1a\n", "the icon files are PNG images")


def check_close_hides(session, shell):
    window_id = main_window(session)
    request_close(session, window_id)
    session.wait_for(lambda rs: any(r["kind"] == "window-hidden" for r in rs), 20,
                     "the main window to hide")
    check(not window_info(session, window_id)["mapped"], "closing the main window unmaps it")
    check(shell.poll() is None, "the process stays alive with no window shown")


def check_second_launch(session, shell, binary):
    second = session.start([binary, "corvale://auth-callback#x", "--flag"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        code = second.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise AssertionError("the second launch did not exit")
    check(code == 0, "the second launch exits at once with code 0")
    records = session.wait_for(lambda rs: received(rs, "main", "shortcut:quick-add"), 20,
                               "the quick-add event in the main page")
    main_events = [r for r in records if r["kind"] == "page-received" and r["label"] == "main"
                   and r["event"] in ("deep-link-urls", "shortcut:quick-add")]
    check([(r["event"], r["payload"]) for r in main_events]
          == [("deep-link-urls", ["corvale://auth-callback#x"]), ("shortcut:quick-add", None)],
          "the main page gets deep-link-urls with only the link, then shortcut:quick-add")
    session.wait_for(lambda rs: received(rs, "task", "deep-link-urls"), 20,
                     "the links in the task page")
    check(not received(session.records(), "task", "shortcut:quick-add"),
          "the quick-add event goes to the main page only")
    check_bottom_right(session, main_window(session), "after the second launch")
    check(shell.poll() is None, "the first instance keeps running")


def check_sigterm(session, shell):
    shell.send_signal(signal.SIGTERM)
    try:
        code = shell.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise AssertionError("SIGTERM did not end the shell")
    check(code == 0, "SIGTERM ends the shell with code 0")
    check(any(r["kind"] == "shutdown" for r in session.records()), "the shell shut down in order")


def run(binary):
    session = Session(*SCREEN)
    try:
        shell = session.start([binary, "corvale://start-link"])
        check_start(session, shell)
        check_identity_files(session)
        check_close_hides(session, shell)
        check_second_launch(session, shell, binary)
        check_sigterm(session, shell)
    finally:
        session.close()


if __name__ == "__main__":
    main(run, __doc__, 1)
