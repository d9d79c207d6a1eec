#!/usr/bin/python3
"""Start-up and memory of the real app as a user meets them, measured from outside.

Under an X server of its own (Xvfb) and a private D-Bus session with an unlocked gnome-keyring,
starts the real binary on a signed-in diary (the token in the keyring, the diary file with its
settings) and the text floor (a bare Qt Widgets window painting the first screen's cards of
serif CJK text), one after the other, and reports for each the median time from exec until its
window is mapped (MapNotify) and until its first paint reached the window (the first XDamage
report on it), and its peak resident memory (VmHWM, read just before it is stopped, a few
seconds after its window showed), with the ratios of the app to the floor.

    bench/startup_outside.py                   build-release's binaries, 10,000 and 100,000 entries
    bench/startup_outside.py --entries 10000 --runs 9
    bench/startup_outside.py --entries 10000 --locked
                                               the start-up to the lock page (a passcode set)
    bench/startup_outside.py --maps /tmp/maps  also keeps each program's /proc/PID/maps and
                                               smaps at its first paint and before its stop
    bench/startup_outside.py --prefix 'strace -f -c -o /tmp/s.txt' --runs 1
                                               the app started under a tool (figures then are
                                               the tool's, not the app's)

Needs Xvfb, dbus-daemon, gnome-keyring-daemon and python3-xlib (scripts/setup.sh). Uses
Debian's python3, where python3-xlib lives.
"""

import argparse
import os
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import damage

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = b"bench-password"


def ms_since(t0):
    return (time.monotonic() - t0) * 1000.0


def read_status(pid):
    """VmHWM and VmRSS of a running process, in KiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                fields[key] = int(value.split()[0])
    return fields


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        after_name = f.read().rsplit(")", 1)[1].split()
    return int(after_name[11]) + int(after_name[12])  # utime + stime


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Session:
    """A throw-away home with an X server, a session bus and an unlocked keyring."""

    def __init__(self, keep=False):
        self.keep = keep
        self.dir = tempfile.mkdtemp(prefix="velloria-startup-")
        self.procs = []
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(home, 0o700)
        os.mkdir(runtime, 0o700)
        self.env = {
            k: v
            for k, v in os.environ.items()
            if not k.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND_")) and k != "DISPLAY"
        }
        self.env.update(
            HOME=home,
            XDG_RUNTIME_DIR=runtime,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            QT_QPA_PLATFORM="xcb",
            LANG=os.environ.get("LANG", "C.UTF-8"),
        )
        try:
            self._start_x()
            self._start_bus()
            self._start_keyring()
        except BaseException:
            self.close()
            raise

    def _start(self, args, **kw):
        p = subprocess.Popen(args, env=self.env, **kw)
        self.procs.append(p)
        return p

    def _start_x(self):
        r, w = os.pipe()
        self._start(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def _start_bus(self):
        bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def _start_keyring(self):
        keyring = self._start(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keyring.stdin.write(PASSWORD)
        keyring.stdin.close()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            owner = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"],
                env=self.env, capture_output=True, text=True)
            if "boolean true" in owner.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("gnome-keyring-daemon did not answer on the session bus")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)


class Watcher:
    """Sees top-level windows appear, map and get drawn on."""

    def __init__(self, name):
        self.d = display.Display(name)
        if not self.d.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.d.damage_query_version()
        self.damage_event = self.d.extension_event.DamageNotify
        # A window may be gone before its damage object is made; that is no error here.
        self.d.set_error_handler(lambda *args: None)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def events(self, timeout):
        """The events that arrive within `timeout` seconds (at least one wait)."""
        ready, _, _ = select.select([self.d], [], [], max(timeout, 0))
        out = []
        if ready or self.d.pending_events():
            while self.d.pending_events():
                out.append(self.d.next_event())
        return out


class Run:
    def __init__(self):
        self.t0 = None  # time.monotonic() just before the fork and exec
        self.mapped = None
        self.painted = None
        self.paints = []  # (ms from exec, x, y, width, height) of each damage report
        self.hwm = 0  # peak resident memory in KiB, read before the stop
        self.hwm_painted = 0  # the same, read at the first paint
        self.rss = 0


def innermost(pid):
    """The process a tool started (a --prefix such as strace), or `pid` itself."""
    while True:
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                children = f.read().split()
        except OSError:
            return pid
        if not children:
            return pid
        pid = int(children[-1])


def stop(p):
    """Ends the program and whatever tool it runs under, and waits for them."""
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGTERM)
    try:
        p.wait(30)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()


def save_maps(pid, where, label):
    if not where:
        return
    os.makedirs(where, exist_ok=True)
    for kind in ("maps", "smaps"):
        try:
            shutil.copyfile(f"/proc/{pid}/{kind}", os.path.join(where, f"{label}.{kind}"))
        except OSError:
            pass


def run_once(watcher, argv, env, hold, maps_dir=None, label="", log=None):
    """Starts `argv`; times its window's map and first paint from exec; stops it `hold` seconds
    after the map, reading its peak memory just before."""
    watcher.drain()
    run = Run()
    window = None
    t0 = run.t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                         stderr=log or subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while True:
            now = time.monotonic()
            if run.mapped is not None and now >= t0 + run.mapped / 1000 + hold:
                break
            if now > deadline:
                raise RuntimeError(f"{argv[0]} showed no painted window within 120 s")
            if p.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended ({p.returncode}) before it was measured")
            wait = 0.5 if run.mapped is None else t0 + run.mapped / 1000 + hold - now
            for e in watcher.events(min(wait, 0.5)):
                if e.type == X.CreateNotify and e.parent == watcher.root:
                    e.window.damage_create(damage.DamageReportRawRectangles)
                    watcher.d.flush()
                elif e.type == X.MapNotify and window is None and not e.override:
                    window = e.window.id
                    run.mapped = ms_since(t0)
                elif e.type == watcher.damage_event and e.drawable.id == window:
                    a = e.area
                    run.paints.append((ms_since(t0), a.x, a.y, a.width, a.height))
                    if run.painted is None:
                        run.painted = ms_since(t0)
                        run.hwm_painted = read_status(innermost(p.pid))["VmHWM"]
                        save_maps(innermost(p.pid), maps_dir, label + ".painted")
        if run.painted is None:
            raise RuntimeError(f"{argv[0]}: its window was mapped but never painted")
        pid = innermost(p.pid)
        status = read_status(pid)
        run.hwm, run.rss = status["VmHWM"], status["VmRSS"]
        save_maps(pid, maps_dir, label + ".held")
    finally:
        stop(p)
    return run


def settle(argv, env, log, longest=600):
    """Runs the app once until it has been idle for two seconds: the search index and the
    daily copy that a first start makes are then behind it, as on a user's second start."""
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=log,
                         start_new_session=True)
    try:
        last, still_since = -1, time.monotonic()
        deadline = time.monotonic() + longest
        time.sleep(1)
        while time.monotonic() < deadline and p.poll() is None:
            ticks = cpu_ticks(p.pid)
            if ticks - last > 1:
                last, still_since = ticks, time.monotonic()
            elif time.monotonic() - still_since >= 2:
                break
            time.sleep(0.25)
    finally:
        stop(p)


def report(name, value, unit, target=0.0):
    line = f"{name:<56} {value:10.2f} {unit:<3}"
    if target > 0:
        line += f" (target <= {target:g} {unit}) {'ok' if value <= target else 'MISSED'}"
    print(line, flush=True)


def main():
    build = os.path.join(ROOT, "build-release")
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--app", default=os.path.join(build, "src/ui/velloria"))
    ap.add_argument("--floor", default=os.path.join(build, "bench/bench_text_floor"))
    ap.add_argument("--seeder", default=os.path.join(build, "bench/bench_startup"))
    ap.add_argument("--entries", type=int, nargs="+", default=[10000, 100000])
    ap.add_argument("--runs", type=int, default=7, help="runs of each program (at least 5)")
    ap.add_argument("--hold", type=float, default=4.0,
                    help="seconds after the map before the peak is read and the program stopped")
    ap.add_argument("--maps", help="folder for /proc maps and smaps at first paint and stop")
    ap.add_argument("--prefix", default="", help="a tool to start the app under (diagnosis)")
    ap.add_argument("--locked", action="store_true",
                    help="the diary behind a passcode: the start-up to the painted lock page")
    ap.add_argument("--keep", action="store_true", help="keep the session's folder")
    ap.add_argument("--verbose", action="store_true",
                    help="print each run's figures and the damage reports of its window")
    args = ap.parse_args()
    if args.runs < 5 and not args.prefix:
        ap.error("medians need at least 5 runs")

    session = Session(keep=args.keep)
    try:
        watcher = Watcher(session.env["DISPLAY"])
        log = open(os.path.join(session.dir, "stderr.log"), "ab")
        for entries in args.entries:
            env = dict(session.env)
            env["XDG_DATA_HOME"] = os.path.join(session.dir, f"data-{entries}")
            diary = os.path.join(env["XDG_DATA_HOME"], "Velloria", "diary_local.db")
            subprocess.run([args.seeder, "seed", diary, str(entries)], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=log)
            if args.locked:
                subprocess.run([args.seeder, "lock", diary], env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=log)
            app = shlex.split(args.prefix) + [args.app]
            settle([args.app], env, log)
            run_once(watcher, [args.floor], env, 1)  # fonts and files in the cache
            load_before = load_average()
            floor, velloria = [], []
            for i in range(args.runs):
                floor.append(run_once(watcher, [args.floor], env, args.hold,
                                      args.maps, f"floor-{entries}", log))
                velloria.append(run_once(watcher, app, env, args.hold, args.maps,
                                         f"velloria-{entries}", log))
            if args.verbose:
                for who, runs in (("floor", floor), ("velloria", velloria)):
                    for r in runs:
                        damage = " ".join(f"{t:.0f}:{w}x{h}+{x}+{y}"
                                          for t, x, y, w, h in r.paints[:12])
                        print(f"  {who}: mapped {r.mapped:.1f} painted {r.painted:.1f} ms, "
                              f"peak {r.hwm / 1024:.1f} MiB, damage {damage}")
            med = {
                (who, what): statistics.median(getattr(r, what) for r in runs)
                for who, runs in (("floor", floor), ("app", velloria))
                for what in ("mapped", "painted", "hwm", "hwm_painted")
            }
            what = "the lock page of a diary of" if args.locked else "a diary of"
            print(f"== from exec under Xvfb with a real keyring, {what} {entries:,} entries + "
                  f"500 summaries (median of {args.runs}; load {load_before} before, "
                  f"{load_average()} after)", flush=True)
            report("text floor: exec to window mapped", med["floor", "mapped"], "ms")
            report("text floor: exec to first paint", med["floor", "painted"], "ms")
            report(f"text floor: peak memory ({args.hold:g} s after the map)",
                   med["floor", "hwm"] / 1024, "MiB")
            report("velloria: exec to window mapped", med["app", "mapped"], "ms")
            report("velloria: exec to first paint", med["app", "painted"], "ms")
            report("velloria: peak memory at the first paint", med["app", "hwm_painted"] / 1024,
                   "MiB")
            report(f"velloria: peak memory ({args.hold:g} s after the map)",
                   med["app", "hwm"] / 1024, "MiB")
            small = entries <= 10000
            ratio = lambda what: med["app", what] / med["floor", what]
            report("  ratio to the text floor, mapped", ratio("mapped"), "x")
            report("  ratio to the text floor, first paint", ratio("painted"), "x",
                   1.2 if args.locked else 2 if small else 0)
            report("  ratio to the text floor, peak memory", ratio("hwm"), "x",
                   1.5 if small else 2.5)
            spread = lambda runs: "/".join(f"{r.painted:.0f}" for r in runs)
            print(f"  first paint of each run, ms: floor {spread(floor)}; velloria "
                  f"{spread(velloria)}", flush=True)
    finally:
        session.close()
        if args.keep:
            print(f"session kept in {session.dir}", file=sys.stderr)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    main()
