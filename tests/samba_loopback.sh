# SPDX-License-Identifier: MIT
# Sourced by the share test and the share benchmark: Debian's Samba served on
# loopback only, with a throwaway configuration, and the end of what they
# start.

# Ends a process and its children: SIGTERM, then SIGKILL after at most 5 s.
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

# The [global] section of a server on 127.0.0.1:`port` alone, its state
# under `dir`/server and its log in `dir`/smbd.log, UTF-8 on disk and CP932
# for DOS names, as a Japanese NAS keeps them. The shares follow it.
samba_global_section() {
    local port="$1" dir="$2"
    mkdir -p "$dir/server"/{private,lock,state,cache,pid,ncalrpc}
    cat <<CONF
[global]
    interfaces = lo
    bind interfaces only = yes
    smb ports = $port
    disable netbios = yes
    server role = standalone server
    unix charset = UTF-8
    dos charset = CP932
    passdb backend = tdbsam
    load printers = no
    disable spoolss = yes
    private dir = $dir/server/private
    lock directory = $dir/server/lock
    state directory = $dir/server/state
    cache directory = $dir/server/cache
    pid directory = $dir/server/pid
    ncalrpc dir = $dir/server/ncalrpc
    log file = $dir/smbd.log
    max log size = 0
CONF
}
