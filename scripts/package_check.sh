#!/usr/bin/env bash
# Builds the release packages, installs the .deb with dpkg, runs the
# end-to-end tests and the sample collection against the installed qxtidy,
# and removes the package again. Needs the debug build of scripts/test.sh.
source "$(dirname "$0")/common.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
build_preset release >/dev/null
(cd "$ROOT" && cpack --preset release >/dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/release/CMakeCache.txt")"
deb="$(ls "$ROOT"/build/release/qxtidy_"$version"_*.deb)"
ls -l "$deb" "$ROOT/build/release/qxtidy-$version-Linux.tar.gz"
dpkg-deb --field "$deb" Depends

as_root dpkg -i "$deb" >/dev/null
trap 'as_root dpkg -r qxtidy >/dev/null' EXIT
dpkg -L qxtidy | grep -x -e /usr/bin/qxtidy -e /usr/share/man/man1/qxtidy.1 \
    -e /usr/share/man/ja/man1/qxtidy.1

QXTIDY_TOOL=/usr/bin/qxtidy "$ROOT/build/debug/tests/end_to_end_tests" --gtest_brief=1

work="$(mktemp -d)"
cp -r "$ROOT/examples/collection/." "$work/"
(cd "$work" && qxtidy >/dev/null)
rm -r "$work"
echo "The installed package passed."
