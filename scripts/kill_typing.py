#!/usr/bin/env python3
"""Types into the real Velloria window and kills it with SIGKILL at random moments.

After every kill the app starts again: it must reopen the page with the text typed at least
one second before the kill in its field. The field is read back through the app's own quit on
SIGTERM, which keeps the reopened page's text as its draft; the drafts file then holds exactly
what the field showed.

Run by scripts/kill.sh, which provides the display (Xvfb), a session bus with an unlocked
keyring, and a diary signed in offline.
    kill_typing.py APP DATA_HOME KILLS SEED
"""
import os
import random
import signal
import sqlite3
import subprocess
import sys
import time

APP, DATA_HOME, KILLS, SEED = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
ACCOUNT = "13900000000"
DRAFTS = os.path.join(DATA_HOME, "Velloria", "drafts.db")
# Pinyin, as it is typed into an input method: X keyboard events with no remapping of keys.
# (xdotool types a Chinese character by binding it to a spare key for a moment, and about one in
# three hundred of those presses never reaches the app, in any widget: a fault of the test's
# keyboard. Committed Chinese text is covered in-process by tst_diary_app.)
SYLLABLES = "jin tian xia yu le wo men qu gong yuan san bu feng hen da xin li an jing".split()
rng = random.Random(SEED)
env = dict(os.environ, XDG_DATA_HOME=DATA_HOME, LC_ALL="C.UTF-8")
env.pop("QT_QPA_PLATFORM", None)


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check,
                          timeout=30).stdout


def start(tries=3):
    log_path = os.path.join(DATA_HOME, "app.log")
    before = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    app = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=open(log_path, "a"))
    deadline = time.time() + 20
    wid = ""
    while not wid and time.time() < deadline and app.poll() is None:
        wid = xdotool("search", "--onlyvisible", "--pid", str(app.pid), "--name", "^Velloria$",
                      check=False).split("\n")[0]
        if not wid:
            time.sleep(0.05)
    if not wid:
        app.kill()
        app.wait()
        with open(log_path) as f:
            f.seek(before)
            said = f.read()
        # Now and then Xvfb turns a new client away; that start never reached the diary.
        if "could not connect to display" in said and tries > 1:
            global display_retries
            display_retries += 1
            time.sleep(0.5)
            return start(tries - 1)
        sys.exit(f"the window did not appear (exit {app.returncode}); the app said:\n{said}")
    xdotool("windowfocus", "--sync", wid)
    time.sleep(0.4)  # the page the account left open is reopened, laid out and painted
    return app, wid


def focus_field(wid):
    """Clicks into the right page's text field and puts the caret at the end."""
    geometry = xdotool("getwindowgeometry", wid)
    w, h = (int(v) for v in geometry.split("Geometry: ")[1].split()[0].split("x"))
    xdotool("mousemove", "--window", wid, str(376 + (w - 376) // 2), str(h // 2), "click", "1")
    xdotool("key", "ctrl+End")


def stored_draft():
    if not os.path.exists(DRAFTS):
        return ""
    db = sqlite3.connect(DRAFTS)
    try:
        row = db.execute("SELECT text FROM drafts WHERE account = ? AND is_new = 1",
                         (ACCOUNT,)).fetchone()
        return row[0] if row else ""
    finally:
        db.close()


def field_after_restart():
    """Starts the app, lets it reopen its page, quits it with SIGTERM, reads what it kept."""
    app, _ = start()
    time.sleep(0.6)
    app.send_signal(signal.SIGTERM)
    if app.wait(timeout=20) != 0:
        sys.exit("the app did not quit cleanly on SIGTERM")
    return stored_draft()


display_retries = 0
typed = ""  # everything typed so far, across kills
started = time.time()
worst_lost = 0
for kill in range(1, KILLS + 1):
    app, wid = start()
    if kill == 1:
        xdotool("key", "ctrl+n")
        time.sleep(0.3)
    focus_field(wid)
    # Type for a random while; the kill comes at a random moment of it.
    kill_at = time.time() + rng.uniform(0.3, 3.0)
    safe = typed  # what was typed at least one second before the kill
    log = []  # (time the keystroke was sent, text typed up to it)
    while time.time() < kill_at:
        word = rng.choice(SYLLABLES) + " "
        xdotool("type", "--delay", "15", word)
        typed += word
        log.append((time.time(), typed))
    app.send_signal(signal.SIGKILL)
    app.wait()
    for sent, text in log:
        if sent <= kill_at - 1.0:
            safe = text

    back = field_after_restart()
    if not back.startswith(safe) or not typed.startswith(back):
        print(f"kill {kill} (seed {SEED}): FAILED\n  typed  {typed!r}\n  safe   {safe!r}\n"
              f"  back   {back!r}")
        sys.exit(1)
    worst_lost = max(worst_lost, len(typed) - len(back))
    typed = back  # what the next round types on
print(f"kill: {KILLS} kills (seed {SEED}) in {time.time() - started:.0f} s; after every one the "
      f"reopened page held all typed a second before the kill ({len(typed)} characters at the "
      f"end; at most {worst_lost} of the last second lost; {display_retries} starts retried "
      f"when the display turned the app away)")
