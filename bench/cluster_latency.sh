#!/bin/bash
# Reaction times of a cluster job (default 4 processes of one thread): how
# long after its time an "st 1" search announces its move, and how long a
# "?" takes to be answered, measured from the host's log time stamps.
#
# Usage: bench/cluster_latency.sh [PROCESSES [THREADS [ROUNDS]]]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
np=${1:-4}
mt=${2:-1}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/log"
printf 'ht 64\nmt %d\nlog on\n' "$mt" > "$work/morvane.ini"
{
    for i in $(seq "$rounds"); do
        printf 'new\nst 1\ngo\n'
        sleep 1.6
        printf 'new\nst 30\ngo\n'
        sleep 1
        printf '?\n'
        sleep 0.3
    done
    echo quit
} | (cd "$work" && mpiexec -n "$np" "$top/build/morvane" > out.txt 2>&1)
log=$(grep -l '^<[0-9]*>go' "$work"/log/*.txt | head -1)
echo "$np processes, $mt threads each, $(nproc) cores"
awk '
    /^<[0-9]+>st 1$/ { limit = 1000 }
    /^<[0-9]+>st 30$/ { limit = 0 }
    /^<[0-9]+>go$/ { go = substr($0, 2, 12) + 0 }
    /^<[0-9]+>\?$/ { stop = substr($0, 2, 12) + 0 }
    /^<[0-9]+>move / {
        t = substr($0, 2, 12) + 0
        if (limit) printf "st 1: move after %d ms (%+d ms over)\n", t - go, t - go - limit
        else printf "?: move %d ms after it\n", t - stop
    }' "$log"
