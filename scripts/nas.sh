#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the static program for a NAS whose processor is ARCH (what uname -m
# says there: x86_64, aarch64, armv7l for armhf, armv5tel for armel), tests
# it (under qemu-user for ARM), and leaves its archive,
# qxtidy-<version>-linux-ARCH.tar.gz, in the current folder. Installs what
# the build needs first, on Debian 12.
source "$(dirname "$0")/common.sh"
usage() {
    echo "usage: $0 x86_64|aarch64|armhf|armel" >&2
    exit 2
}
[ "$#" -eq 1 ] || usage
architecture="$1"
[[ " ${NAS_ARCHITECTURES[*]} " == *" $architecture "* ]] || usage
destination="$(pwd)"

ensure_packages "${BUILD_PACKAGES[@]}"
ensure_nas_packages "$architecture"
ensure_test_locales
cd "$ROOT"
preset="static-$architecture"
# What the compiler and the tests say is shown only when they fail.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "Building $preset..."
build_preset "$preset" >"$log" 2>&1 || { cat "$log"; exit 1; }
echo "Testing $preset (a few minutes under qemu-user)..."
run_suite "$preset" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep 'tests passed' "$log"
"$ROOT/scripts/static_check.sh" "$preset"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")"
cp "build/$preset/qxtidy-$version-linux-$architecture.tar.gz" "$destination/"
echo "$destination/qxtidy-$version-linux-$architecture.tar.gz"
