#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release packages and checks them, leaving the system as it was:
# the .deb with lintian, then unpacked into a scratch root (never over the
# system's own files), the end-to-end tests and the sample collection run
# against that copy; the tarball unpacked into a prefix as the README says,
# its program shown to need nothing beyond glibc and run in a root that has
# glibc alone, and the same tests run against it. Needs the debug build of
# scripts/test.sh.
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_TOOLS[@]}"
ensure_test_locales
build_preset release >/dev/null
(cd "$ROOT" && cpack --preset release >/dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/release/CMakeCache.txt")"
deb="$(ls "$ROOT"/build/release/qxtidy_"$version"_*.deb)"
tarball="$ROOT/build/release/qxtidy-$version-Linux.tar.gz"
ls -l "$deb" "$tarball"
dpkg-deb --field "$deb" Depends

# An installed qxtidy, if there is one, must be the same afterwards.
installed_state() {
    dpkg-query -W -f='${Status} ${Version}\n' qxtidy 2>/dev/null || echo "not installed"
    if [ -e /usr/bin/qxtidy ]; then sha256sum /usr/bin/qxtidy; fi
}
before="$(installed_state)"

# Debian's own checker; informational tags are shown, but only they pass.
lintian --allow-root --fail-on error,warning "$deb"
echo "lintian: no error and no warning."

root="$(mktemp -d)"
prefix="$(mktemp -d)"
bare="$(mktemp -d)"
trap 'rm -rf "$root" "$prefix" "$bare"' EXIT
dpkg-deb -x "$deb" "$root"
diff -u - <(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort) <<'FILES'
./usr/bin/qxtidy
./usr/share/doc/qxtidy/changelog.gz
./usr/share/doc/qxtidy/copyright
./usr/share/man/ja/man1/qxtidy.1.gz
./usr/share/man/man1/qxtidy.1.gz
FILES
# dpkg shows the extended description with each line indented once.
if dpkg-deb --field "$deb" Description | tail -n +2 | grep -v '^ [^ ]'; then
    echo "The description above is not indented as dpkg shows it." >&2
    exit 1
fi

LC_ALL=ja_JP.SJIS QXTIDY_TOOL="$root/usr/bin/qxtidy" "$ROOT/build/debug/tests/end_to_end_tests" --gtest_brief=1

work="$(mktemp -d)"
cp -r "$ROOT/examples/collection/." "$work/"
(cd "$work" && "$root/usr/bin/qxtidy" >/dev/null)
rm -r "$work"
echo "The packaged program passed."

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

# Its program needs glibc alone: no utf8proc, no C++ runtime.
needed="$(readelf -d "$prefix/bin/qxtidy" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
echo "Needed: $needed"
if echo "$needed" | grep -v -x -E 'libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]'; then
    echo "The tarball's program needs more than glibc." >&2
    exit 1
fi
# And it runs in a root that holds glibc and nothing else, as a plain
# system without libutf8proc does: the program, the libraries ldd names for
# it but utf8proc and the C++ runtime (a program that needs them fails to
# start there), and a collection to tidy.
mkdir -p "$bare/bin" "$bare/collection"
cp "$prefix/bin/qxtidy" "$bare/bin/"
for library in $(ldd "$prefix/bin/qxtidy" | grep -v -e libutf8proc -e libstdc++ -e libgcc_s |
    grep -o '/[^ ]*'); do
    mkdir -p "$bare$(dirname "$library")"
    cp -L "$library" "$bare$library"
done
cp -r "$ROOT/examples/collection/." "$bare/collection/"
as_root chroot "$bare" /bin/qxtidy -C /collection >/dev/null
echo "The tarball's program ran in a root with glibc alone."

LC_ALL=ja_JP.SJIS QXTIDY_TOOL="$prefix/bin/qxtidy" "$ROOT/build/debug/tests/end_to_end_tests" --gtest_brief=1
echo "The unpacked tarball passed."

if [ "$(installed_state)" != "$before" ]; then
    echo "The installed qxtidy changed: $before" >&2
    exit 1
fi
echo "The system's qxtidy is as it was: $before"
