#!/usr/bin/env bash
# Never lose a word: the real app, text typed into a new entry through the X keyboard, killed
# with SIGKILL at random moments. After every kill the app starts again and must reopen the page
# with everything typed at least a second before the kill (scripts/kill_typing.py).
#   bash scripts/kill.sh [KILLS]            (default 100; builds first)
#   bash scripts/kill.sh KILLS APP          with a given binary (the test slice)
# KILL_SEED fixes the kill moments (default: a new seed, printed).
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-100}
if (( $# >= 2 )); then
    app=$(realpath "$2")
else
    bash scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target velloria >/dev/null
    app=$PWD/build/src/ui/velloria
fi
seed=${KILL_SEED:-$(( $(date +%s) % 32768 ))}

work=$(mktemp -d)
mkdir -m 700 "$work/home" "$work/runtime" "$work/data"
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A display of our own, on the first free number from 90.
for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# A diary signed in without a server: the app makes its file on a first start, then an old
# file's token row signs it in (the app moves it into the keychain). Syncs fail quietly.
export XDG_DATA_HOME="$work/data"
# A session bus that starts no services: the accessibility bus, which a Qt app asks for at start,
# would otherwise come up in the middle of the typing and swallow a key press on its way (no
# key press reaches the app then, in any widget).
cat >"$work/session.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$work/session.conf" -- bash -c '
    set -e
    printf kill-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    QT_QPA_PLATFORM=offscreen timeout 2 "$1" >/dev/null 2>&1 || true
    python3 - "$XDG_DATA_HOME/Velloria/diary_local.db" <<PY
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executemany("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
               [("token", "kill-test-token"), ("phone", "13900000000")])
db.commit()
PY
    exec python3 scripts/kill_typing.py "$1" "$XDG_DATA_HOME" "$2" "$3"
' kill-session "$app" "$kills" "$seed"
