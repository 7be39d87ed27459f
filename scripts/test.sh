#!/usr/bin/env bash
# Builds qxtidy with warnings as errors and runs every test suite.
source "$(dirname "$0")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" strace
build_preset debug
ctest --preset debug
