#!/bin/bash
# Results of the parallel search: "runsearch" at a fixed depth over the
# tactics file (positions with one clearly best move) with 1 thread and with
# more, and how often N threads play the move that 1 thread plays. Every
# position where they differ is listed with both moves and the best one.
#
# Usage: smp_results.sh [DEPTH [THREADS...]]   (defaults: depth 10, threads 2 4 8)
# ENGINE and EPD override the engine binary and the position file.
set -eu
cd "$(dirname "$0")/.."
engine=${ENGINE:-build/morvane}
epd=${EPD:-tests/data/tactics.epd}
depth=${1:-10}
shift $(( $# > 0 ? 1 : 0 ))
counts=("$@")
((${#counts[@]} > 0)) || counts=(2 4 8)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "<id> <best> <played>" per position.
moves() {
    bash tests/tools/run_tactics.sh "$engine" "$epd" "mt $1 sd $depth" |
        awk '/^ok / { print $2, $3, $3 } /^miss / { p = $5; sub(/\)$/, "", p); print $2, $3, p }'
}

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), depth $depth"
moves 1 > "$work/1.txt"
echo "1 thread: solved $(awk '$2 == $3' "$work/1.txt" | wc -l) of $(wc -l < "$work/1.txt")"
for n in "${counts[@]}"; do
    moves "$n" > "$work/$n.txt"
    same=$(paste -d' ' "$work/1.txt" "$work/$n.txt" | awk '$3 == $6' | wc -l)
    echo "$n threads: solved $(awk '$2 == $3' "$work/$n.txt" | wc -l), same move as 1 thread $same of $(wc -l < "$work/1.txt")"
    paste -d' ' "$work/1.txt" "$work/$n.txt" |
        awk '$3 != $6 { printf "  differs: %s best %s, 1 thread %s, %s threads %s\n", $1, $2, $3, "'"$n"'", $6 }'
done
