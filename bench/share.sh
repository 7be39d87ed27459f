#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times qxtidy against the least safe tidy (least_safe_tidy) on a real SMB
# share: Debian's Samba on loopback only, mounted by smbnetfs, with
# delay_proxy between them for a LAN's round trip (DELAY_US each way, 800 by
# default: 1.6 ms). Paired runs on a share that ignores letter case
# (Samba's usual) and on one that keeps it, each a collection of ENTRIES
# entries with 10% of the videos missing and a previous tidy held; prints
# each round and the median ratios against their goal (1.25x for both).
# Needs root (smbd) and FUSE.
# With STRACE=1, one qxtidy run on each share under strace -c -f instead,
# to see where its time goes.
# The collection is reset between runs on the server's side of the share,
# outside the timed span; run_pairs waits until the client shows it.
#   bench/share.sh [ENTRIES (20000)] [ROUNDS (5)] [DELAY_US (800)]
source "$(dirname "$0")/../scripts/common.sh"
source "$ROOT/tests/samba_loopback.sh"
ENTRIES="${1:-20000}" ROUNDS="${2:-5}" DELAY_US="${3:-800}"
BUILD="$ROOT/build/bench"
# Ports of the benchmark's own, never another smbd's.
SMB_PORT="${QXTIDY_BENCH_SMB_PORT:-44617}" PROXY_PORT=$((SMB_PORT + 1))
USER_NAME=nobody PASSWORD=qxtidy-share-bench

[ "$(id -u)" -eq 0 ] || {
    echo "bench/share.sh needs root to start smbd" >&2
    exit 2
}
ensure_packages "${BUILD_PACKAGES[@]}" libfuse3-dev fuse3 libbenchmark-dev samba smbnetfs
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQXTIDY_BENCH=ON -DQXTIDY_WERROR=ON \
    >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null

SCRATCH="$(mktemp -d /tmp/qxtidy-share-bench.XXXXXX)"
chmod 0755 "$SCRATCH"
MOUNT="$SCRATCH/mount" SMBD_PID="" PROXY_PID="" CLIENT_PID=""


cleanup() {
    if mountpoint -q "$MOUNT" 2>/dev/null; then
        fusermount -u "$MOUNT" 2>/dev/null || fusermount -uz "$MOUNT" 2>/dev/null || true
    fi
    stop "$CLIENT_PID"
    stop "$PROXY_PID"
    stop "$SMBD_PID"
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

wait_for() {
    local what="$1" tries=0
    shift
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || {
            echo "no $what after 30 s" >&2
            exit 1
        }
        sleep 0.1
    done
}

# The collections, made on the server side with names smbnetfs shows as
# they are (ASCII), so that the least safe tidy finds them by the list's
# bytes.
for share in ignoring_case by_case; do
    mkdir -p "$SCRATCH/$share"
    "$BUILD/bench/make_collection" "$SCRATCH/$share/c" "$ENTRIES" 10 ascii
done
chown -R "$USER_NAME" "$SCRATCH/ignoring_case" "$SCRATCH/by_case"

mkdir -p "$SCRATCH/home/.smb" "$MOUNT"
samba_global_section "$SMB_PORT" "$SCRATCH" >"$SCRATCH/smb.conf"
cat >>"$SCRATCH/smb.conf" <<CONF
[ignoring_case]
    path = $SCRATCH/ignoring_case
    read only = no
    valid users = $USER_NAME
    case sensitive = no
[by_case]
    path = $SCRATCH/by_case
    read only = no
    valid users = $USER_NAME
    case sensitive = yes
CONF
printf '%s\n%s\n' "$PASSWORD" "$PASSWORD" | smbpasswd -c "$SCRATCH/smb.conf" -s -a "$USER_NAME" >/dev/null
setsid smbd --foreground --no-process-group --configfile="$SCRATCH/smb.conf" </dev/null \
    >>"$SCRATCH/smbd.log" 2>&1 &
SMBD_PID=$!
wait_for "smbd on port $SMB_PORT" bash -c "exec 3<>/dev/tcp/127.0.0.1/$SMB_PORT" 2>/dev/null
"$BUILD/bench/delay_proxy" "$PROXY_PORT" "$SMB_PORT" "$DELAY_US" &
PROXY_PID=$!
wait_for "delay_proxy on port $PROXY_PORT" bash -c "exec 3<>/dev/tcp/127.0.0.1/$PROXY_PORT" 2>/dev/null

cat >"$SCRATCH/home/.smb/smb.conf" <<CONF
[global]
    unix charset = UTF-8
    dos charset = CP932
    client min protocol = SMB2
CONF
cat >"$SCRATCH/home/.smb/smbnetfs.conf" <<CONF
local_charset "UTF-8"
samba_charset "UTF-8"
smb_query_browsers "false"
use_libsecret "false"
auth "127.0.0.1" "$USER_NAME" "$PASSWORD"
CONF
chmod 0600 "$SCRATCH/home/.smb/smbnetfs.conf"
HOME="$SCRATCH/home" smbnetfs "$MOUNT" -f </dev/null >"$SCRATCH/smbnetfs.log" 2>&1 &
CLIENT_PID=$!

echo "$(date -u +%F); $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 |
    sed 's/^ *//'); Linux $(uname -r); Samba $(smbd --version | cut -d' ' -f2) through smbnetfs"
echo "share: A qxtidy, B least_safe_tidy; $ENTRIES entries, 10% gone, $ROUNDS rounds," \
    "$DELAY_US us each way"
for share in ignoring_case by_case; do
    collection="$MOUNT/127.0.0.1:$PROXY_PORT/$share/c"
    wait_for "the $share share through smbnetfs" test -f "$collection/qx_flv_list.dat"
    echo "--- $share $(date -u +%T); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ "${STRACE:-}" = 1 ]; then
        (cd "$collection" && strace -c -f -o "$SCRATCH/$share.strace" "$BUILD/qxtidy" >/dev/null)
        head -n 14 "$SCRATCH/$share.strace"
        # The moves and deletes, wherever they rank.
        grep -E ' (rename|renameat2?|link|linkat|unlink|unlinkat|rmdir)$' "$SCRATCH/$share.strace" || true
        continue
    fi
    "$BUILD/bench/run_pairs" "$BUILD/bench/launch" "$collection" "$ROUNDS" "$BUILD/qxtidy" \
        "$BUILD/bench/least_safe_tidy" "$SCRATCH/$share/c" | tee "$SCRATCH/$share.out"
    echo "--- $share done $(date -u +%T); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
done
[ "${STRACE:-}" != 1 ] || exit 0
ratio() {
    sed -n 's/.*median of A\/B \([0-9.]*\).*/\1x/p' "$SCRATCH/$1.out"
}
echo "median ratio, letter case ignored: $(ratio ignoring_case) (goal <= 1.25x)"
echo "median ratio, letter case kept: $(ratio by_case) (goal <= 1.25x)"
