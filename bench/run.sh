#!/usr/bin/env bash
# Builds the benchmarks and times qxtidy against the floor program.
#   bench/run.sh local ENTRIES [ROUNDS]         on the local disk
#   bench/run.sh nas ENTRIES [ROUNDS] [DELAY_US] on delayfs (default 500 us)
#   bench/run.sh sequential ENTRIES [ROUNDS] [DELAY_US]
#                     as nas, qxtidy against its one-entry-at-a-time build
# Collections have 10% missing videos and are kept in build/bench-data.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MODE="$1" ENTRIES="$2" ROUNDS="${3:-5}" DELAY_US="${4:-500}"
BUILD="$ROOT/build/bench" DATA="$ROOT/build/bench-data"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQXTIDY_BENCH=ON \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
mkdir -p "$DATA"
echo "cores: $(nproc); $MODE, $ENTRIES entries, $ROUNDS rounds"

pairs() {
    "$BUILD/bench/run_pairs" "$BUILD/bench/launch" "$1" "$ROUNDS" "$2" "$3"
}

collection() {
    [ -d "$1" ] || "$BUILD/bench/make_collection" "$1" "$ENTRIES" 10
}

case "$MODE" in
local)
    collection "$DATA/local-$ENTRIES"
    pairs "$DATA/local-$ENTRIES" "$BUILD/qxtidy" "$BUILD/bench/floor"
    ;;
nas | sequential)
    BACKING="$DATA/backing-$ENTRIES" MOUNT="$DATA/mnt"
    mkdir -p "$BACKING" "$MOUNT"
    collection "$BACKING/c"
    "$BUILD/bench/delayfs" "$BACKING" "$MOUNT" "$DELAY_US" &
    FS=$!
    trap 'fusermount3 -u "$MOUNT"; wait "$FS"' EXIT
    for _ in $(seq 50); do mountpoint -q "$MOUNT" && break; sleep 0.1; done
    if [ "$MODE" = nas ]; then
        pairs "$MOUNT/c" "$BUILD/qxtidy" "$BUILD/bench/floor"
    else
        pairs "$MOUNT/c" "$BUILD/qxtidy" "$BUILD/tests/qxtidy_sequential"
    fi
    ;;
*)
    echo "unknown mode $MODE" >&2
    exit 2
    ;;
esac
