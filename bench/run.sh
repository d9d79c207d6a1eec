#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their figures.
#   bench/run.sh            every benchmark
#   KILLS=500 bench/run.sh  more kill rounds for the crash check (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORIA_BUILD_TESTS=OFF >/dev/null
cmake --build build-release >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== local database"
build-release/bench/bench_db speed "$work"

echo "== paper page"
build-release/bench/bench_paper

echo "== diary store"
build-release/bench/bench_store "$work"

echo "== sync against the stand-in server (loopback, separate process)"
mkdir -p "$work/sync"
build-release/bench/bench_sync "$work/sync"

echo "== local database: killed while writing"
kills=${KILLS:-30}
acked=0
for ((i = 1; i <= kills; i++)); do
    rm -f "$work"/kill.db*
    build-release/bench/bench_db writer "$work/kill.db" >"$work/acks" &
    pid=$!
    sleep "0.$((RANDOM % 400 + 20))"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    # A line cut short by the kill was never acknowledged.
    sed -i '$ { /^$/d }' "$work/acks"
    [ -n "$(tail -c1 "$work/acks")" ] && sed -i '$ d' "$work/acks"
    n=$(build-release/bench/bench_db check "$work/kill.db" "$work/acks") || {
        echo "kill $i: FAILED"; exit 1; }
    acked=$((acked + n))
done
printf '%-56s %10d kills, %d acknowledged saves, all present, integrity ok\n' \
    "SIGKILL during writes" "$kills" "$acked"
