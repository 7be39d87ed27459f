#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine as a Japanese system would: ANSI code
# page 932, in the prefix given first, which is created on first use.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
if [ "$#" -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
prefix=$1
shift
export WINEPREFIX="$prefix" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all
# Tests run in parallel; only one of them may set the prefix up. The lock
# is not handed on: the services Wine starts may outlive the set-up.
flock --close "$prefix.lock" sh -c 'test -f "$WINEPREFIX/system.reg" || wine wineboot --init'
exec wine "$@"
