#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows program with MinGW-w64 and runs every test suite
# against it under Wine, as a Japanese system (code page 932) would; then
# packs the zip and checks what it holds.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
# groff-base formats the manual as the text files of the zip.
ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 groff-base
ensure_test_locales
cd "$ROOT"
build_preset windows
# One wineserver for the whole suite: one that ends when its last program
# does (Debian starts it so) can lose the first request of a program
# started as it ends, which then waits for an answer for good. The prefix
# is made first, under the server its set-up starts and ends; then the
# server that stays is started, and its services with it, away from
# ctest's pipes, which they would otherwise hold open.
prefix="$ROOT/build/windows/wine"
quietly() { "$@" </dev/null >/dev/null 2>&1; }
quietly "$ROOT/cmake/wine-run.sh" "$prefix" cmd /c exit 0
WINEPREFIX="$prefix" wineserver --kill 2>/dev/null || true
WINEPREFIX="$prefix" wineserver --wait
WINEPREFIX="$prefix" wineserver --persistent
quietly "$ROOT/cmake/wine-run.sh" "$prefix" cmd /c exit 0
trap 'WINEPREFIX="$prefix" wineserver --kill 2>/dev/null || true' EXIT
run_suite windows
show_skipped windows
cpack --preset windows >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
ls build/windows/qxtidy-"$version"-win64.zip
"$ROOT/scripts/zip_check.sh" build/windows/qxtidy-"$version"-win64.zip
