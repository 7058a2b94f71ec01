#!/bin/bash
# Thread scaling of the parallel search: runs the bench positions at a fixed
# depth with 1 thread and with each other thread count, and prints for every
# count the time-to-depth speed-up (geometric mean over the positions of
# t(1) / t(N)), the nodes per second against 1 thread, and the node overhead
# nodes(N) / nodes(1) (totals).
#
# Usage: smp_scaling.sh [DEPTH [POSITIONS [THREADS...]]]
#        (defaults: depth 13, all positions, threads 2 4 8 up to the cores)
# BENCH overrides the bench program (default build/bench/bench).
set -eu
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench}
depth=${1:-13}
positions=${2:-99}
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
if ((${#counts[@]} == 0)); then
    for n in 2 4 8; do ((n <= $(nproc))) && counts+=("$n"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), depth $depth"
for n in 1 "${counts[@]}"; do
    "$bench" "$depth" "$n" "$positions" | grep '^position ' > "$work/$n.txt"
done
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
