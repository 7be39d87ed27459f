#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and times program A against program B, paired, on a
# collection with 10% of its videos missing (kept in build/bench-data).
#   bench/run.sh MODE ENTRIES [ROUNDS (5)] [DELAY_US (500)]
# MODE         A              B                                 on
# local        qxtidy         floor (a probe per entry)         the local disk
# nas          qxtidy         floor                             delayfs
# sequential   qxtidy         its one-entry-at-a-time build     delayfs
# listing      qxtidy         listing_floor (one listing)       the local disk
# listing-nas  qxtidy         listing_floor                     delayfs
# floors       listing_floor  floor                             the local disk
# floors-nas   listing_floor  floor                             delayfs
# delayfs charges DELAY_US per round trip (see bench/delayfs.cpp).
source "$(dirname "$0")/../scripts/common.sh"
MODE="${1:?usage: bench/run.sh MODE ENTRIES [ROUNDS] [DELAY_US]}"
ENTRIES="${2:?usage: bench/run.sh MODE ENTRIES [ROUNDS] [DELAY_US]}"
ROUNDS="${3:-5}" DELAY_US="${4:-500}"
BUILD="$ROOT/build/bench" DATA="$ROOT/build/bench-data"
QXTIDY="$BUILD/qxtidy" FLOOR="$BUILD/bench/floor" LISTING_FLOOR="$BUILD/bench/listing_floor"

case "$MODE" in
local | nas) A="$QXTIDY" B="$FLOOR" ;;
sequential) A="$QXTIDY" B="$BUILD/tests/qxtidy_sequential" ;;
listing | listing-nas) A="$QXTIDY" B="$LISTING_FLOOR" ;;
floors | floors-nas) A="$LISTING_FLOOR" B="$FLOOR" ;;
*)
    echo "unknown mode $MODE" >&2
    exit 2
    ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}" libfuse3-dev fuse3 libbenchmark-dev
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQXTIDY_BENCH=ON -DQXTIDY_WERROR=ON \
    >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
mkdir -p "$DATA"
# What a figure is named by: the date and the machine.
echo "$(date -u +%F); $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 |
    sed 's/^ *//'); Linux $(uname -r); $(df --output=fstype "$DATA" | tail -1) under build/bench-data"
echo "$MODE: A $(basename "$A"), B $(basename "$B"); $ENTRIES entries, $ROUNDS rounds"

pairs() {
    "$BUILD/bench/run_pairs" "$BUILD/bench/launch" "$1" "$ROUNDS" "$A" "$B"
}

collection() {
    [ -d "$1" ] || "$BUILD/bench/make_collection" "$1" "$ENTRIES" 10
}

case "$MODE" in
nas | sequential | *-nas)
    BACKING="$DATA/backing-$ENTRIES" MOUNT="$DATA/mnt"
    mkdir -p "$BACKING" "$MOUNT"
    collection "$BACKING/c"
    "$BUILD/bench/delayfs" "$BACKING" "$MOUNT" "$DELAY_US" &
    FS=$!
    trap 'fusermount3 -u "$MOUNT"; wait "$FS"' EXIT
    for _ in $(seq 50); do mountpoint -q "$MOUNT" && break; sleep 0.1; done
    echo "delayfs: $DELAY_US us a round trip"
    pairs "$MOUNT/c"
    ;;
*)
    collection "$DATA/local-$ENTRIES"
    pairs "$DATA/local-$ENTRIES"
    ;;
esac
