#!/bin/sh
# SPDX-License-Identifier: MIT
# The batch file of the manual and the READMEs, run by Wine's cmd next to
# qxtidy.exe: a failed run (status -1) must be taken for a failure, a good
# run for a success.
# Usage: batch_example_under_wine.sh BATCH_FILE PROGRAM EMULATOR...
set -u
if [ "$#" -lt 3 ]; then
    echo "usage: $0 BATCH_FILE PROGRAM EMULATOR..." >&2
    exit 2
fi
batch=$1
program=$2
shift 2
directory=$(mktemp -d)
trap 'rm -rf "$directory"' EXIT
cp "$program" "$batch" "$directory/" || exit 1
cd "$directory" || exit 1

# Runs the batch file and checks its status and what it said.
expect() {
    wanted_status=$1 wanted_output=$2
    shift 2
    output=$("$@" 2>&1)
    status=$?
    case "$output" in
    *"$wanted_output"*) ;;
    *) echo "expected \"$wanted_output\", the batch file said: $output"; exit 1 ;;
    esac
    if [ "$status" -ne "$wanted_status" ]; then
        echo "the batch file ended with $status, expected $wanted_status"
        exit 1
    fi
}

# No list here: the run fails.
expect 1 "qxtidy failed with status -1." "$@" cmd /c "$(basename "$batch")"

mkdir movie pic
printf '<movie> <title>clip.flv</title></movie>\r\n' >qx_flv_list.dat
printf 'video' >movie/clip.flv
expect 0 "qxtidy finished." "$@" cmd /c "$(basename "$batch")"
