#!/bin/bash
# Threads in short searches: runs the bench positions for a fixed move time
# (a blitz move lasts 100 to 300 ms) with 1 thread and with each other
# thread count, and prints for every count the nodes per second (total
# nodes over total search time), its ratio to 1 thread, the mean depth
# reached (the last iteration that searched every root move) and the mean
# gain in depth over 1 thread, position by position. Positions that reach
# the depth limit in any run stay out of the depths.
#
# Usage: smp_movetime.sh [MS [THREADS...]]
#        (defaults: 200 ms, threads 4 8 up to the cores)
# ROUNDS runs every thread count that many times, the counts in turn (default
# 1); the depths are then means per position. BENCH overrides the bench program (default
# build/bench/bench); HT the main table's size in megabytes (default 64, the
# start-up file's). Pin it to a set of cores with taskset.
set -eu
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench}
ht=${HT:-64}
rounds=${ROUNDS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. scripts/smp_common.sh
movetime_args "$@"

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), movetime $ms ms, ht $ht, rounds $rounds"
# What a cache line costs between the cores (bench/core_latency.cpp).
if [[ -x $(dirname "$bench")/core_latency ]]; then "$(dirname "$bench")/core_latency" 5000 || true; fi
# Rounds outside, thread counts inside: the machine's drift over minutes
# then falls on every count alike.
for n in 1 "${counts[@]}"; do : > "$work/$n.txt"; done
for ((k = 0; k < rounds; k++)); do
    for n in 1 "${counts[@]}"; do
        # position N nodes ms depth D
        "$bench" movetime "$ms" "$n" "$ht" | grep '^position ' >> "$work/$n.txt"
    done
done

# Rows: threads, then the file's rows; the depth limit is 64.
for n in 1 "${counts[@]}"; do sed "s/^/$n /" "$work/$n.txt"; done |
    awk -v order="1 ${counts[*]}" '
        { n = $1; p = $3; nodes[n] += $4; ms[n] += $5
          depth[n, p] += $7; runs[n, p]++; if ($7 >= 64) capped[p] = 1; pos[p] = 1 }
        END {
            printf "%8s %12s %10s %8s %8s %10s\n", "threads", "nps", "nps_ratio", "depth", "gain", "positions"
            k = split(order, list, " ")
            base = nodes[1] / ms[1]
            for (i = 1; i <= k; i++) {
                n = list[i]; sum = 0; gain = 0; c = 0
                for (p in pos) {
                    if (p in capped) continue
                    d = depth[n, p] / runs[n, p]
                    sum += d; gain += d - depth[1, p] / runs[1, p]; c++
                }
                g = c ? gain / c : 0
                if (g > -0.005 && g < 0.005) g = 0  # no "-0.00"
                printf "%8d %12.0f %10.2f %8.2f %8.2f %10d\n", n, nodes[n] / ms[n] * 1000,
                       nodes[n] / ms[n] / base, c ? sum / c : 0, g, c
            }
        }'
