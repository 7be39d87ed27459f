#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60), both at once, starting from the seeds in tests/fuzz.
source "$(dirname "$0")/common.sh"
SECONDS_EACH="${1:-60}"
if [ "$#" -gt 1 ] || ! [[ "$SECONDS_EACH" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
ensure_packages cmake make clang libclang-rt-14-dev
build_preset fuzz
cd "$ROOT"
pids=()
for target in list_reader list_rewriter; do
    corpus="build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    "build/fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$SECONDS_EACH" -close_fd_mask=3 \
        -print_final_stats=1 -artifact_prefix="build/fuzz/$target-" "$corpus" "tests/fuzz/$target" \
        >"build/fuzz/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
done
for target in list_reader list_rewriter; do
    echo "$target: $(grep -E 'stat::number_of_executed_units' "build/fuzz/$target.log" | awk '{print $2}') executions," \
        "$(grep -E 'stat::peak_rss_mb' "build/fuzz/$target.log" | awk '{print $2}') MB peak"
    [ "$status" -eq 0 ] || tail -n 30 "build/fuzz/$target.log"
done
exit "$status"
