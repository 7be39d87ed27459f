#!/bin/sh
# SPDX-License-Identifier: MIT
# A failed run ends with status -1, which Wine reports to Linux as 255.
# Usage: exit_status_under_wine.sh EMULATOR... PROGRAM
set -u
if [ "$#" -lt 2 ]; then
    echo "usage: $0 EMULATOR... PROGRAM" >&2
    exit 2
fi
directory=$(mktemp -d)
trap 'rm -rf "$directory"' EXIT
cd "$directory" || exit 1
# No list here, so the run fails at once.
"$@" >/dev/null 2>&1
status=$?
if [ "$status" -ne 255 ]; then
    echo "exit status $status, expected 255"
    exit 1
fi
