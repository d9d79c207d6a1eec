#!/usr/bin/env bash
# Crash safety of turning encryption on and off: this computer's copy of a 10,000-entry diary
# (the diary, its drafts, its search index, two backup copies) is converted again and again and
# the converting process is killed with SIGKILL at a random moment. After each kill every file
# must be whole (integrity_check) in one form or the other and hold what it held, and the next
# unlock must finish the turn.
#   bash scripts/encryption-crash.sh [KILLS]           (default 50; builds first)
#   bash scripts/encryption-crash.sh KILLS DRIVER      with a given driver (the test slice)
# CRASH_SEED fixes the kill moments (default: a new seed, printed).
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-50}
if (( $# >= 2 )); then
    driver=$2
else
    bash scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target encrypt_driver >/dev/null
    driver=build/tests/core/encrypt_driver
fi
seed=${CRASH_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$driver" seed "$work" >/dev/null

start=$(date +%s)
turns=0 mixed=0 leftover=0
for (( i = 1; i <= kills; i++ )); do
    "$driver" turn "$work" >"$work/turns" 2>"$work/turn.log" &
    pid=$!
    # Anywhere in a turn of the five files, or between two.
    sleep "$(( RANDOM % 2 )).$(printf '%03d' $(( RANDOM % 1000 )))"
    kill -KILL "$pid" 2>/dev/null || { echo "kill $i: the driver had stopped:"; cat "$work/turn.log"; exit 1; }
    wait "$pid" 2>/dev/null || true
    turns=$(( turns + $(wc -l <"$work/turns") ))
    found=$("$driver" check "$work") || { echo "kill $i (seed $seed): FAILED"; exit 1; }
    grep -qx mixed <<<"$found" && mixed=$(( mixed + 1 ))
    grep -qx leftover <<<"$found" && leftover=$(( leftover + 1 ))
done
echo "encryption crash: $kills kills (seed $seed) in $(( $(date +%s) - start )) s, $turns turns" \
    "done; $mixed kills left files of both forms, $leftover a part-made copy; every file whole" \
    "and finished at the next unlock"
