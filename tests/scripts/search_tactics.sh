#!/bin/bash
# A quick tactics check: "runsearch" at a fixed depth over a few positions of
# tests/data/tactics.epd whose best move wins clearly; every one must be
# solved. The whole file is run by hand with tests/tools/run_tactics.sh
# (default "st 1").
set -eu
here=$(cd "$(dirname "$0")" && pwd)
subset=$(mktemp)
trap 'rm -f "$subset"' EXIT
grep -E 'id "morvane\.(001|002|005|010|017|025|040|064)"' "$TEST_DATA_DIR/tactics.epd" > "$subset"
out=$(bash "$here/../tools/run_tactics.sh" "$MORVANE" "$subset" "sd 6")
echo "$out"
count=$(wc -l < "$subset")
echo "$out" | grep -qx "solved $count of $count"
