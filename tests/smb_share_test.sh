#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tidies a collection on a real SMB share: Debian's Samba on loopback only,
# with a throwaway configuration, mounted by smbnetfs (FUSE), on a share that
# ignores letter case (Samba's usual) and on one that does not. The videos
# and thumbnails are made on the server side with UTF-8 names, as a NAS holds
# them; the list is CP932, as the player writes it. Checks that exactly the
# gone entries and their thumbnails went, whatever spelling the share shows
# them under (smbnetfs lists '%' as %25 and '@' as %40), and prints how long
# the runs took. Then the faults a share used from several computers meets:
# the server stopped between the two steps in which smbnetfs replaces a file
# (unlink, then rename), and two client computers (two smbnetfs instances)
# starting runs while the other is inside its last steps; a tidy killed on
# one computer and the tool's advice followed on the other (its own host
# name and machine id, by unshare) to a tidy and its undo, losing nothing;
# a server stopped before a run, which must be said as a share that does not
# answer; and the notice of a mode the share did not keep.
#
# Usage: smb_share_test.sh <qxtidy> [entries]
# Needs root (to start smbd) and FUSE; skipped with a reason otherwise.
set -euo pipefail
source "$(dirname "$0")/samba_loopback.sh"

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
# A run whose server is stopped under it.
HELD_RUN_SECONDS=60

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
SECOND_MOUNT="$SCRATCH/mount2"
SECOND_HOME="$SCRATCH/home2"
SMBD_PID=""
CLIENT_PID=""
SECOND_CLIENT_PID=""
TRACER_PID=""
FUSECTL_MOUNTED=""
# Preloaded into a run to hold it just before the list's rename.
HOLD_SHIM="${QXTIDY_HOLD_SHIM:-$(dirname "$TOOL")/tests/libhold_list_rename.so}"
BUS_PID=""
GVFSD_PID=""

# Ends a process and the children it started: SIGTERM, then SIGKILL.

# Also a mount whose client is gone ("Transport endpoint is not connected"),
# which mountpoint does not take for one.
unmount() {
    if grep -qF " $1 " /proc/self/mounts; then
        fusermount -u "$1" 2>/dev/null || fusermount -uz "$1" 2>/dev/null || true
    fi
}

unmount_all() {
    local mounted
    for mounted in "$MOUNT" "$SECOND_MOUNT" "$SCRATCH/run/gvfs"; do
        unmount "$mounted"
    done
    stop "$CLIENT_PID"
    stop "$SECOND_CLIENT_PID"
    stop "$GVFSD_PID"
    stop "$BUS_PID"
    CLIENT_PID="" SECOND_CLIENT_PID="" GVFSD_PID="" BUS_PID=""
}

# Ends smbd and every process it forked (a client's connection may be
# stopped by a test: SIGKILL reaches it).
stop_server() {
    stop "$TRACER_PID"
    TRACER_PID=""
    [ -n "$SMBD_PID" ] || return 0
    pkill -KILL -P "$SMBD_PID" 2>/dev/null || true
    stop "$SMBD_PID"
    SMBD_PID=""
}

cleanup() {
    local status=$?
    trap - INT TERM
    unmount_all
    stop_server
    [ -z "$FUSECTL_MOUNTED" ] || umount /sys/fs/fuse/connections 2>/dev/null || true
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
    local what="$1"
    shift
    within "$WAIT_SECONDS" "$@" || fail "no $what after $WAIT_SECONDS s"
}

# Whether the command succeeds within the seconds given, tried every 0.1 s.
within() {
    local seconds="$1" tries=0
    shift
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt $((seconds * 10)) ] || return 1
        sleep 0.1
    done
}

start_server() {
    mkdir -p "$SERVED_IGNORING_CASE" "$SERVED_BY_CASE"
    samba_global_section "$PORT" "$SCRATCH" >"$SCRATCH/smb.conf"
    cat >>"$SCRATCH/smb.conf" <<EOF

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

# Another client computer: a second smbnetfs with a home of its own, which
# the server sees as another client. Its collection is SECOND_COLLECTION.
mount_second_share() {
    mkdir -p "$SECOND_MOUNT"
    rm -rf "$SECOND_HOME"
    cp -a "$CLIENT_HOME" "$SECOND_HOME"
    HOME="$SECOND_HOME" smbnetfs "$SECOND_MOUNT" -f </dev/null >"$SCRATCH/smbnetfs2.log" 2>&1 &
    SECOND_CLIENT_PID=$!
    SECOND_COLLECTION="$SECOND_MOUNT/127.0.0.1:$PORT/$SHARE"
    wait_for "second client's share" second_share_mounted
}

second_share_mounted() {
    kill -0 "$SECOND_CLIENT_PID" 2>/dev/null || fail "the second smbnetfs ended at start"
    timeout 5 test -f "$SECOND_COLLECTION/ready"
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

# The notices of a run on a share that keeps a mode of its own: the list
# and its backup, each where its mode through the client is not `asked`,
# the old list's, with the mode it has.
mode_notices() {
    local asked="$1" file has
    for file in qx_flv_list.dat qx_flv_list.dat.bak; do
        has=$(stat -c %a "$COLLECTION/$file")
        [ "$has" = "$asked" ] ||
            printf '%s のモードを元のリストと同じ %04o にできませんでした。ファイルシステムが %04o にしています。\n' \
                "$file" "0$asked" "0$has"
    done
}

# Tidies the collection through the mounted share and checks the outcome:
# the run says nothing but where a mode was not kept, and says that.
tidy_through() {
    local client="$1" seconds asked
    asked=$(stat -c %a "$COLLECTION/qx_flv_list.dat")
    seconds=$(timed_run)
    mode_notices "$asked" >"$SCRATCH/expected_err"
    cmp -s "$SCRATCH/expected_err" "$SCRATCH/err" || {
        diff "$SCRATCH/expected_err" "$SCRATCH/err" >&2 || true
        fail "$client: the run printed other notices than the modes not kept"
    }
    check_outcome
    echo "$client: $ENTRIES entries, $(grep -c '^gone' <(entries)) gone: run ${seconds} s"
}

# Samba gives a new file its create mask (0744): a list that is 0640 on
# the server comes back wider, and smbnetfs answers the chmod as done. The
# run must say so for the list and the backup.
mode_notice_through() {
    local client="$1"
    chmod 0640 "$SERVED/qx_flv_list.dat"
    tidy_through "$client"
    [ "$(stat -c %a "$SERVED/qx_flv_list.dat")" != 640 ] ||
        fail "$client: the share kept the mode; the test needs one that does not"
    [ "$(wc -l <"$SCRATCH/err")" -eq 2 ] ||
        fail "$client: the modes the share did not keep were not told for the list and its backup"
    echo "$client: the mode not kept is told: $(tr '\n' ' ' <"$SCRATCH/err")"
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

# A fresh collection on the case-insensitive share, as the server holds it.
renew_collection() {
    SERVED="$SERVED_IGNORING_CASE"
    rm -rf "${SERVED:?}"/* "$SERVED"/.[!.]*
    entries | make_collection
}

# The PIDs of smbd's processes that serve a client: its children but its
# helpers (smbd-notifyd, cleanupd).
client_connections() {
    local pid
    for pid in $(pgrep -P "$SMBD_PID"); do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = smbd ]; then
            echo "$pid"
        fi
    done
}

# Stopped, or held by its tracer in the stop.
stopped() {
    case "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" in
        T | t) return 0 ;;
        *) return 1 ;;
    esac
}

run_ended() {
    [ -s "$SCRATCH/$1.status" ]
}

# The run has ended, or has said where the lists are.
run_reported() {
    run_ended "$1" || grep -q 'にあります。$' "$SCRATCH/$1.err"
}

# Starts the tool in `collection` in the background, its output and status
# under SCRATCH/<name>.*; the arguments after are variables for it. Ended
# after RUN_TIMEOUT seconds (RUN_SECONDS unless set), killed 5 s later.
start_run() {
    local name="$1" collection="$2"
    shift 2
    rm -f "$SCRATCH/$name.status"
    (
        # A run that fails must still leave its status: errexit would end
        # the subshell first.
        cd "$collection" || exit
        status=0
        LC_ALL=C.UTF-8 timeout -k 5 "${RUN_TIMEOUT:-$RUN_SECONDS}" env "$@" "$TOOL" \
            >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" || status=$?
        echo "$status" >"$SCRATCH/$name.status"
    ) &
    RUN_PID=$!
}

# The file a message of the run names, as the server holds it; empty when
# the run named none.
named_in() {
    sed -n "s/^$2は \(.*\) にあります。\$/\1/p" "$SCRATCH/$1.err" | head -n 1
}

# smbnetfs replaces a file as two requests, the unlink of the list and the
# rename of the new list over its name. The server is held between them
# (its connection stopped by strace as the unlink returns), then ended, the
# run sees it gone, and the server comes back. The run must not say that
# the list is as it was, must name where a complete list is, and the next
# runs must bring the list back whole.
server_stopped_between_replace_steps() {
    renew_collection
    wait_for "the collection through smbnetfs" share_mounted
    local connections
    connections=$(client_connections)
    [ -n "$connections" ] || fail "no smbd connection of smbnetfs to trace"
    # shellcheck disable=SC2046
    strace -f -o "$SCRATCH/smbd.strace" -e trace=unlinkat -e inject=unlinkat:signal=SIGSTOP:when=1 \
        $(printf -- '-p %s ' $connections) 2>"$SCRATCH/tracer.err" &
    TRACER_PID=$!
    wait_for "strace on smbd" grep -qs attached "$SCRATCH/tracer.err"
    RUN_TIMEOUT=$HELD_RUN_SECONDS start_run held "$COLLECTION"
    wait_for "the unlink of the list on the server" \
        grep -q 'unlinkat(.*"qx_flv_list.dat"' "$SCRATCH/smbd.strace"
    local first_unlink connection
    first_unlink=$(grep 'unlinkat(' "$SCRATCH/smbd.strace" | head -n 1)
    [[ "$first_unlink" == *'"qx_flv_list.dat"'* ]] ||
        fail "the first unlink on the server was not the list's: $first_unlink"
    connection=${first_unlink%% *}
    wait_for "the connection stopped after the unlink" stopped "$connection"
    [ ! -e "$SERVED/qx_flv_list.dat" ] || fail "the list is there: the server was not held between the steps"
    stop_server
    # smbnetfs answers the rename with an error once the server is gone, but
    # a request of the run's last steps can wait on it for good, the server
    # back or not: the run is ended after HELD_RUN_SECONDS, and the client
    # mounted afresh, as a user would restart it.
    WAIT_SECONDS=$HELD_RUN_SECONDS wait_for "the run to report the failed replace" run_reported held
    start_server
    if ! within 10 run_ended held; then
        abort_client "$MOUNT"
        stop "$RUN_PID"
    fi
    unmount "$MOUNT"
    stop "$CLIENT_PID"
    mount_share
    local status
    status=$(cat "$SCRATCH/held.status" 2>/dev/null || echo "none: ended by the test")
    [ "$status" != 0 ] || fail "the run ended well without the server"
    ! grep -q 'そのまま\|元のまま' "$SCRATCH/held.err" || {
        cat "$SCRATCH/held.err" >&2
        fail "the run said the list was kept while the server had removed it"
    }
    local old new
    old=$(named_in held 古いリスト)
    new=$(named_in held 新しいリスト)
    if [ -e "$SERVED/qx_flv_list.dat" ]; then
        cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/list" || cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/expected_list" ||
            fail "the list is neither the old one nor the tidied one"
    else
        [ -n "$old$new" ] || {
            cat "$SCRATCH/held.err" >&2
            fail "the list is gone and the run named no file that holds it"
        }
        [ -z "$old" ] || cmp -s "$SERVED/$old" "$SCRATCH/list" ||
            fail "the file the run named for the old list ($old) is not the old list"
        [ -z "$new" ] || cmp -s "$SERVED/$new" "$SCRATCH/expected_list" ||
            fail "the file the run named for the new list ($new) is not the tidied list"
    fi
    echo "server stopped between the replace's steps: status $status; old list at ${old:-?}, new list at ${new:-?}"
    # The next run finishes or takes back what the held one left; the undo
    # then brings the old list back.
    timed_run >/dev/null
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/expected_list" ||
        fail "the run after the server came back did not leave the tidied list"
    timed_run --undo >/dev/null
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/list" ||
        fail "the undo after the server came back did not bring the old list back"
    echo "server stopped between the replace's steps: the next run and the undo restore the list"
}

# Fails the requests smbnetfs will never answer (its FUSE connection
# aborted, which even a killed process waits for otherwise), as restarting
# the client would.
abort_client() {
    local minor
    minor=$(awk -v mount="$1" '$5 == mount { split($3, device, ":"); print device[2] }' \
        /proc/self/mountinfo)
    if [ -d /sys/fs/fuse/connections ] && ! mountpoint -q /sys/fs/fuse/connections; then
        mount -t fusectl fusectl /sys/fs/fuse/connections && FUSECTL_MOUNTED=yes
    fi
    if [ -n "$minor" ] && [ -w "/sys/fs/fuse/connections/$minor/abort" ]; then
        echo 1 >"/sys/fs/fuse/connections/$minor/abort"
    fi
}

# Two client computers: a run on the first is held just before its rename
# (the preloaded hold), a run on the second starts meanwhile and must be
# refused as another run, with status 255 and nothing changed; once the
# first goes on, the list is the tidied one, never missing or mixed.
two_clients_one_run() {
    if [ ! -f "$HOLD_SHIM" ]; then
        echo "SKIPPED: two clients: no $HOLD_SHIM"
        return 0
    fi
    renew_collection
    wait_for "the collection through smbnetfs" share_mounted
    mount_second_share
    rm -f "$SCRATCH/hold.mark" "$SCRATCH/hold.fifo"
    mkfifo "$SCRATCH/hold.fifo"
    start_run first "$COLLECTION" LD_PRELOAD="$HOLD_SHIM" ASAN_OPTIONS=verify_asan_link_order=0 \
        QXTIDY_HOLD_MARK="$SCRATCH/hold.mark" QXTIDY_HOLD_FIFO="$SCRATCH/hold.fifo"
    wait_for "the first run held before its rename" test -e "$SCRATCH/hold.mark"
    RUN_TIMEOUT=$HELD_RUN_SECONDS start_run second "$SECOND_COLLECTION"
    local second_pid=$RUN_PID
    # The second run ends on its own, refused; a run that waits on the
    # first instead is let go on with it, and judged after.
    within "$HELD_RUN_SECONDS" run_ended second || true
    timeout "$WAIT_SECONDS" sh -c 'echo go >"$1"' sh "$SCRATCH/hold.fifo" ||
        fail "the held run could not be let go"
    WAIT_SECONDS=$RUN_SECONDS wait_for "the first run to end" run_ended first
    if ! within 10 run_ended second; then
        abort_client "$SECOND_MOUNT"
        stop "$second_pid"
        cat "$SCRATCH/second.err" >&2
        fail "two clients: the run on the second computer never ended (it waited on the first's files)"
    fi
    local first second
    first=$(cat "$SCRATCH/first.status")
    second=$(cat "$SCRATCH/second.status")
    echo "two clients: the held run ended with $first, the one started meanwhile with $second"
    [ -e "$SERVED/qx_flv_list.dat" ] || fail "two clients: the list is missing"
    cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/list" || cmp -s "$SERVED/qx_flv_list.dat" "$SCRATCH/expected_list" ||
        fail "two clients: the list is neither the old one nor the tidied one"
    [ "$second" -eq 255 ] && grep -q '別の qxtidy が実行中です' "$SCRATCH/second.err" || {
        cat "$SCRATCH/second.err" >&2
        fail "two clients: the run started while the other held the collection was not refused as another run"
    }
    [ "$first" -eq 0 ] || {
        cat "$SCRATCH/first.err" >&2
        fail "two clients: the held run failed"
    }
    check_outcome
    fusermount -u "$SECOND_MOUNT" 2>/dev/null || fusermount -uz "$SECOND_MOUNT" 2>/dev/null || true
    stop "$SECOND_CLIENT_PID"
    SECOND_CLIENT_PID=""
}

# The tool's process among the descendants of `pid`.
tool_under() {
    local child
    for child in $(pgrep -P "$1"); do
        if [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$TOOL" ]; then
            echo "$child"
        else
            tool_under "$child"
        fi
    done
}

# Runs the tool on the second client as another computer: a mount namespace
# of its own in which /etc/machine-id is another, and a host name of its
# own. Output and status under SCRATCH/<name>.*; fails the test on a run
# that does not end.
run_as_second_computer() {
    local name="$1"
    shift
    local status=0
    unshare -m -u sh -c '
        hostname other-computer &&
        mount --bind "$1" /etc/machine-id &&
        cd "$2" && shift 2 && exec env LC_ALL=C.UTF-8 timeout -k 5 "$@"' sh \
        "$SCRATCH/second-machine-id" "$SECOND_COLLECTION" "$RUN_SECONDS" "$TOOL" "$@" \
        >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err" || status=$?
    echo "$status" >"$SCRATCH/$name.status"
    [ "$status" -lt 124 ] || [ "$status" -eq 255 ] || {
        cat "$SCRATCH/$name.err" >&2
        fail "two computers: the run $name on the second computer did not end ($status)"
    }
}

# The collection as the server holds it: the list, and every file of movie
# and pic with the holding folder and the tool's scratch and record files.
snapshot() {
    (
        cd "$SERVED"
        cat qx_flv_list.dat
        find movie pic -type f | LC_ALL=C sort
        ls -1 | grep '^tmp_' || true
    ) | md5sum
}

# Two computers, and the advice of the tool followed to its end: a tidy on
# the first is killed with its thumbnails held (just before its rename);
# on the second, every run does what the one before it advised (the lock
# of the first computer removed once that run is surely gone), then a tidy
# completes and --undo takes it back. The collection must then be exactly
# as it was before the first tidy: no thumbnail lost.
two_computers_follow_the_advice() {
    if [ ! -f "$HOLD_SHIM" ]; then
        echo "SKIPPED: two computers: no $HOLD_SHIM"
        return 0
    fi
    command -v unshare >/dev/null || {
        echo "SKIPPED: two computers: unshare is not installed"
        return 0
    }
    renew_collection
    wait_for "the collection through smbnetfs" share_mounted
    mount_second_share
    local before held
    before=$(snapshot)
    printf '%032x\n' "$RANDOM$RANDOM$RANDOM" >"$SCRATCH/second-machine-id"
    rm -f "$SCRATCH/hold.mark" "$SCRATCH/hold.fifo"
    mkfifo "$SCRATCH/hold.fifo"
    start_run first "$COLLECTION" LD_PRELOAD="$HOLD_SHIM" ASAN_OPTIONS=verify_asan_link_order=0 \
        QXTIDY_HOLD_MARK="$SCRATCH/hold.mark" QXTIDY_HOLD_FIFO="$SCRATCH/hold.fifo"
    wait_for "the first run held before its rename" test -e "$SCRATCH/hold.mark"
    held=$(find "$SERVED/pic/.qxtidy-removed" -type f | wc -l)
    [ "$held" -gt 0 ] || fail "two computers: the first run held no thumbnail"
    local first_pid
    first_pid=$(tool_under "$RUN_PID")
    [ -n "$first_pid" ] || fail "two computers: the first run's process not found"
    kill -KILL "$first_pid"
    WAIT_SECONDS=$RUN_SECONDS wait_for "the killed run to end" run_ended first
    # The first computer's lock: the second cannot tell that run gone, and
    # says how to tell it and what to do then.
    run_as_second_computer refused
    [ "$(cat "$SCRATCH/refused.status")" -eq 255 ] &&
        grep -q 'tmp_lock.txt だけを削除して' "$SCRATCH/refused.err" || {
        cat "$SCRATCH/refused.err" >&2
        fail "two computers: the lock of the first computer was not explained"
    }
    ! grep -q 'tmp_tidy.txt を削除\|フォルダを削除' "$SCRATCH/refused.err" ||
        fail "two computers: the advice says to delete the record or a hold"
    # That run is surely gone (killed above): the advice is followed.
    rm "$SECOND_COLLECTION/tmp_lock.txt"
    run_as_second_computer recovered
    [ "$(cat "$SCRATCH/recovered.status")" -eq 0 ] || {
        cat "$SCRATCH/recovered.out" "$SCRATCH/recovered.err" >&2
        fail "two computers: the run after the lock was removed failed"
    }
    grep -q '前回途中で終わった整理を取り消しました' "$SCRATCH/recovered.out" || {
        cat "$SCRATCH/recovered.out" "$SCRATCH/recovered.err" >&2
        fail "two computers: the killed tidy was not rolled back from its record"
    }
    check_outcome
    run_as_second_computer undone --undo
    [ "$(cat "$SCRATCH/undone.status")" -eq 0 ] || {
        cat "$SCRATCH/undone.err" >&2
        fail "two computers: the undo failed"
    }
    rm -f "$SERVED/qx_flv_list.dat.bak"
    [ "$(snapshot)" = "$before" ] || {
        ls -lR "$SERVED" >&2
        fail "two computers: the collection is not as it was before the first tidy"
    }
    echo "two computers: $held thumbnails held by the killed run; the advice followed, the tidy and its undo leave the collection as it was"
    unmount "$SECOND_MOUNT"
    stop "$SECOND_CLIENT_PID"
    SECOND_CLIENT_PID=""
}

# The server stopped before a run that is started in the collection (its
# folder the current one, as a user's shell has it): the run must say that
# the share did not answer, never blame the folder's layout, and change
# nothing once the server is back.
share_not_answering() {
    renew_collection
    wait_for "the collection through smbnetfs" share_mounted
    local before status
    before=$(snapshot)
    rm -f "$SCRATCH/server.stopped"
    (
        cd "$COLLECTION" || exit
        while [ ! -e "$SCRATCH/server.stopped" ]; do sleep 0.1; done
        status=0
        LC_ALL=C.UTF-8 timeout -k 5 "$HELD_RUN_SECONDS" "$TOOL" >"$SCRATCH/unanswered.out" \
            2>"$SCRATCH/unanswered.err" || status=$?
        echo "$status" >"$SCRATCH/unanswered.status"
    ) &
    local run=$!
    stop_server
    touch "$SCRATCH/server.stopped"
    wait "$run" || true
    status=$(cat "$SCRATCH/unanswered.status" 2>/dev/null || echo none)
    start_server
    abort_client "$MOUNT"
    unmount "$MOUNT"
    stop "$CLIENT_PID"
    mount_share
    [ "$status" != 0 ] || fail "the run without the server ended well"
    [ "$status" != 124 ] && [ "$status" != 137 ] || {
        echo "SKIPPED: share not answering: smbnetfs did not answer the run at all ($status)"
        return 0
    }
    grep -q '応答しません' "$SCRATCH/unanswered.err" &&
        ! grep -q 'フォルダが確認できませんでした\|qxmakelist バッチファイル' "$SCRATCH/unanswered.err" || {
        cat "$SCRATCH/unanswered.err" >&2
        fail "the run without the server did not say that the share does not answer"
    }
    [ "$(snapshot)" = "$before" ] || fail "the run without the server changed the collection"
    echo "share not answering: said as such ($(head -n 1 "$SCRATCH/unanswered.err"))"
}

for SERVED in "$SERVED_BY_CASE" "$SERVED_IGNORING_CASE"; do
    entries | make_collection
done
start_server
mount_share
use_share "$SHARE" "$SERVED_IGNORING_CASE"
dry_run_through smbnetfs
mode_notice_through smbnetfs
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
unmount_all
mount_share
two_clients_one_run
two_computers_follow_the_advice
server_stopped_between_replace_steps
share_not_answering
echo "PASSED"
