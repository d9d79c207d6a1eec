#!/usr/bin/env bash
# Makes the screenshots in docs/screenshots from the demo diary: every page at 1280 and 700
# logical pixels, at 1x and 2x (QT_SCALE_FACTOR), on the day's paper and on night paper (外观 ›
# 深色), with a focused icon button and a focused "保存" among them, search with its results and
# an opened result, the calendar, 写作统计, the 日记 menu, the question before a deletion, the
# passcode's dialog and the lock page. Runs the real app on a virtual display (Xvfb) against
# the stand-in, drives it with the keyboard alone (xdotool) and grabs the window (ffmpeg).
# Everything else lives in a throw-away directory.
#
#   bash scripts/screenshots.sh          both scales, both schemes
#   bash scripts/screenshots.sh 2        one scale
#   SCHEMES=night bash scripts/screenshots.sh    night paper alone
#
# Files are named WIDTH-PAGE[-FOCUS]@SCALEx.png, and WIDTH-PAGE[-FOCUS].night@SCALEx.png at
# night, each beside its day's; README shows two of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-run.sh >/dev/null
port=${VELLORIA_DEMO_PORT:-8787}
out=docs/screenshots
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 2)
read -r -a schemes <<<"${SCHEMES:-day night}"
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

build-run/server/velloria-server --data "$work/server.db" --port "$port" --demo --demo-diary \
    >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done
read -r _ _ phone password < <(grep "demo account" "$work/server.log")

# One run of the app at one scale in one scheme, on its own display and with its own home.
shoot() {
    local scale=$1 scheme=$2 night="" shift=0
    [ "$scheme" = night ] && night=.night shift=2
    local display=:$((${VELLORIA_SHOT_DISPLAY:-79} + scale + shift))
    local home="$work/home-$scale-$scheme" window="" width=1280 height=800
    Xvfb "$display" -screen 0 "$((1400 * scale))x$((900 * scale))x24" -nolisten tcp \
        >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

    mkdir -m 700 "$home"
    if [ -n "$night" ]; then # as 外观 › 深色 left it
        mkdir -p -m 700 "$home/config/Velloria"
        printf '[appearance]\nchoice=dark\npainted=dark\n' >"$home/config/Velloria/Velloria.conf"
    fi
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        QT_SCALE_FACTOR=$scale LANG=C.UTF-8 dbus-run-session -- bash -c '
        printf shots | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec build-run/src/ui/velloria' >"$work/app-$scale-$scheme.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Velloria$' 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the app did not open a window" >&2; cat "$work/app-$scale-$scheme.log" >&2; exit 1; }

    size() { # logical width [height]
        width=$1 height=${2:-800}
        xdotool windowsize --sync "$window" $((width * scale)) $((height * scale))
        sleep 0.8
    }
    key() { xdotool key --delay 120 "$@"; sleep 0.5; }
    # Without a window manager the keyboard stays with a dialog's window once it has closed.
    refocus() { xdotool windowfocus --sync "$window"; sleep 0.3; }
    grab() { # name
        local file="$out/$width-$1$night@${scale}x.png"
        xdotool mousemove $((1399 * scale)) $((899 * scale)) # the pointer out of the picture
        sleep 1
        ffmpeg -loglevel error -y -f x11grab -video_size "$((width * scale))x$((height * scale))" \
            -i "$display+0,0" -frames:v 1 "$file"
        echo "wrote $file"
    }

    xdotool windowmove --sync "$window" 0 0
    xdotool windowfocus --sync "$window"
    size 1280
    grab sign-in
    size 700
    grab sign-in
    xdotool type --delay 30 "$phone"
    key Tab
    xdotool type --delay 30 "$password"
    key Return
    sleep 4 # signs in, pulls the demo diary and its summaries; the list has the keyboard

    # The book: the newest entry opened from the list by Enter, then Tab to its back button.
    size 1280
    key Return
    grab book
    key Tab
    grab book-focused-back
    # The bin beside the date, and the question it asks.
    key Tab Return
    sleep 0.5
    grab delete-asked
    key Escape
    refocus
    # A new entry, typed, with Tab on to "保存" (past "按住说话" and "重新整理").
    key ctrl+n
    xdotool type --delay 40 "今天的风很轻。"
    key Tab Tab Tab
    grab entry-focused-save
    key shift+Tab shift+Tab shift+Tab ctrl+a BackSpace Escape # left blank: no draft
    # The newest summary: its row is the first whose title starts with the year.
    xdotool type --delay 40 "$(date +%Y)"
    key Return
    sleep 1.5
    grab summary
    key ctrl+comma
    grab settings
    # Down the page to 外观, the keyboard on its choice (the server's field has it first).
    key Tab Tab Tab Tab Tab
    grab settings-focused-appearance
    key Escape
    # The calendar, 写作统计 from the 日记 menu (its menu shown on the way).
    key ctrl+shift+c
    sleep 0.5
    grab calendar
    key alt
    key Down Down Down Down Down
    grab menu
    key Return
    sleep 1
    grab writing-record
    key Escape
    # Search from the keyboard: the results with their marks, then the second one opened by
    # Enter with its hits marked.
    key ctrl+f
    xdotool type --delay 80 "雨"
    sleep 1
    grab search
    key Return Down Return
    sleep 1
    grab search-opened
    key Escape Escape Escape
    # The calendar's year on the right page (全年 sits just before the month's days).
    key ctrl+shift+c shift+Tab Return
    grab calendar-year
    key Escape

    # The narrow window: the settings over the timeline, then the timeline, a new entry and a
    # summary over it.
    size 700
    key ctrl+comma
    grab settings
    key Escape
    grab timeline
    key ctrl+f
    xdotool type --delay 80 "妈妈"
    sleep 1
    grab search
    key Return Return
    sleep 1
    grab search-opened
    key Escape Escape Escape
    key ctrl+n
    xdotool type --delay 40 "今天的风很轻。"
    key Tab Tab
    grab entry-focused-save
    key shift+Tab shift+Tab shift+Tab
    grab entry-focused-back
    key Tab ctrl+a BackSpace Escape
    xdotool type --delay 40 "$(date +%Y)"
    key Return
    sleep 1.5
    grab summary
    key Escape
    # 写作统计 from the calendar's title bar, four steps back from the days.
    key ctrl+shift+c shift+Tab shift+Tab shift+Tab shift+Tab Return
    sleep 1
    grab writing-record
    key Escape Escape

    # A passcode set from the settings (its dialog), then 立即锁定: the lock page.
    size 1280
    key ctrl+comma
    key Tab Tab Tab Tab Return
    sleep 0.5
    xdotool type --delay 60 "246813"
    key Tab
    xdotool type --delay 60 "246813"
    grab passcode-dialog
    key Return
    sleep 4 # the diary's copy on this computer is encrypted, and opened again in a new window
    window=$(xdotool search --onlyvisible --name '^Velloria$' | head -1)
    xdotool windowmove --sync "$window" 0 0
    refocus
    key ctrl+l
    sleep 1
    grab lock
}

for scheme in "${schemes[@]}"; do
    for scale in "${scales[@]}"; do shoot "$scale" "$scheme"; done
done
cp "$out/1280-book@1x.png" "$out/book.png" 2>/dev/null || true
cp "$out/700-timeline@1x.png" "$out/timeline.png" 2>/dev/null || true
