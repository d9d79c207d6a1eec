#!/usr/bin/env bash
# Installs what is missing, builds Velloria against a local diary server stand-in, starts the
# stand-in with a demo account and opens the app. Everything of this demo (the stand-in's data,
# the app's diary, a demo keyring when the desktop has none) lives under .run/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

port=${VELLORIA_DEMO_PORT:-8787}
bash scripts/build-run.sh

run=$PWD/.run
mkdir -p "$run"
# A stand-in left over from an earlier run gives its port back first.
if [ -f "$run/server.pid" ] && kill -0 "$(cat "$run/server.pid")" 2>/dev/null; then
    kill "$(cat "$run/server.pid")" && sleep 0.3
fi
build-run/server/velloria-server --data "$run/server.db" --port "$port" --demo --demo-diary >"$run/server.log" 2>&1 &
server=$!
echo "$server" >"$run/server.pid"
cleanup() { kill "$server" 2>/dev/null || true; rm -f "$run/server.pid"; }
trap cleanup EXIT
for _ in $(seq 50); do
    grep -q "listening" "$run/server.log" && break
    kill -0 "$server" 2>/dev/null || { cat "$run/server.log"; exit 1; }
    sleep 0.1
done
grep "demo account" "$run/server.log"
echo "sign in with that phone number (手机号) and password (密码); README's \"A first session\" goes on from there"
echo "diary server stand-in: http://127.0.0.1:$port (log: $run/server.log)"

export XDG_DATA_HOME="$run/data"
app=(build-run/src/ui/velloria)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: opening the app on a virtual one (Xvfb :77)"
    Xvfb :77 -screen 0 1400x900x24 >/dev/null 2>&1 &
    xvfb=$!
    trap 'cleanup; kill $xvfb 2>/dev/null || true' EXIT
    export DISPLAY=:77
    sleep 0.5
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # No desktop session: a demo keyring of its own, unlocked for this run.
    dbus-run-session -- bash -c '
        printf "%s" "${VELLORIA_DEMO_KEYRING_PASSWORD:-velloria-demo}" |
            gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$@"' run-velloria "${app[@]}"
else
    "${app[@]}"
fi
