#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release packages and checks them: the .deb with lintian, then
# installed with dpkg, the end-to-end tests and the sample collection run
# against the installed qxtidy, and the package removed again; the tarball
# unpacked into a prefix as the README says, and the same tests run against
# the unpacked qxtidy. Needs the debug build of scripts/test.sh.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
build_preset release >/dev/null
(cd "$ROOT" && cpack --preset release >/dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/release/CMakeCache.txt")"
deb="$(ls "$ROOT"/build/release/qxtidy_"$version"_*.deb)"
tarball="$ROOT/build/release/qxtidy-$version-Linux.tar.gz"
ls -l "$deb" "$tarball"
dpkg-deb --field "$deb" Depends

# Debian's own checker; informational tags are shown, but only they pass.
lintian --allow-root --fail-on error,warning "$deb"
echo "lintian: no error and no warning."

prefix="$(mktemp -d)"
as_root dpkg -i "$deb" >/dev/null
trap 'as_root dpkg -r qxtidy >/dev/null; rm -rf "$prefix"' EXIT
dpkg -L qxtidy | grep -x -e /usr/bin/qxtidy -e /usr/share/man/man1/qxtidy.1.gz \
    -e /usr/share/man/ja/man1/qxtidy.1.gz -e /usr/share/doc/qxtidy/copyright \
    -e /usr/share/doc/qxtidy/changelog.gz
# dpkg -s shows the extended description with each line indented once.
if dpkg-query -W -f='${Description}\n' qxtidy | tail -n +2 | grep -v '^ [^ ]'; then
    echo "The description above is not indented as dpkg shows it." >&2
    exit 1
fi

QXTIDY_TOOL=/usr/bin/qxtidy "$ROOT/build/debug/tests/end_to_end_tests" --gtest_brief=1

work="$(mktemp -d)"
cp -r "$ROOT/examples/collection/." "$work/"
(cd "$work" && qxtidy >/dev/null)
rm -r "$work"
echo "The installed package passed."

# The tarball, unpacked with the README's command into a prefix that stands
# in for ~/.local, holds the tool, its manual pages, LICENSE and README.md.
tar -xzf "$tarball" --strip-components=1 -C "$prefix"
diff -u - <(cd "$prefix" && find . -type f | sort) <<'FILES'
./bin/qxtidy
./share/doc/qxtidy/LICENSE
./share/doc/qxtidy/README.md
./share/man/ja/man1/qxtidy.1.gz
./share/man/man1/qxtidy.1.gz
FILES
QXTIDY_TOOL="$prefix/bin/qxtidy" "$ROOT/build/debug/tests/end_to_end_tests" --gtest_brief=1
echo "The unpacked tarball passed."
