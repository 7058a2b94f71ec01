#!/bin/bash
# Time to depth of a cluster job: the middle-game positions of the bench
# program searched to a fixed depth by "runsearch" with 1, 2 and 4 processes
# of one and of two threads each, on this machine. Prints per configuration
# the total time, the nodes, and the speed-up over one process of the same
# thread count (geometric mean of the per-position time ratios). Each
# position is searched by every process count in turn.
#
# Usage: bench/cluster_ttd.sh [DEPTH [CLUSTER_DEPTH]]   (default 11 and 6;
# THREADS="1" measures one thread per process only; INI="smp_depth 6"
# adds lines to the start-up file of every run, ENGINE=path another engine
# binary, PROCESSES="1 2" other process counts, for A/B comparisons)
# Needs a Release build in build/ (bash scripts/setup.sh). The processes of
# one machine share a table, which is faster where the system gives shared
# memory huge pages: the second line says whether it does.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
engine=${ENGINE:-$top/build/morvane}
depth=${1:-11}
cluster_depth=${2:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first 24 positions of bench.cpp: openings and middle games.
grep -oE '^    "[^"]+ [wb] [^"]*",' "$top/bench/bench.cpp" | head -24 |
    sed -E 's/^    "([^ ]+ [wb] [^ ]+ [^ ]+).*/\1/' > "$work/positions.epd"
n_positions=$(wc -l < "$work/positions.epd")
echo "positions $n_positions, sd $depth, cluster_depth $cluster_depth, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# What a cache line costs between the cores (bench/core_latency.cpp).
if [[ -x $top/build/bench/core_latency ]]; then "$top/build/bench/core_latency" 5000 || true; fi
# Whether the processes' shared table can have huge pages (see the README).
thp=/sys/kernel/mm/transparent_hugepage/shmem_enabled
echo "shared memory: transparent huge pages $(sed -E 's/.*\[([a-z_]+)\].*/\1/' "$thp" 2> /dev/null || echo '?')," \
     "reserved huge pages $(cat /proc/sys/vm/nr_hugepages 2> /dev/null || echo '?')"

run() {  # processes threads position -> one "seconds nodes" line
    local np=$1 mt=$2 i=$3
    printf 'ht 64\nmt %d\ncluster_depth %d\npvstyle 1\n%b\n' "$mt" "$cluster_depth" "${INI:-}" > "$work/morvane.ini"
    sed -n "${i}p" "$work/positions.epd" > "$work/one.epd"
    (cd "$work" && printf 'sd %d\nrunsearch one.epd\n' "$depth" |
        mpiexec -n "$np" "$engine" 2>&1) |
        awk '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ { print $2, $1 }'
}

# Position by position, every process count in turn: the machine's speed
# drifts over minutes, and a drift then falls on all counts alike.
processes=${PROCESSES:-1 2 4}
counts=1
for np in $processes; do [ "$np" = 1 ] || counts="$counts $np"; done
for mt in ${THREADS:-1 2}; do
    for np in $counts; do : > "$work/t$np"; done
    for ((i = 1; i <= n_positions; i++)); do
        for np in $counts; do run "$np" "$mt" "$i" >> "$work/t$np"; done
    done
    for np in $processes; do
        paste "$work/t1" "$work/t$np" | awk -v np="$np" -v mt="$mt" '
            { t0 = $1 < 0.01 ? 0.01 : $1; t = $3 < 0.01 ? 0.01 : $3
              s += log(t0 / t); T += $3; N += $4; n++ }
            END { printf "-n %d mt %d: time %.2f s, nodes %d, speed-up %.2f\n", np, mt, T, N, exp(s / n) }'
    done
done
