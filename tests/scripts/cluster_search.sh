#!/bin/bash
# Jobs of 1, 2 and 4 processes search the tactics file at a fixed depth, with
# a small cluster_depth so that moves go to other processes at these depths:
# the best move agrees with one process on at least 95 % of the positions
# and mate scores stay (every disagreement is listed); every worker searched
# nodes; and each job's message counts, from every process's log, add up.
# Processes share one table for the machine (one shared memory segment, which
# goes with the job), send no table entries and the workers search on their
# own (no jobs), putting off moves into nodes that another process searches;
# with a table per process asked for (as on separate machines), workers take
# jobs, and table entries travel from 2 plies on, so many.
#
# Usage (by hand, more work): cluster_search.sh [DEPTH [EPD]]
set -u
here=$(cd "$(dirname "$0")" && pwd)
depth=${1:-6}
epd=$(readlink -f "${2:-$TEST_DATA_DIR/tactics.epd}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# run NP MT SHARED: one line "position move score" per position in
# $work/NP-MT-SHARED.txt; the logs stay in $work/run-NP-MT-SHARED/log.
run() {
    local np=$1 mt=$2 tag=$1-$2-${3:-1}
    local dir=$work/run-$tag
    mkdir -p "$dir/log"
    printf 'ht 16\nmt %d\nsmp_depth 2\ncluster_depth 2\ncluster_hash_depth 2\ncluster_shared_table %d\nlog on\n' \
        "$mt" "${3:-1}" > "$dir/morvane.ini"
    (cd "$dir" && printf 'sd %d\nrunsearch %s\n' "$depth" "$epd" |
        timeout 600 "$MPIEXEC" -n "$np" "$MORVANE" > out.txt 2>&1)
    local status=$?
    [ "$status" = 0 ] || { echo "FAIL -n $np mt $mt: status $status"; tail "$dir/out.txt"; failed=1; }
    awk '/^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+ / { move = $5; score = $2 }
         /^\*\*\*\*\*\*\*\*\*\* [0-9]+ \*+/ { print $2, move, score; move = "-"; score = "-" }' \
        "$dir/out.txt" > "$work/$tag.txt"
}

# The counts of one job's logs: SPLIT and MERGE match, every HELP is
# answered but the last, stopped jobs are no more than QUITs received, every
# worker got an INIT and a RELAX per search and one ABORT, and searched.
check_counts() {
    local np=$1 mt=$2 shared=$3 dir=$work/run-$1-$2-$3
    local searches sharers
    searches=$(grep -c '^\*\*\*\*\*\*\*\*\*\* [0-9]' "$dir/out.txt")
    sharers=$(cat "$dir"/log/*.txt | grep -c "one table of [0-9]* buckets for the $np processes of this machine")
    [ "$sharers" = $((shared ? np : 0)) ] ||
        { echo "FAIL -n $np mt $mt: $sharers processes share the table (shared: $shared)"; failed=1; }
    # One shared memory segment for all of them, gone once the job has ended.
    if [ "$shared" = 1 ]; then
        local segments
        segments=$(cat "$dir"/log/*.txt | sed -n 's/.*the table is shared memory segment \([0-9]*\),.*/\1/p' | sort | uniq -c)
        [ "$(printf '%s\n' "$segments" | awk 'NF == 2 { print $1 }')" = "$np" ] ||
            { echo "FAIL -n $np mt $mt: table segments named by the processes: $segments"; failed=1; }
        for id in $(printf '%s\n' "$segments" | awk 'NF == 2 { print $2 }'); do
            awk -v id="$id" '$2 == id { found = 1 } END { exit !found }' /proc/sysvipc/shm &&
                { echo "FAIL -n $np mt $mt: segment $id left behind"; failed=1; }
        done
    fi
    cat "$dir"/log/*.txt | grep '^messages of process' | awk -v np="$np" -v searches="$searches" -v shared="$shared" -v alone="$shared" '
        {
            rank = $4 + 0; seen++
            line = $0
            split(line, halves, "; ")
            $0 = halves[1]; for (t = 6; t <= NF; t += 2) sent[rank, $t] = $(t + 1)
            $0 = halves[2]; for (t = 2; t <= NF; t += 2) received[rank, $t] = $(t + 1)
            $0 = halves[3]; stopped[rank] = $4 + 0; nodes[rank] = $6 + 0
            $0 = halves[5]; own[rank] = $4 + 0
            $0 = halves[6]; put_off += $4
            $0 = halves[7]; taken[rank] = $3 + 0
        }
        END {
            bad = 0
            if (seen != np) { print "logs of", seen, "processes, not", np; bad = 1 }
            for (r = 0; r < np; r++) {
                ss += sent[r, "SPLIT"]; sr += received[r, "SPLIT"]
                ms += sent[r, "MERGE"]; mr += received[r, "MERGE"]
                hs += sent[r, "HASH"]; hr += received[r, "HASH"]
                out = sent[r, "HELP"] - received[r, "CANCEL"] - received[r, "SPLIT"]
                if (out < 0 || out > 1) { print "process", r, ": HELP outstanding", out; bad = 1 }
                if (stopped[r] > received[r, "QUIT"]) { print "process", r, ": stopped jobs", stopped[r], "QUIT", received[r, "QUIT"]; bad = 1 }
                if (r == 0) continue
                if (received[r, "INIT"] != searches || received[r, "RELAX"] != searches) {
                    print "process", r, ": INIT", received[r, "INIT"], "RELAX", received[r, "RELAX"], "searches", searches; bad = 1
                }
                if (received[r, "ABORT"] != 1) { print "process", r, ": ABORT", received[r, "ABORT"]; bad = 1 }
                if (alone ? own[r] <= 0 || nodes[r] != 0 : nodes[r] <= 0 || own[r] != 0) {
                    print "process", r, ": job nodes", nodes[r], "own search nodes", own[r]; bad = 1
                }
            }
            if (ss != sr || sr != ms || ms != mr) { print "SPLIT sent", ss, "received", sr, "MERGE sent", ms, "received", mr; bad = 1 }
            if (hs != hr || (shared ? hs != 0 : hs == 0)) { print "HASH sent", hs, "received", hr; bad = 1 }
            if (alone && ss != 0) { print "SPLIT sent", ss, "to workers that search on their own"; bad = 1 }
            if (shared ? put_off == 0 : put_off != 0) { print "moves put off for busy marks", put_off; bad = 1 }
            for (r = 1; r < np; r++) own_nodes += own[r]
            # Iterations another process finished first are left (the host takes
            # them) only where the processes share a table, and there they are.
            for (r = 0; r < np; r++) { all_taken += taken[r]; if (r > 0) left += taken[r] }
            if (shared ? all_taken == 0 : all_taken != 0) { print "iterations taken from other processes", all_taken; bad = 1 }
            printf "-n %d: %d splits to other processes, %d batches of table entries, %d nodes of own searches, %d moves put off, iterations taken by the host %d, left by workers %d\n", np, ss, hs, own_nodes, put_off, taken[0], left
            exit bad
        }' || failed=1
}

run 1 1
total=$(wc -l < "$work/1-1-1.txt")
[ "$total" -gt 0 ] || { echo "FAIL: no result with one process"; exit 1; }
for config in "2 1 1" "4 1 1" "2 2 1" "4 2 1" "2 2 0" "4 2 0" "2 1 0" "4 1 0"; do
    set -- $config
    run "$1" "$2" "$3"
    check_counts "$1" "$2" "$3"
    # Positions whose move differs, or whose mate score differs.
    mismatches=$(join "$work/1-1-1.txt" "$work/$1-$2-$3.txt" | awk '
        function mate(s) { return s != "-" && (s + 0 > 9000 || s + 0 < -9000) }
        $2 != $4 || ((mate($3) || mate($5)) && $3 != $5) { print "  position", $1, ":", $2, $3, "against", $4, $5 }')
    n=$(printf '%s' "$mismatches" | grep -c . || true)
    echo "-n $1 mt $2 shared table $3: $((total - n)) of $total as with one process"
    [ -n "$mismatches" ] && echo "$mismatches"
    ((100 * (total - n) >= 95 * total)) || { echo "FAIL -n $1 mt $2: below 95 %"; failed=1; }
done
exit $failed
