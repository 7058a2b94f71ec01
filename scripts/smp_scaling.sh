#!/bin/bash
# Thread scaling of the parallel search: runs the bench positions at a fixed
# depth with 1 thread and with each other thread count, and prints for every
# count the time-to-depth speed-up (geometric mean over the positions of
# t(1) / t(N)), the nodes per second against 1 thread, and the node overhead
# nodes(N) / nodes(1) (totals).
#
# Usage: smp_scaling.sh [DEPTH [POSITIONS [THREADS...]]]
#        (defaults: depth 13, all positions, threads 2 4 8 up to the cores)
#        smp_scaling.sh auto [MIN_MS [THREADS...]]
#        gives each position the smallest depth (12 to 30) at which one thread
#        needs at least MIN_MS (default 5000) and leaves out the positions
#        that stay below it at depth 30; prints the depths it chose.
#        smp_scaling.sh depths D1,D2,... [THREADS...]
#        runs those depths again (0 leaves a position out).
# Each position is searched by every thread count in turn.
# KEEP names a folder that keeps each thread count's per-position rows
# (N.txt: position, nodes, milliseconds) and the chosen depths.
# BENCH overrides the bench program (default build/bench/bench); HT the main
# table's size in megabytes (default 64, the start-up file's: the bench's own
# 4 MB table, kept for its signature, is overwritten many times over in a
# search of seconds, and its replacements then differ from run to run).
set -eu
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench}
ht=${HT:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

auto=0
list=
if [[ ${1:-} == depths ]]; then
    list=${2:?depths wants D1,D2,...}
    shift 2
elif [[ ${1:-} == auto ]]; then
    auto=1
    min_ms=${2:-5000}
    shift $(( $# > 2 ? 2 : $# ))
else
    depth=${1:-13}
    positions=${2:-99}
    shift $(( $# > 2 ? 2 : $# ))
fi
counts=("$@")
if ((${#counts[@]} == 0)); then
    for n in 2 4 8; do ((n <= $(nproc))) && counts+=("$n"); done
fi

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), ht $ht"
# What a cache line costs between the cores (bench/core_latency.cpp).
if [[ -x $(dirname "$bench")/core_latency ]]; then "$(dirname "$bench")/core_latency" 5000 || true; fi
n_positions=$("$bench" 1 1 99 | awk '/^positions /{print $2}')
# The depth list that searches position i (from 0) alone, at depth d.
alone() {
    local i=$1 d=$2 k out=
    for ((k = 0; k < n_positions; k++)); do ((k == i)) && out+="$d," || out+="0,"; done
    echo "${out%,}"
}
# Position by position, every thread count in turn: the machine's speed
# drifts over minutes, and a drift then falls on all counts alike.
measure() {  # position depth [counts...]
    local i=$1 d=$2 n
    shift 2
    for n in "$@"; do "$bench" depths "$(alone "$i" "$d")" "$n" "$ht" | grep '^position ' >> "$work/$n.txt"; done
}
for n in 1 "${counts[@]}"; do : > "$work/$n.txt"; done
if ((auto)); then
    # One position at a time, one ply deeper until one thread needs MIN_MS;
    # the last run is that position's one-thread measurement.
    depths=()
    for ((i = 0; i < n_positions; i++)); do
        chosen=0
        for ((d = 12; d <= 30; d++)); do
            row=$("$bench" depths "$(alone "$i" "$d")" 1 "$ht" | grep '^position ')
            ms=$(awk '{print int($4)}' <<< "$row")
            if ((ms >= min_ms)); then
                chosen=$d
                echo "$row" >> "$work/1.txt"
                measure "$i" "$d" "${counts[@]}"
                break
            fi
        done
        depths+=("$chosen")
        echo "position $((i + 1)): depth $chosen${row:+ ($(awk '{print $4}' <<< "$row") ms at one thread)}"
    done
    list=$(IFS=,; echo "${depths[*]}")
    echo "depths $list (0: left out)"
else
    if [[ -n $list ]]; then
        echo "depths $list"
        IFS=, read -r -a depths <<< "$list"
    else
        echo "depth $depth"
        depths=()
        for ((i = 0; i < n_positions; i++)); do depths+=($((i < positions ? depth : 0))); done
    fi
    for ((i = 0; i < ${#depths[@]} && i < n_positions; i++)); do
        ((depths[i] > 0)) && measure "$i" "${depths[i]}" 1 "${counts[@]}"
    done
fi
if [[ -n ${KEEP:-} ]]; then
    mkdir -p "$KEEP"
    for n in 1 "${counts[@]}"; do awk '{print $2, $3, $4}' "$work/$n.txt" > "$KEEP/$n.txt"; done
    [[ -n $list ]] && echo "$list" > "$KEEP/depths"
fi
printf '%8s %10s %10s %10s %12s %12s\n' threads speedup nps_ratio overhead nodes seconds
for n in 1 "${counts[@]}"; do
    join <(awk '{print $2, $3, $4}' "$work/1.txt" | sort) \
         <(awk '{print $2, $3, $4}' "$work/$n.txt" | sort) |
        awk -v n="$n" '
            { log_speedup += log($3 / $5); n1 += $2; t1 += $3; nn += $4; tn += $5; k++ }
            END {
                printf "%8d %10.2f %10.2f %10.2f %12d %12.1f\n", n, exp(log_speedup / k),
                       (nn / tn) / (n1 / t1), nn / n1, nn, tn / 1000
            }'
done
