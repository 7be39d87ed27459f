#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release archive of each static preset already built and tested,
# qxtidy-<version>-linux-<arch>.tar.gz, and checks it: the files it holds,
# texts in plain UTF-8 with LF (a README that names only files beside it),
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
$name/LICENSE
$name/README.txt
$name/bin/qxtidy
$name/qxtidy-en.txt
$name/qxtidy-ja.txt
FILES
    unpacked="$(mktemp -d)"
    tar -xzf "$archive" -C "$unpacked"
    for text in README.txt qxtidy-en.txt qxtidy-ja.txt; do
        file="$unpacked/$name/$text"
        iconv -f UTF-8 -t UTF-8 "$file" >/dev/null || { echo "$name/$text: not UTF-8" >&2; exit 1; }
        if grep -q $'\r' "$file" || [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then
            echo "$name/$text: not plain text with LF line ends" >&2
            exit 1
        fi
    done
    for mentioned in $(grep -oE '[A-Za-z0-9_./-]+\.txt|LICENSE|bin/qxtidy' "$unpacked/$name/README.txt" |
        sort -u); do
        [ -e "$unpacked/$name/$mentioned" ] ||
            { echo "$name/README.txt names $mentioned, which the archive lacks" >&2; exit 1; }
    done
    grep -qF "$name.tar.gz" "$unpacked/$name/README.txt" ||
        { echo "$name/README.txt does not name its own archive" >&2; exit 1; }
    program="$unpacked/$name/bin/qxtidy"
    if ! readelf -d "$program" | grep -q 'There is no dynamic section'; then
        readelf -d "$program"
        echo "$name: the program needs shared libraries." >&2
        exit 1
    fi
    case "$name" in
        *-aarch64) qemu-aarch64-static "$program" --version ;;
        *-armhf | *-armel) qemu-arm-static "$program" --version ;;
        *) "$program" --version ;;
    esac
    echo "$(basename "$archive"): static, $(stat -c %s "$program") bytes."
    rm -r "$unpacked"
done
