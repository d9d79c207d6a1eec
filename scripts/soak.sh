#!/usr/bin/env bash
# The long sync soak: random saves, deletions, syncs and re-polishes through the real store
# against the stand-in while it injects faults, checking after every step that no saved text is
# lost, no deleted entry comes back and the cursor never passes what is stored, and that both
# sides agree once the faults stop.
#   bash scripts/soak.sh [SEEDS] [OPERATIONS] [FIRST_SEED]   (default 100 seeds x 1000 operations)
# Seeds run in JOBS parallel processes (default 4; most of a step is waiting on the network).
# A failing seed is printed; replay it with SEEDS=1 and FIRST_SEED set to it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tst_soak >/dev/null
seeds=${1:-100} operations=${2:-1000} first=${3:-1} jobs=${JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
per=$(( (seeds + jobs - 1) / jobs ))
for (( j = 0; j < jobs; ++j )); do
    from=$(( first + j * per ))
    count=$(( seeds - j * per < per ? seeds - j * per : per ))
    (( count > 0 )) || break
    QTEST_FUNCTION_TIMEOUT=1800000 QT_QPA_PLATFORM=offscreen VELLORIA_SOAK_SEEDS=$count VELLORIA_SOAK_OPERATIONS=$operations \
        VELLORIA_SOAK_FIRST=$from build/tests/core/tst_soak -maxwarnings 0 >"$work/$j.log" 2>&1 &
done
status=0
wait || status=$?
for log in "$work"/*.log; do
    grep -E -A1 "^FAIL" "$log" || true
done
passed=$(cat "$work"/*.log | grep -cE "^PASS   : TestSoak::soak\(" || true)
failed=$(cat "$work"/*.log | grep -cE "^FAIL!  : TestSoak::soak\(" || true)
echo "soak: $seeds seeds x $operations operations in $(( $(date +%s) - start )) s:" \
    "$passed seeds without a violation, $failed with one"
(( failed == 0 && passed == seeds ))
