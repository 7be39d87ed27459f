#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release archive of each static preset already built and tested,
# qxtidy-<version>-linux-<arch>.tar.gz, and checks it: the files it holds,
# a program that needs no shared library at all, and that program started
# from the archive (under qemu-user for another processor).
source "$(dirname "$0")/common.sh"
cd "$ROOT"
for preset in "$@"; do
    cpack --preset "$preset" >/dev/null
    build="$ROOT/build/$preset"
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
    archive="$(ls "$build"/qxtidy-"$version"-linux-*.tar.gz)"
    name="$(basename "$archive" .tar.gz)"
    diff -u - <(tar -tzf "$archive" | grep -v '/$' | sort) <<FILES
$name/bin/qxtidy
$name/share/doc/qxtidy/LICENSE
$name/share/doc/qxtidy/README.md
$name/share/man/ja/man1/qxtidy.1.gz
$name/share/man/man1/qxtidy.1.gz
FILES
    unpacked="$(mktemp -d)"
    tar -xzf "$archive" -C "$unpacked"
    program="$unpacked/$name/bin/qxtidy"
    if ! readelf -d "$program" | grep -q 'There is no dynamic section'; then
        readelf -d "$program"
        echo "$name: the program needs shared libraries." >&2
        exit 1
    fi
    case "$name" in
        *-aarch64) qemu-aarch64-static "$program" --version ;;
        *-armhf) qemu-arm-static "$program" --version ;;
        *) "$program" --version ;;
    esac
    echo "$(basename "$archive"): static, $(stat -c %s "$program") bytes."
    rm -r "$unpacked"
done
