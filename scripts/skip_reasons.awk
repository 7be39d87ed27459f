# SPDX-License-Identifier: MIT
# Prints each skipped test of a ctest log with the reason its test gave.
/^"[^"]*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*/, "", name) }
/: Skipped$/ { getline reason; printf "skipped: %s: %s\n", name, reason }
