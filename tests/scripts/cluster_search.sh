#!/bin/bash
# Jobs of 1, 2 and 4 processes search the tactics file at a fixed depth, with
# a small cluster_depth so that moves go to other processes at these depths:
# the best move agrees with one process on at least 95 % of the positions
# and mate scores stay (every disagreement is listed); every worker searched
# nodes; and each job's message counts, from every process's log, add up
# (table entries are shared from 2 plies on, so that many travel).
#
# Usage (by hand, more work): cluster_search.sh [DEPTH [EPD]]
set -u
here=$(cd "$(dirname "$0")" && pwd)
depth=${1:-6}
epd=$(readlink -f "${2:-$TEST_DATA_DIR/tactics.epd}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# run NP MT: one line "position move score" per position in $work/NP-MT.txt;
# the logs stay in $work/log-NP-MT.
run() {
    local np=$1 mt=$2 dir=$work/run-$1-$2
    mkdir -p "$dir/log"
    printf 'ht 16\nmt %d\nsmp_depth 2\ncluster_depth 2\ncluster_hash_depth 2\nlog on\n' "$mt" > "$dir/morvane.ini"
    (cd "$dir" && printf 'sd %d\nrunsearch %s\n' "$depth" "$epd" |
        timeout 600 "$MPIEXEC" -n "$np" "$MORVANE" > out.txt 2>&1)
    local status=$?
    [ "$status" = 0 ] || { echo "FAIL -n $np mt $mt: status $status"; tail "$dir/out.txt"; failed=1; }
    awk '/^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+ / { move = $5; score = $2 }
         /^\*\*\*\*\*\*\*\*\*\* [0-9]+ \*+/ { print $2, move, score; move = "-"; score = "-" }' \
        "$dir/out.txt" > "$work/$np-$mt.txt"
}

# The counts of one job's logs: SPLIT and MERGE match, every HELP is
# answered but the last, stopped jobs are no more than QUITs received, every
# worker got an INIT and a RELAX per search and one ABORT, and searched.
check_counts() {
    local np=$1 mt=$2 dir=$work/run-$1-$2
    local searches
    searches=$(grep -c '^\*\*\*\*\*\*\*\*\*\* [0-9]' "$dir/out.txt")
    cat "$dir"/log/*.txt | grep '^messages of process' | awk -v np="$np" -v searches="$searches" '
        {
            rank = $4 + 0; seen++
            line = $0
            split(line, halves, "; ")
            $0 = halves[1]; for (t = 6; t <= NF; t += 2) sent[rank, $t] = $(t + 1)
            $0 = halves[2]; for (t = 2; t <= NF; t += 2) received[rank, $t] = $(t + 1)
            $0 = halves[3]; stopped[rank] = $4 + 0; nodes[rank] = $6 + 0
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
                if (nodes[r] <= 0) { print "process", r, ": no nodes searched"; bad = 1 }
            }
            if (ss != sr || sr != ms || ms != mr) { print "SPLIT sent", ss, "received", sr, "MERGE sent", ms, "received", mr; bad = 1 }
            if (hs != hr || hs == 0) { print "HASH sent", hs, "received", hr; bad = 1 }
            printf "-n %d: %d splits to other processes, %d batches of table entries\n", np, ss, hs
            exit bad
        }' || failed=1
}

run 1 1
total=$(wc -l < "$work/1-1.txt")
[ "$total" -gt 0 ] || { echo "FAIL: no result with one process"; exit 1; }
for config in "2 1" "4 1" "2 2"; do
    set -- $config
    run "$1" "$2"
    check_counts "$1" "$2"
    # Positions whose move differs, or whose mate score differs.
    mismatches=$(join "$work/1-1.txt" "$work/$1-$2.txt" | awk '
        function mate(s) { return s != "-" && (s + 0 > 9000 || s + 0 < -9000) }
        $2 != $4 || ((mate($3) || mate($5)) && $3 != $5) { print "  position", $1, ":", $2, $3, "against", $4, $5 }')
    n=$(printf '%s' "$mismatches" | grep -c . || true)
    echo "-n $1 mt $2: $((total - n)) of $total as with one process"
    [ -n "$mismatches" ] && echo "$mismatches"
    ((100 * (total - n) >= 95 * total)) || { echo "FAIL -n $1 mt $2: below 95 %"; failed=1; }
done
exit $failed
