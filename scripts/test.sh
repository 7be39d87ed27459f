#!/usr/bin/env bash
# Builds qxtidy with warnings as errors and runs every test suite: the Linux
# build natively, then the Windows build under Wine.
source "$(dirname "$0")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" strace
# The terminal tests show the messages under this locale.
ensure_locale ja_JP.UTF-8
cd "$ROOT"
build_preset debug
ctest --preset debug
"$ROOT/scripts/lint.sh"
"$ROOT/scripts/package_check.sh"
"$ROOT/scripts/test-windows.sh"
