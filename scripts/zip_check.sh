#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows zip given and checks what a user finds in it:
# qxtidy.exe, LICENSE.txt, README.txt and the manual as qxtidy-ja.txt and
# qxtidy-en.txt in a folder named after the zip; every text with CR LF line
# ends, as Notepad wants them; the README and the manual in UTF-8 with a
# byte order mark; the README in Japanese and in English, explaining the
# undo and the options; the README and --help naming only files the zip
# holds.
source "$(dirname "$0")/common.sh"
if [ "$#" -ne 1 ]; then
    echo "usage: $0 qxtidy-<version>-win64.zip" >&2
    exit 2
fi
zip="$(realpath "$1")"
work="$(mktemp -d)"
# The wineserver of the prefix made here is ended before the prefix goes.
trap 'WINEPREFIX="$work/wine" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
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
./qxtidy-en.txt
./qxtidy-ja.txt
./qxtidy.exe
FILES

bytes() { od -An -tx1 | tr -d ' \n'; }
for text in README.txt qxtidy-ja.txt qxtidy-en.txt; do
    [ "$(head -c 3 "$text" | bytes)" = efbbbf ] || fail "$text does not start with a byte order mark"
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null || fail "$text is not UTF-8"
    # Text as Notepad shows it: no backspace or escape of a terminal's bold.
    ! grep -q $'[\b\e]' "$text" || fail "$text holds terminal control bytes"
done
for text in README.txt LICENSE.txt qxtidy-ja.txt qxtidy-en.txt; do
    # Every LF has a CR before it, and the last line has its end.
    [ "$(tr -cd '\n' <"$text" | wc -c)" -eq "$(grep -c $'\r$' "$text")" ] ||
        fail "$text has a line that ends without CR"
    [ "$(tail -c 2 "$text" | bytes)" = 0d0a ] || fail "$text does not end with CR LF"
done
for phrase in '日本語' '使い方' '終了ステータス' '整理を元に戻す' 'English' 'How to run it' \
    'Exit status' 'Undoing a tidy' '--undo' '/undo' 'qx_flv_list.dat.bak' '--dry-run' '/n' \
    '--directory' '--help' '--version' 'qxtidy-ja.txt' 'qxtidy-en.txt'; do
    grep -qF -- "$phrase" README.txt || fail "README.txt lacks \"$phrase\""
done
for phrase in 'qxtidy --undo' 'qx_flv_list.dat.bak' 'EXIT STATUS' 'MESSAGES'; do
    grep -qF -- "$phrase" qxtidy-en.txt || fail "qxtidy-en.txt lacks \"$phrase\""
done
for phrase in 'qxtidy --undo' 'qx_flv_list.dat.bak' '終了ステータス' 'メッセージ'; do
    grep -qF -- "$phrase" qxtidy-ja.txt || fail "qxtidy-ja.txt lacks \"$phrase\""
done
# Every file that the README or the usage (qxtidy.exe --help, run under
# Wine in a prefix of its own) names is here.
usage="$("$ROOT/cmake/wine-run.sh" "$work/wine" ./qxtidy.exe --help | iconv -f CP932 -t UTF-8)" ||
    fail "qxtidy.exe --help failed"
grep -qF 'qxtidy-ja.txt' <<<"$usage" || fail "the usage does not name qxtidy-ja.txt"
for named in $(grep -ohE '[A-Za-z0-9_-]+\.txt' README.txt <(echo "$usage") | sort -u); do
    [ -f "$named" ] || fail "names $named, which the zip lacks"
done
echo "The zip holds qxtidy.exe, LICENSE.txt, README.txt and the manual as Notepad shows them."
