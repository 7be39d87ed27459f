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
# least        qxtidy         least_safe_tidy                   the local disk
# least-nas    qxtidy         least_safe_tidy                   delayfs
# trips        qxtidy         least_safe_tidy                   delayfs at no delay:
#              one run of each on the same collection, and the round trips
#              delayfs charged each (lookups, getattrs, opens, listing batches);
#              with DELAYFS_LOG=1, each round trip is kept in
#              build/bench-data/trips-PROGRAM.log
# ratios       qxtidy         least_safe_tidy                   delayfs with parallel
#              lookups, then with serialized ones, each passing RENAME_NOREPLACE
#              on and then refusing it (ENTRIES entries), then the local disk
#              (LOCAL_ENTRIES, 100000 unless set); ends with the medians against
#              their goals
# Every collection holds a previous tidy's thumbnails in every timed run, as
# in a user's second tidy: the first run deletes those make_collection put
# there, every later one those the run before it held.
# delayfs charges DELAY_US per round trip (see bench/delayfs.cpp), takes
# lookups in parallel unless LOOKUPS=serial, and passes RENAME_NOREPLACE on
# unless NOREPLACE=refuses (answered EINVAL, as NFS and FUSE 2 clients do).
# QXTIDY=PROGRAM times another build of qxtidy (an earlier tree's, say) in
# its place.
source "$(dirname "$0")/../scripts/common.sh"
MODE="${1:?usage: bench/run.sh MODE ENTRIES [ROUNDS] [DELAY_US]}"
ENTRIES="${2:?usage: bench/run.sh MODE ENTRIES [ROUNDS] [DELAY_US]}"
ROUNDS="${3:-5}" DELAY_US="${4:-500}" LOOKUPS="${LOOKUPS:-parallel}"
NOREPLACE="${NOREPLACE:-passes}"
LOCAL_ENTRIES="${LOCAL_ENTRIES:-100000}"
BUILD="$ROOT/build/bench" DATA="$ROOT/build/bench-data"
QXTIDY="${QXTIDY:-$BUILD/qxtidy}" FLOOR="$BUILD/bench/floor" LISTING_FLOOR="$BUILD/bench/listing_floor"
LEAST="$BUILD/bench/least_safe_tidy"

case "$MODE" in
local | nas) A="$QXTIDY" B="$FLOOR" ;;
sequential) A="$QXTIDY" B="$BUILD/tests/qxtidy_sequential" ;;
listing | listing-nas) A="$QXTIDY" B="$LISTING_FLOOR" ;;
least | least-nas | ratios | trips) A="$QXTIDY" B="$LEAST" ;;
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
# What a figure is named by: the date and the machine, and its load.
echo "$(date -u +%F); $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 |
    sed 's/^ *//'); Linux $(uname -r); $(df --output=fstype "$DATA" | tail -1) under build/bench-data"
echo "$MODE: A $(basename "$A"), B $(basename "$B"); $ENTRIES entries, $ROUNDS rounds"

# Paired runs on the collection $1; the last line of the summary is kept in
# $SUMMARY/$2 for the ratios.
pairs() {
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$BUILD/bench/run_pairs" "$BUILD/bench/launch" "$1" "$ROUNDS" "$A" "$B" | tee "$DATA/pairs.out"
    [ -z "${2:-}" ] || grep '^median' "$DATA/pairs.out" >"$DATA/ratio-$2"
}

collection() {
    [ -d "$1" ] || "$BUILD/bench/make_collection" "$1" "$2" 10
}

# Paired runs on delayfs, lookups as $1 says, RENAME_NOREPLACE as $3 says
# (passes or refuses).
on_delayfs() {
    local backing="$DATA/backing-$ENTRIES"
    MOUNT="$DATA/mnt"
    mkdir -p "$backing" "$MOUNT"
    collection "$backing/c" "$ENTRIES"
    "$BUILD/bench/delayfs" "$backing" "$MOUNT" "$DELAY_US" "$1" "${3:-$NOREPLACE}" &
    FS=$!
    trap unmount EXIT
    for _ in $(seq 50); do mountpoint -q "$MOUNT" && break; sleep 0.1; done
    echo "delayfs: $DELAY_US us a round trip, $1 lookups, RENAME_NOREPLACE ${3:-$NOREPLACE}"
    pairs "$MOUNT/c" "${2:-}"
    unmount
    trap - EXIT
}

unmount() {
    fusermount3 -u "$MOUNT"
    wait "$FS"
}

on_local_disk() {
    collection "$DATA/local-$1" "$1"
    echo "local disk: $1 entries"
    pairs "$DATA/local-$1" "${2:-}"
}

# The median of A/B of the series $1 against the goal $2.
against_goal() {
    local ratio
    ratio="$(sed 's/.*median of A\/B //' "$DATA/ratio-$1")"
    echo "$1: $ratio × the least safe tidy (goal ≤ $2)"
}

# One run of $1 on a fresh copy of the collection on delayfs at no delay,
# and the round trips it charged.
round_trips_of() {
    local backing="$DATA/trips-$ENTRIES"
    # A mount of its own: a series may be running on the other.
    MOUNT="$DATA/trips-mnt"
    collection "$DATA/pristine-$ENTRIES" "$ENTRIES"
    rm -rf "$backing"
    mkdir -p "$backing" "$MOUNT"
    cp -a "$DATA/pristine-$ENTRIES" "$backing/c"
    local log="$DATA/trips-$(basename "$1").log"
    "$BUILD/bench/delayfs" "$backing" "$MOUNT" 0 parallel "$NOREPLACE" 2>"$log" &
    FS=$!
    trap unmount EXIT
    for _ in $(seq 50); do mountpoint -q "$MOUNT" && break; sleep 0.1; done
    (cd "$MOUNT/c" && "$1" >/dev/null)
    unmount
    trap - EXIT
    echo "$(basename "$1"): $(sed -n 's/^delayfs: //p' "$log")"
}

case "$MODE" in
trips)
    echo "delayfs at no delay, RENAME_NOREPLACE $NOREPLACE"
    round_trips_of "$A"
    round_trips_of "$B"
    ;;
ratios)
    on_delayfs parallel delayfs-parallel passes
    on_delayfs serial delayfs-serial passes
    on_delayfs parallel delayfs-parallel-refusing refuses
    on_delayfs serial delayfs-serial-refusing refuses
    on_local_disk "$LOCAL_ENTRIES" local-disk
    against_goal delayfs-parallel 1.05
    against_goal delayfs-serial 1.05
    against_goal delayfs-parallel-refusing 1.05
    against_goal delayfs-serial-refusing 1.05
    against_goal local-disk 1.10
    ;;
nas | sequential | *-nas) on_delayfs "$LOOKUPS" ;;
*) on_local_disk "$ENTRIES" ;;
esac
