#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds qxtidy with warnings as errors and runs every test suite: the Linux
# build natively, then the Windows build under Wine.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${BUILD_PACKAGES[@]}" strace valgrind clang libclang-rt-14-dev
# The terminal tests show the messages under this locale; the suites that
# compare the tool's output bytes run it in the CP932 one.
ensure_test_locales
cd "$ROOT"
build_preset debug
run_suite debug --label-exclude faults
show_skipped debug
# A real SMB share: Debian's Samba on loopback only, mounted by smbnetfs and
# gvfs. Installing samba must not leave Debian's own smbd serving every
# interface.
ensure_packages samba smbnetfs gvfs-backends gvfs-fuse dbus
if command -v systemctl >/dev/null && systemctl is-active --quiet smbd nmbd 2>/dev/null; then
    as_root systemctl stop smbd nmbd
fi
ensure_test_locales
as_root "$ROOT/tests/smb_share_test.sh" "$ROOT/build/debug/qxtidy"
# Every system call killed or failed under strace; shows the figures.
run_suite debug --label-regex faults --verbose >"$ROOT/build/debug/faults.log" ||
    { cat "$ROOT/build/debug/faults.log"; exit 1; }
grep -E 'figures|SKIPPED|tests passed' "$ROOT/build/debug/faults.log" | sed 's/^[0-9]*: //'
# The suite again with AddressSanitizer and UBSan, less the tests that
# compare system-call traces or packages, which a sanitized build changes.
build_preset asan
run_suite asan
show_skipped asan
# The lookahead's tests, the runs of the tool that use its threads and the
# removals of held thumbnails on several threads, under
# ThreadSanitizer: on every CPU, then on one, where a worker that has not
# run yet shows orderings many CPUs rarely do.
build_preset tsan
run_suite tsan
ensure_test_locales
taskset -c 0 ctest --preset tsan
show_skipped tsan
# Each fuzz target for a bounded time.
"$ROOT/scripts/fuzz.sh" 60
"$ROOT/scripts/lint.sh"
"$ROOT/scripts/package_check.sh"
"$ROOT/scripts/test-windows.sh"
# The static programs for a NAS, each with the end-to-end suite and the
# table tests, the cross-built ones under qemu-user.
mapfile -t tested_nas < <(installable_nas_architectures "${NAS_ARCHITECTURES[@]}")
for nas in "${NAS_ARCHITECTURES[@]}"; do
    [[ " ${tested_nas[*]} " == *" $nas "* ]] ||
        echo "SKIPPED: static-$nas: Debian's archive cannot install its packages beside this machine's C library"
done
ensure_nas_packages "${tested_nas[@]}"
static_presets=("${tested_nas[@]/#/static-}")
for preset in "${static_presets[@]}"; do
    build_preset "$preset"
    run_suite "$preset"
done
"$ROOT/scripts/static_check.sh" "${static_presets[@]}"
