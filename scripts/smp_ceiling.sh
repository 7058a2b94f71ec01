#!/bin/bash
# What the cores allow a parallel search: for each thread count N, N
# one-thread bench runs at once, each pinned to a core of its own and with
# nothing shared (their own process, table and caches' share), against one
# run alone; and, in the same round, one bench run with N threads. The first
# ratio is the most nodes per second N threads could reach on these cores
# (on bare metal close to N; on a shared or virtual machine the cores slow
# each other down); the second is the parallel search's own, and the last
# column is the share of that ceiling the search reaches.
#
# Usage: smp_ceiling.sh [DEPTH [THREADS...]]
#        (defaults: depth 11, threads 2 4 8 up to the cores)
# The N-thread runs search two plies deeper (THREAD_DEPTH overrides), so
# that they last about as long as the one-thread runs. ROUNDS (default 3)
# runs everything that many times, the counts in turn; HT the table size in
# megabytes (default 64); BENCH the bench program; MOVETIME=MS gives every
# run, copies and search, that many milliseconds a position instead of a
# depth (the short searches of blitz). Pin it with taskset: the runs take
# the allowed cores in order.
set -eu
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench}
ht=${HT:-64}
rounds=${ROUNDS:-3}
depth=${1:-11}
shift $(( $# > 0 ? 1 : 0 ))
tdepth=${THREAD_DEPTH:-$((depth + 2))}
counts=("$@")
if ((${#counts[@]} == 0)); then
    for n in 2 4 8; do ((n <= $(nproc))) && counts+=("$n"); done
fi
# The allowed cores, "1-3,6" as 1 2 3 6.
. scripts/smp_common.sh
expand_cpu_list "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
cores=("${cpu_list[@]}")
for n in "${counts[@]}"; do
    if ((n > ${#cores[@]})); then
        echo "smp_ceiling: $n runs at once need $n allowed cores, not ${#cores[@]}" >&2
        exit 2
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nps_of() { awk '/nodes per second/ { print $(NF - 3) }' "$1"; }
# The arguments of one bench run of THREADS threads to DEPTH, or for
# MOVETIME a position: into args.
movetime=${MOVETIME:-}
bench_args() {
    if [[ -n $movetime ]]; then args=(movetime "$movetime" "$1" "$ht"); else args=("$2" "$1" 36 "$ht"); fi
}

if [[ -n $movetime ]]; then what="movetime $movetime ms"; else what="depth $depth (threads $tdepth)"; fi
echo "cores ${#cores[@]} (${cores[*]}), load $(cut -d' ' -f1-3 /proc/loadavg), $what, ht $ht, rounds $rounds"
for ((k = 0; k < rounds; k++)); do
    for n in 1 "${counts[@]}"; do
        for ((i = 0; i < n; i++)); do
            bench_args 1 "$depth"
            taskset -c "${cores[i]}" "$bench" "${args[@]}" > "$work/copy$i.txt" &
        done
        wait
        total=0
        for ((i = 0; i < n; i++)); do total=$((total + $(nps_of "$work/copy$i.txt"))); done
        shared=0
        if ((n > 1)); then
            bench_args "$n" "$tdepth"
            "$bench" "${args[@]}" > "$work/shared.txt"
            shared=$(nps_of "$work/shared.txt")
        fi
        echo "$n $total $shared" >> "$work/rows"
    done
done

awk -v order="${counts[*]}" '
    { copies[$1] += $2; shared[$1] += $3; runs[$1]++ }
    END {
        base = copies[1] / runs[1]
        printf "%8s %14s %8s %14s %8s %9s\n", "threads", "copies_nps", "ceiling", "search_nps", "search", "of_ceil"
        printf "%8d %14.0f %8.2f %14s %8s %9s\n", 1, base, 1, "-", "1.00", "-"
        k = split(order, list, " ")
        for (i = 1; i <= k; i++) {
            n = list[i]; c = copies[n] / runs[n]; s = shared[n] / runs[n]
            printf "%8d %14.0f %8.2f %14.0f %8.2f %9.2f\n", n, c, c / base, s, s / base, s / c
        }
    }' "$work/rows"
