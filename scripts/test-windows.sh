#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and runs every test suite
# against it under Wine, as a Japanese system (code page 932) would.
source "$(dirname "$0")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 locales
if ! locale -a | grep -qix 'ja_JP.utf8'; then
    as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
fi
cd "$ROOT"
build_preset windows
ctest --preset windows
(cd build/windows && cpack -G ZIP >/dev/null && ls qxtidy-*-win64.zip)
