#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Windows program under Wine in a terminal of its own, as a script
# in a Linux terminal would (the emulator and the program are the
# arguments): it must end by itself, without asking for a key that nobody
# presses.
# Usage: no_wait_under_wine.sh EMULATOR... PROGRAM
set -eu
command=""
for argument in "$@"; do
    command="$command '$argument'"
done
output="$(timeout 60 script -qec "$command --version" /dev/null </dev/null)" || {
    echo "the run did not end by itself (status $?): $output" >&2
    exit 1
}
# The prompt's first words in CP932: 何かキー.
prompt="$(printf '\211\275\202\251\203L\201[')"
case "$output" in
*"$prompt"*)
    echo "the run asked for a key: $output" >&2
    exit 1
    ;;
esac
case "$output" in
*"qxtidy "*) ;;
*)
    echo "the run printed no version: $output" >&2
    exit 1
    ;;
esac
