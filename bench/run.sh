#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their figures.
#   bench/run.sh            every benchmark
#   KILLS=500 bench/run.sh  more kill rounds for the crash check (default 30; scripts/crash.sh)
#   TYPING_KILLS=100 bench/run.sh  more kills of the app while typing (default 20; scripts/kill.sh)
#   ENCRYPTION_KILLS=200 bench/run.sh  more kills while converting (default 50;
#                                      scripts/encryption-crash.sh)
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

echo "== entry page"
build-release/bench/bench_entry

echo "== start-up of the whole app (offscreen), beside a bare Qt window"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build-release/bench/bench_startup run "$work" |
    tee "$work/startup-inside.txt"

echo "== start-up and memory from exec, as a user meets them (Xvfb, real keyring), beside the text floor"
uptime
bench/startup_outside.py | tee "$work/startup-outside.txt"
echo "== start-up to the lock page (a passcode set), beside the text floor"
bench/startup_outside.py --entries 10000 --locked | tee -a "$work/startup-outside.txt"

echo "== diary store"
build-release/bench/bench_store "$work"

echo "== search (10,000 and 100,000 entries of 300 characters)"
build-release/bench/bench_search "$work"

echo "== the diary over time: the calendar's month and year turned to, 写作统计 opened (10,000 and 100,000 entries)"
build-release/bench/bench_history "$work"

echo "== this computer's copy encrypted: unlock, timeline, search, conversion"
build-release/bench/bench_encryption "$work"

echo "== export, import, backup and printing (10,000 and 100,000 entries of 300 characters)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build-release/bench/bench_export "$work" |
    tee "$work/export.txt"

echo "== sync against the stand-in server (loopback, separate process)"
mkdir -p "$work/sync"
build-release/bench/bench_sync "$work/sync"

echo "== crash safety: killed while saving and pulling"
bash scripts/crash.sh "${KILLS:-30}" | tail -n 1

echo "== crash safety: killed while turning encryption on and off"
bash scripts/encryption-crash.sh "${ENCRYPTION_KILLS:-50}" | tail -n 1

echo "== never lose a word: the real app killed while text is typed (scripts/kill.sh)"
bash scripts/kill.sh "${TYPING_KILLS:-20}" build-release/src/ui/velloria 2>/dev/null | tail -n 1

echo "== summary: start-up against both floors, inside (offscreen) and from outside (Xvfb), and"
echo "   the longest the interface thread waited while a backup ran"
grep -E "start to|ratio|peak memory" "$work/startup-inside.txt"
grep -E "^==|ratio|peak memory" "$work/startup-outside.txt"
grep -E "^backup of|longest the interface thread|the same timer" "$work/export.txt"
