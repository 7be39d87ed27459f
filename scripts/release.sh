#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes every file of a release in dist/, each built and tested first: the
# .deb and the Linux tarball (scripts/package_check.sh, after the debug
# suite it runs the packaged programs' tests with), the Windows zip
# (scripts/test-windows.sh, under Wine), the NAS tarball of each processor
# this machine can build for (scripts/nas.sh), and SHA256SUMS over them.
# Names each NAS processor left out, and why. Installs what it needs first,
# on Debian 12; takes about a quarter of an hour.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${BUILD_PACKAGES[@]}"
ensure_test_locales
cd "$ROOT"
dist="$ROOT/dist"
mkdir -p "$dist"
# Only this script's own files go: a release's set is the one listed in
# its SHA256SUMS, nothing left from an earlier version.
rm -f "$dist"/qxtidy[-_]* "$dist/SHA256SUMS"

version_of() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/$1/CMakeCache.txt"; }

# What the compiler and the tests say is shown only when they fail.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "Building and testing the debug build..."
build_preset debug >"$log" 2>&1 || { cat "$log"; exit 1; }
run_suite debug --label-exclude faults >"$log" 2>&1 || { cat "$log"; exit 1; }
grep 'tests passed' "$log"
version="$(version_of debug)"

"$ROOT/scripts/package_check.sh"
cp build/release/qxtidy_"$version"_*.deb "build/release/qxtidy-$version-Linux.tar.gz" "$dist/"

"$ROOT/scripts/test-windows.sh"
cp "build/windows/qxtidy-$version-win64.zip" "$dist/"

mapfile -t buildable < <(installable_nas_architectures "${NAS_ARCHITECTURES[@]}")
skipped=()
for nas in "${NAS_ARCHITECTURES[@]}"; do
    if [[ " ${buildable[*]} " == *" $nas "* ]]; then
        (cd "$dist" && "$ROOT/scripts/nas.sh" "$nas")
    else
        skipped+=("$nas")
    fi
done

for preset in release windows "${buildable[@]/#/static-}"; do
    [ "$(version_of "$preset")" = "$version" ] ||
        { echo "build/$preset is of version $(version_of "$preset"), not $version" >&2; exit 1; }
done
(cd "$dist" && sha256sum qxtidy[-_]* >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
echo "The release of qxtidy $version, in $dist:"
(cd "$dist" && ls -l qxtidy[-_]* SHA256SUMS)
for nas in "${skipped[@]}"; do
    echo "SKIPPED: the NAS tarball for $nas: Debian's archive cannot install its cross compiler" \
        "and utf8proc ($(debian_architecture "$nas")) beside this machine's C library"
done
