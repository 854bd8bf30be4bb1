#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, all at once,
# starting from the committed seeds.  Usage: tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
out=build/fuzz/runs
mkdir -p "$out"
pids=()
for target in convert compact utf8 lines reader run html simd document; do
    mkdir -p "$out/corpus-$target"
    build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        "$out/corpus-$target" "fuzz/corpus/$target" >"$out/$target.log" 2>&1 &
    pids+=("$!")
done
failed=0
i=0
for target in convert compact utf8 lines reader run html simd document; do
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log")
        echo "fuzz_$target: $runs inputs in ${seconds} s, no failure"
    else
        echo "fuzz_$target FAILED:"
        grep -E 'check failed|ERROR|SUMMARY' "$out/$target.log" | head -5
        failed=$((failed + 1))
    fi
    i=$((i + 1))
done
[ "$failed" -eq 0 ]
