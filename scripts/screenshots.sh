#!/usr/bin/env bash
# Makes README's screenshots from the demo diary: the book in a wide window with an entry open,
# and the timeline alone in a narrow one. Runs the real app on a virtual display (Xvfb), signs
# in by typing into it (xdotool), and grabs the screen (ffmpeg). Everything else lives in a
# throw-away directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-run.sh >/dev/null
port=${VELLORIA_DEMO_PORT:-8787}
out=docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

build-run/server/velloria-server --data "$work/server.db" --port "$port" --demo --demo-diary \
    >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done
read -r _ _ phone password < <(grep "demo account" "$work/server.log")

display=:${VELLORIA_SHOT_DISPLAY:-79}
Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 0.5

mkdir -m 700 "$work/home"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
dbus-run-session -- bash -c '
    printf shots | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec build-run/src/ui/velloria' >"$work/app.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Velloria$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the app did not open a window" >&2; cat "$work/app.log" >&2; exit 1; }

grab() { # file width height
    xdotool mousemove 1399 899 # the pointer out of the picture
    sleep 1.5
    ffmpeg -loglevel error -y -f x11grab -video_size "$2x$3" -i "$display+0,0" -frames:v 1 "$1"
    echo "wrote $1"
}

xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 1200 760
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool type --delay 20 "$phone"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Return
sleep 4 # signs in, pulls the demo diary and its summaries

# The book, with the newest entry open on the right page.
xdotool mousemove --window "$window" 180 100 click 1
grab "$out/book.png" 1200 760

# The timeline alone.
xdotool windowsize --sync "$window" 420 760
grab "$out/timeline.png" 420 760
