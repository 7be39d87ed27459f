#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds qxtidy and tidies a copy of the sample collection in examples/,
# showing the list (converted from CP932 for this terminal) before and after;
# the tool itself prints in the terminal's character set.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${BUILD_PACKAGES[@]}" libc-bin
echo "Building qxtidy (the release preset; about a minute the first time)..."
build_preset release >/dev/null

work="$(mktemp -d)"
cp -r "$ROOT/examples/collection/." "$work/"
show_list() { echo "--- qx_flv_list.dat $1 ---"; iconv -f CP932 -t UTF-8 "$work/qx_flv_list.dat"; }

show_list before
echo "--- qxtidy ---"
status=0
(cd "$work" && "$ROOT/build/release/qxtidy") 2>&1 || status=$?
show_list after
echo "--- pic after ---"
ls "$work/pic"
echo "(the tidied copy is in $work)"
exit "$status"
