#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tidies a collection on a real SMB share: Debian's Samba on loopback only,
# with a throwaway configuration, mounted by smbnetfs (FUSE), on a share that
# ignores letter case (Samba's usual) and on one that does not. The videos
# and thumbnails are made on the server side with UTF-8 names, as a NAS holds
# them; the list is CP932, as the player writes it. Checks that exactly the
# gone entries and their thumbnails went, whatever spelling the share shows
# them under (smbnetfs lists '%' as %25 and '@' as %40), and prints how long
# the runs took.
#
# Usage: smb_share_test.sh <qxtidy> [entries]
# Needs root (to start smbd) and FUSE; skipped with a reason otherwise.
set -euo pipefail

TOOL="$(realpath "$1")"
ENTRIES="${2:-300}"
# A port of this script's own, so that it never meets another smbd.
PORT="${QXTIDY_SMB_PORT:-44517}"
USER_NAME=nobody
PASSWORD=qxtidy-share-test
SHARE=videos
CASE_SHARE=videos_by_case
# Every wait is bounded; a share that hangs fails the test instead.
WAIT_SECONDS=30
RUN_SECONDS=300

skip() {
    echo "SKIPPED: $*"
    exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root to start smbd"
[ -c /dev/fuse ] || skip "no /dev/fuse: FUSE is missing here"
for program in smbd smbpasswd smbnetfs fusermount iconv timeout; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done

SCRATCH="$(mktemp -d /tmp/qxtidy-smb.XXXXXX)"
# The server serves the share as the test user, who must reach it.
chmod 0755 "$SCRATCH"
SERVED_IGNORING_CASE="$SCRATCH/share"
SERVED_BY_CASE="$SCRATCH/share_by_case"
SERVED="$SERVED_IGNORING_CASE"
MOUNT="$SCRATCH/mount"
CLIENT_HOME="$SCRATCH/home"
SMBD_PID=""
CLIENT_PID=""
BUS_PID=""
GVFSD_PID=""

# Ends a process and the children it started: SIGTERM, then SIGKILL.
stop() {
    local pid="$1" tries=0
    [ -n "$pid" ] || return 0
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

unmount_all() {
    local mounted
    for mounted in "$MOUNT" "$SCRATCH/run/gvfs"; do
        if mountpoint -q "$mounted" 2>/dev/null; then
            fusermount -u "$mounted" 2>/dev/null || fusermount -uz "$mounted" 2>/dev/null || true
        fi
    done
    stop "$CLIENT_PID"
    stop "$GVFSD_PID"
    stop "$BUS_PID"
    CLIENT_PID="" GVFSD_PID="" BUS_PID=""
}

cleanup() {
    local status=$?
    trap - INT TERM
    unmount_all
    stop "$SMBD_PID"
    if [ "$status" -ne 0 ] && [ -f "$SCRATCH/smbd.log" ]; then
        echo "--- end of smbd's log"
        tail -n 20 "$SCRATCH/smbd.log" || true
    fi
    rm -rf "$SCRATCH"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Waits until `condition` (a command) succeeds, at most WAIT_SECONDS.
wait_for() {
    local what="$1" tries=0
    shift
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt $((WAIT_SECONDS * 10)) ] || fail "no $what after $WAIT_SECONDS s"
        sleep 0.1
    done
}

start_server() {
    mkdir -p "$SCRATCH/server"/{private,lock,state,cache,pid,ncalrpc} "$SERVED_IGNORING_CASE" \
        "$SERVED_BY_CASE"
    cat >"$SCRATCH/smb.conf" <<EOF
[global]
    interfaces = lo
    bind interfaces only = yes
    smb ports = $PORT
    disable netbios = yes
    server role = standalone server
    unix charset = UTF-8
    dos charset = CP932
    passdb backend = tdbsam
    load printers = no
    disable spoolss = yes
    private dir = $SCRATCH/server/private
    lock directory = $SCRATCH/server/lock
    state directory = $SCRATCH/server/state
    cache directory = $SCRATCH/server/cache
    pid directory = $SCRATCH/server/pid
    ncalrpc dir = $SCRATCH/server/ncalrpc
    log file = $SCRATCH/smbd.log
    max log size = 0

[$SHARE]
    path = $SERVED_IGNORING_CASE
    read only = no
    valid users = $USER_NAME
    case sensitive = no

[$CASE_SHARE]
    path = $SERVED_BY_CASE
    read only = no
    valid users = $USER_NAME
    case sensitive = yes
EOF
    printf '%s\n%s\n' "$PASSWORD" "$PASSWORD" |
        smbpasswd -c "$SCRATCH/smb.conf" -s -a "$USER_NAME" >/dev/null
    # A session of its own: smbd signals its process group as it ends.
    setsid smbd --foreground --no-process-group --configfile="$SCRATCH/smb.conf" \
        </dev/null >>"$SCRATCH/smbd.log" 2>&1 &
    SMBD_PID=$!
    wait_for "smbd listening on port $PORT" listening
}

listening() {
    kill -0 "$SMBD_PID" 2>/dev/null || fail "smbd ended at start"
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
}

mount_share() {
    mkdir -p "$MOUNT" "$CLIENT_HOME/.smb"
    cat >"$CLIENT_HOME/.smb/smb.conf" <<EOF
[global]
    unix charset = UTF-8
    dos charset = CP932
    client min protocol = SMB2
EOF
    cat >"$CLIENT_HOME/.smb/smbnetfs.conf" <<EOF
local_charset "UTF-8"
samba_charset "UTF-8"
smb_query_browsers "false"
use_libsecret "false"
auth "127.0.0.1" "$USER_NAME" "$PASSWORD"
EOF
    # smbnetfs ignores its auth line in a file others may read.
    chmod 0600 "$CLIENT_HOME/.smb/smbnetfs.conf"
    HOME="$CLIENT_HOME" smbnetfs "$MOUNT" -f </dev/null >"$SCRATCH/smbnetfs.log" 2>&1 &
    CLIENT_PID=$!
    COLLECTION="$MOUNT/127.0.0.1:$PORT/$SHARE"
    wait_for "share mounted at $COLLECTION" share_mounted
}

# Runs go to the collection on the share of that name, served from `served`.
use_share() {
    SERVED="$2"
    COLLECTION="$MOUNT/127.0.0.1:$PORT/$1"
    wait_for "collection on $1" share_mounted
}

share_mounted() {
    kill -0 "$CLIENT_PID" 2>/dev/null || fail "smbnetfs ended at start"
    timeout 5 test -f "$COLLECTION/ready"
}

cp932() {
    printf '%s' "$1" | iconv -f UTF-8 -t CP932
}

# One list line for a name given in UTF-8, written as CP932.
list_line() {
    printf '<movie> <title>%s</title></movie>\r\n' "$(cp932 "$1")"
}

# UTF-8 of spellings a share holds otherwise than the list: ト + U+3099
# (ド decomposed, as macOS writes it), U+301C WAVE DASH for CP932's ～.
DO_DECOMPOSED=$'\xe3\x83\x88\xe3\x82\x99'
WAVE_DASH=$'\xe3\x80\x9c'
FULLWIDTH_TILDE=$'\xef\xbd\x9e'

# The collection, made on the server side: each entry as the list spells it,
# with the video's and the thumbnail's names as the share holds them.
#   kept <list name> <video name>           video there; its thumbnail stays
#   gone <list name> <thumbnail name>       video gone; its thumbnail goes
make_collection() {
    : >"$SCRATCH/list"
    : >"$SCRATCH/expected_list"
    : >"$SCRATCH/expected_pic"
    : >"$SCRATCH/all_pic"
    mkdir -p "$SERVED/movie" "$SERVED/pic"
    while read -r kind listed on_share; do
        list_line "$listed" >>"$SCRATCH/list"
        if [ "$kind" = kept ]; then
            printf 'video' >"$SERVED/movie/$on_share"
            printf 'jpeg' >"$SERVED/pic/$on_share.jpg"
            list_line "$listed" >>"$SCRATCH/expected_list"
            printf '%s\n' "$on_share.jpg" >>"$SCRATCH/expected_pic"
        else
            printf 'jpeg' >"$SERVED/pic/$on_share.jpg"
        fi
        printf '%s\n' "$on_share.jpg" >>"$SCRATCH/all_pic"
    done
    cp "$SCRATCH/list" "$SERVED/qx_flv_list.dat"
    touch "$SERVED/ready"
    chown -R "$USER_NAME" "$SERVED"
}

# Names spelled otherwise on the share than in the list, also with '%' and
# '@', which smbnetfs lists escaped; "50%25.flv" holds no escape, and
# "60%41.flv" is no other spelling of "60A.flv". A fifth of the filler holds
# '%' or '@' in NFD names.
entries() {
    cat <<EOF
kept 夏祭り.flv 夏祭り.flv
gone 花火大会.flv 花火大会.flv
kept ド.flv ${DO_DECOMPOSED}.flv
gone ドラマ.flv ${DO_DECOMPOSED}ラマ.flv
kept 夏${FULLWIDTH_TILDE}.flv 夏${WAVE_DASH}.flv
gone 秋${FULLWIDTH_TILDE}.flv 秋${WAVE_DASH}.flv
kept 50%_雑談.flv 50%_雑談.flv
gone 100%_完了.flv 100%_完了.flv
kept Clip.FLV clip.flv
gone Gone.FLV gone.flv
kept 表示.flv 表示.flv
gone ソフト.flv ソフト.flv
kept 100%_ドラマ.flv 100%_${DO_DECOMPOSED}ラマ.flv
gone 200%_ドラマ.flv 200%_${DO_DECOMPOSED}ラマ.flv
kept 100%_夏${FULLWIDTH_TILDE}.flv 100%_夏${WAVE_DASH}.flv
gone 200%_夏${FULLWIDTH_TILDE}.flv 200%_夏${WAVE_DASH}.flv
kept a@ドラマ.flv a@${DO_DECOMPOSED}ラマ.flv
gone b@ドラマ.flv b@${DO_DECOMPOSED}ラマ.flv
kept 100%_Clip.FLV 100%_clip.flv
gone 200%_Clip.FLV 200%_clip.flv
kept 50%25.flv 50%25.flv
kept 60A.flv 60A.flv
gone 60%41.flv 60%41.flv
EOF
    local i
    for ((i = 23; i < ENTRIES; i++)); do
        if ((i % 10 == 0)); then
            echo "gone 消えた動画_$i.flv 消えた動画_$i.flv"
        elif ((i % 20 == 5)); then
            echo "gone 消えた@${i}_ドラマ.flv 消えた@${i}_${DO_DECOMPOSED}ラマ.flv"
        elif ((i % 5 == 1)); then
            echo "kept ${i}%_ドラマ.flv ${i}%_${DO_DECOMPOSED}ラマ.flv"
        else
            echo "kept 動画_$i.flv 動画_$i.flv"
        fi
    done
}

check_outcome() {
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/expected_list" ||
        fail "the list does not hold exactly the entries whose video is there"
    (cd "$SERVED/pic" && ls -1) | LC_ALL=C sort >"$SCRATCH/pic_after"
    LC_ALL=C sort "$SCRATCH/expected_pic" >"$SCRATCH/pic_expected"
    diff "$SCRATCH/pic_expected" "$SCRATCH/pic_after" >&2 ||
        fail "pic does not hold exactly the thumbnails of the entries kept"
}

# Runs the tool in the collection, timed, in a UTF-8 locale, whose output
# it writes in UTF-8; prints the seconds taken.
timed_run() {
    local start end
    start=$(date +%s.%N)
    (cd "$COLLECTION" && LC_ALL=C.UTF-8 timeout "$RUN_SECONDS" "$TOOL" "$@") >"$SCRATCH/out" \
        2>"$SCRATCH/err" || {
        cat "$SCRATCH/err" >&2
        fail "qxtidy $* failed on the share"
    }
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

# gvfs: a session bus of its own, gvfsd, which starts gvfsd-fuse under
# XDG_RUNTIME_DIR, and the share mounted through gio.
mount_share_with_gvfs() {
    command -v gio >/dev/null && [ -x /usr/libexec/gvfsd ] && [ -x /usr/libexec/gvfsd-fuse ] ||
        return 1
    mkdir -p "$SCRATCH/run"
    chmod 0700 "$SCRATCH/run"
    export XDG_RUNTIME_DIR="$SCRATCH/run"
    local address
    address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$SCRATCH/bus.pid") ||
        return 1
    BUS_PID=$(cat "$SCRATCH/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS="$address"
    /usr/libexec/gvfsd </dev/null >"$SCRATCH/gvfsd.log" 2>&1 &
    GVFSD_PID=$!
    wait_for "gvfs FUSE mount" mountpoint -q "$SCRATCH/run/gvfs"
    printf '%s\nWORKGROUP\n%s\n' "$USER_NAME" "$PASSWORD" |
        timeout "$WAIT_SECONDS" gio mount "smb://127.0.0.1:$PORT/$SHARE" >/dev/null 2>&1 || return 1
    COLLECTION=$(find "$SCRATCH/run/gvfs" -maxdepth 1 -name "smb-share:*share=$SHARE*" | head -n 1)
    [ -n "$COLLECTION" ] && timeout 5 test -f "$COLLECTION/ready"
}

# The dry run through the mounted share must name exactly the lines of the
# gone entries, and change nothing.
dry_run_through() {
    local client="$1" seconds
    seconds=$(timed_run --dry-run)
    echo "$client: $ENTRIES entries: dry run ${seconds} s"
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/list" || fail "$client: the dry run changed the list"
    sed -n 's/^実際に実行すると、\([0-9]*\)行目のリストを削除します。$/\1/p' "$SCRATCH/out" \
        >"$SCRATCH/dry_lines"
    entries | grep -n '^gone' | cut -d: -f1 | diff - "$SCRATCH/dry_lines" >&2 ||
        fail "$client: the dry run does not name exactly the lines of the gone entries"
}

# Tidies the collection through the mounted share and checks the outcome.
tidy_through() {
    local client="$1" seconds
    seconds=$(timed_run)
    [ ! -s "$SCRATCH/err" ] || {
        cat "$SCRATCH/err" >&2
        fail "$client: the run printed notices"
    }
    check_outcome
    echo "$client: $ENTRIES entries, $(grep -c '^gone' <(entries)) gone: run ${seconds} s"
}

# Takes the tidy back through the mounted share: the list and every
# thumbnail, which the tidy held in pic/.qxtidy-removed, come back.
undo_through() {
    local client="$1" seconds
    seconds=$(timed_run --undo)
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/list" || fail "$client: the undo did not bring the list back"
    (cd "$SERVED/pic" && ls -1A) | LC_ALL=C sort >"$SCRATCH/pic_after"
    LC_ALL=C sort "$SCRATCH/all_pic" | diff - "$SCRATCH/pic_after" >&2 ||
        fail "$client: the undo did not bring back exactly the thumbnails"
    echo "$client: undo ${seconds} s"
}

# A second tidy: where a file held open cannot be removed (smbnetfs), the
# first removed its lock file once closed, or left it released, which this
# one takes over.
tidy_again_through() {
    local client="$1"
    timed_run >/dev/null
    [ ! -s "$SCRATCH/err" ] || {
        iconv -f CP932 -t UTF-8 <"$SCRATCH/err" >&2
        fail "$client: the second run printed notices"
    }
    check_outcome
}

for SERVED in "$SERVED_BY_CASE" "$SERVED_IGNORING_CASE"; do
    entries | make_collection
done
start_server
mount_share
use_share "$SHARE" "$SERVED_IGNORING_CASE"
dry_run_through smbnetfs
tidy_through smbnetfs
tidy_again_through smbnetfs
undo_through smbnetfs
use_share "$CASE_SHARE" "$SERVED_BY_CASE"
dry_run_through "smbnetfs, letter case kept"
tidy_through "smbnetfs, letter case kept"
unmount_all
rm -rf "${SERVED_IGNORING_CASE:?}"/*
SERVED="$SERVED_IGNORING_CASE"
entries | make_collection
if mount_share_with_gvfs; then
    dry_run_through gvfs
    tidy_through gvfs
    undo_through gvfs
else
    echo "SKIPPED: gvfs could not mount the share here"
fi
echo "PASSED"
