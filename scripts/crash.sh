#!/usr/bin/env bash
# Crash safety: the real store saves entries while it pulls a 10,000-entry diary, and is killed
# with SIGKILL at a random moment. After each kill the file must pass PRAGMA integrity_check,
# hold every save acknowledged before the kill, and start and sync normally.
#   bash scripts/crash.sh [KILLS]                       (default 500; builds first)
#   bash scripts/crash.sh KILLS DRIVER SERVER           with given binaries (the test slice)
# CRASH_SEED fixes the kill moments (default: a new seed, printed).
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-500}
if (( $# >= 3 )); then
    driver=$2 server=$3
else
    bash scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target crash_driver velloria-server >/dev/null
    driver=build/tests/core/crash_driver server=build/server/velloria-server
fi
seed=${CRASH_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$driver" seed "$work"
"$server" --data "$work/server.db" --port 0 --bcrypt-cost 4 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    grep -q "listening on" "$work/server.log" && break
    sleep 0.1
done
url=$(grep -oE "listening on \S+" "$work/server.log" | cut -d' ' -f3)
[ -n "$url" ] || { cat "$work/server.log"; exit 1; }

start=$(date +%s)
acked=0
for (( i = 1; i <= kills; i++ )); do
    "$driver" writer "$work" "$url" >"$work/acks" 2>"$work/writer.log" &
    pid=$!
    # Somewhere between start-up, the middle of the pull and the saves that follow it.
    sleep "$(( RANDOM % 3 )).$(printf '%03d' $(( RANDOM % 1000 )))"
    kill -KILL "$pid" 2>/dev/null || { echo "kill $i: the writer had stopped:"; cat "$work/writer.log"; exit 1; }
    wait "$pid" 2>/dev/null || true
    n=$("$driver" check "$work" "$url" "$work/acks") || {
        echo "kill $i (seed $seed): FAILED"; exit 1; }
    acked=$(( acked + n ))
done
echo "crash: $kills kills (seed $seed) in $(( $(date +%s) - start )) s, $acked acknowledged saves," \
    "all present, integrity_check ok, every restart synced"
