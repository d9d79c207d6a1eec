#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) and runs each one from
# its seed corpus with a fixed seed, printing the figures.
#   bash scripts/fuzz.sh          the long run: 10,000,000 executions per target
#   bash scripts/fuzz.sh RUNS     RUNS executions per target (the test command runs a short slice)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DVELLORIA_FUZZ=ON >/dev/null
cmake --build build-fuzz >/dev/null

runs=${1:-10000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in entry summary sync_result reply; do
    mkdir -p "$work/$target"
    cp tests/fuzz/corpus/$target/* "$work/$target/"
    start=$(date +%s%N)
    if ! build-fuzz/tests/fuzz/fuzz_$target -seed=1 -runs="$runs" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1; then
        tail -n 40 "$work/$target.log"
        echo "fuzz_$target: FINDING (input saved by libFuzzer in the working directory)"
        exit 1
    fi
    tenths=$((($(date +%s%N) - start) / 100000000))
    execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/$target.log" | grep -oE '[0-9]+$')
    printf 'fuzz_%-12s %10s executions in %4d.%d s, no crash, leak, hang or sanitizer report\n' \
        "$target" "$execs" $((tenths / 10)) $((tenths % 10))
done
