#!/bin/bash
# Where the threads' time goes in short searches: runs the bench positions
# for a fixed move time under `perf record` (CPU-clock samples) with 1
# thread and with each other thread count, and prints per count the nodes
# per second and the shares of all samples spent idle (waiting for work,
# looking for a split point to join, yielding the core) and in the split
# code (splitting, taking moves from a split point, joining, copying the
# stacks). The shares are ratios within one run, so the machine's drift in
# speed, which makes nodes per second alone hard to compare, hardly moves
# them. The last column is the search's own samples per node (all samples
# less idle and split) against one thread's: above 1 where the threads make
# a node dearer (tables of their own, lines that move between cores), but
# it does feel the drift between runs.
#
# Usage: smp_profile.sh [MS [THREADS...]]   (defaults: 200 ms, threads 4 8
#        up to the cores). ROUNDS runs every count that many times, the
#        counts in turn (default 1); BENCH overrides the bench program
#        (default build/bench/bench). Needs perf (Debian: linux-perf). Pin
#        it to a set of cores with taskset.
set -eu
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench}
rounds=${ROUNDS:-1}
command -v perf > /dev/null || { echo "perf not found (apt-get install linux-perf)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. scripts/smp_common.sh
movetime_args "$@"
echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), movetime $ms ms, rounds $rounds"

# Samples by symbol; functions of the idle loops and of the split code by
# name (the spin of a waiting thread is inlined into its caller).
classify() {
    awk '
        BEGIN {
            n = split("handle_messages idle_loop idle_step late_join wait_while_parked " \
                      "__schedule schedule __x64_sys_sched_yield __sched_yield do_syscall_64 " \
                      "entry_SYSCALL_64 syscall_return_via_sysret __vdso_gettimeofday " \
                      "__vdso_clock_gettime", a, " ")
            for (i = 1; i <= n; i++) idle[a[i]] = 1
            n = split("try_split attach_worker get_split_move join_split merge_worker " \
                      "signal_cutoff Searcher::copy_for_split Position::copy_position", a, " ")
            for (i = 1; i <= n; i++) split_code[a[i]] = 1
        }
        $2 ~ /^\[.\]$/ {
            sym = $3; for (i = 4; i <= NF && $i != "-"; i++) sym = sym " " $i
            sub(/^\(anonymous namespace\)::/, "", sym)
            total += $1
            if (sym in idle) i_n += $1
            else if (sym in split_code) s_n += $1
        }
        END { printf "%d %d %d\n", total, i_n, s_n }'
}

for ((k = 0; k < rounds; k++)); do
    for n in 1 "${counts[@]}"; do
        nodes=$(perf record -q -F 1000 -e cpu-clock -o "$work/perf.data" \
                    "$bench" movetime "$ms" "$n" 64 2> /dev/null |
                awk '/nodes per second/ { print $2 + 0, $4 + 0 }')
        samples=$(perf report -i "$work/perf.data" --no-children --sort symbol -q \
                      -F sample,symbol 2> /dev/null | classify)
        echo "$n $nodes $samples" >> "$work/rows.txt"
    done
done

# Rows: threads nodes seconds samples idle split.
awk -v order="1 ${counts[*]}" '
    { n = $1; nodes[n] += $2; secs[n] += $3; tot[n] += $4; idle[n] += $5; sp[n] += $6 }
    END {
        printf "%8s %12s %10s %8s %8s %12s\n", "threads", "nps", "nps_ratio", "idle", "split", "cost/node"
        k = split(order, list, " ")
        base_nps = nodes[1] / secs[1]
        base_cost = (tot[1] - idle[1] - sp[1]) / nodes[1]
        for (i = 1; i <= k; i++) {
            n = list[i]
            printf "%8d %12.0f %10.2f %8.3f %8.3f %12.2f\n", n, nodes[n] / secs[n],
                   nodes[n] / secs[n] / base_nps, idle[n] / tot[n], sp[n] / tot[n],
                   (tot[n] - idle[n] - sp[n]) / nodes[n] / base_cost
        }
    }' "$work/rows.txt"
