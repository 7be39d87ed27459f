#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows zip given and checks what a user finds in it:
# qxtidy.exe, LICENSE.txt and README.txt in a folder named after the zip;
# both texts with CR LF line ends, as Notepad wants them; the README in
# UTF-8 with a byte order mark, in Japanese and in English.
source "$(dirname "$0")/common.sh"
zip="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$zip: $*" >&2
    exit 1
}

cd "$work"
cmake -E tar xf "$zip"
cd "$(basename "$zip" .zip)"
diff -u - <(find . -type f | sort) <<'FILES' || fail "holds other files than these"
./LICENSE.txt
./README.txt
./qxtidy.exe
FILES

bytes() { od -An -tx1 | tr -d ' \n'; }
[ "$(head -c 3 README.txt | bytes)" = efbbbf ] || fail "README.txt does not start with a byte order mark"
iconv -f UTF-8 -t UTF-8 README.txt >/dev/null || fail "README.txt is not UTF-8"
for text in README.txt LICENSE.txt; do
    # Every LF has a CR before it, and the last line has its end.
    [ "$(tr -cd '\n' <"$text" | wc -c)" -eq "$(grep -c $'\r$' "$text")" ] ||
        fail "$text has a line that ends without CR"
    [ "$(tail -c 2 "$text" | bytes)" = 0d0a ] || fail "$text does not end with CR LF"
done
for phrase in '日本語' '使い方' '終了ステータス' 'English' 'How to run it' 'Exit status'; do
    grep -qF "$phrase" README.txt || fail "README.txt lacks \"$phrase\""
done
grep -qF 'MIT License' LICENSE.txt || fail "LICENSE.txt is not the licence"
echo "The zip holds qxtidy.exe, LICENSE.txt and README.txt as Notepad shows them."
