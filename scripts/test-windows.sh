#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows program with MinGW-w64 and runs every test suite
# against it under Wine, as a Japanese system (code page 932) would; then
# packs the zip and checks what it holds.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
# groff-base formats the manual as the text files of the zip.
ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 groff-base
ensure_locale ja_JP.UTF-8
cd "$ROOT"
build_preset windows
ctest --preset windows
show_skipped windows
cpack --preset windows >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
ls build/windows/qxtidy-"$version"-win64.zip
"$ROOT/scripts/zip_check.sh" build/windows/qxtidy-"$version"-win64.zip
