#!/usr/bin/env bash
# The long sync soak: random saves, deletions, syncs and re-polishes through the real store
# against the stand-in while it injects faults, checking after every step that no saved text is
# lost and no deleted entry comes back, and that both sides agree once the faults stop.
#   bash scripts/soak.sh [SEEDS] [OPERATIONS] [FIRST_SEED]   (default 100 seeds x 1000 operations)
# A failing seed is printed; replay it with SEEDS=1 and FIRST_SEED set to it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tst_soak >/dev/null
seeds=${1:-100} operations=${2:-1000} first=${3:-1}
start=$(date +%s)
QT_QPA_PLATFORM=offscreen VELLORIA_SOAK_SEEDS=$seeds VELLORIA_SOAK_OPERATIONS=$operations \
    VELLORIA_SOAK_FIRST=$first build/tests/core/tst_soak -maxwarnings 0 | grep -E "^(FAIL|Totals)"
echo "soak: $seeds seeds x $operations operations in $(( $(date +%s) - start )) s"
