#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the format of the C++ sources and that src/'s includes form no
# cycle, runs clang-tidy on src/ with the compile commands of the debug
# build, and lets groff check the manual pages (those for Linux and those
# for Windows).
source "$(dirname "$0")/common.sh"
takes_no_arguments "$@"
ensure_packages "${LINT_TOOLS[@]}"
cd "$ROOT"

clang-format --dry-run --Werror src/*.cpp src/*.h src/commit/*.cpp src/commit/*.h tests/*.cpp tests/*.h
echo "clang-format: the sources are formatted."

scripts/include_graph.py src

# Only the sources this platform compiles have compile commands.
compile_commands=build/debug/compile_commands.json
for source in src/*.cpp src/commit/*.cpp; do
    if grep -qF "\"file\": \"$ROOT/$source\"" "$compile_commands"; then
        echo "$source"
    fi
done | xargs -P "$(nproc)" -n 1 clang-tidy -p build/debug --quiet 2>/dev/null
echo "clang-tidy: no findings in src/."

for page in build/debug/man/qxtidy.1 build/debug/man/ja/qxtidy.1 build/debug/man-windows/qxtidy.1 \
    build/debug/man-windows/ja/qxtidy.1; do
    warnings="$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)"
    if [ -n "$warnings" ]; then
        echo "$page: $warnings" >&2
        exit 1
    fi
done
echo "groff: the manual pages format without warnings."
