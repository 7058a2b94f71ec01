#!/bin/bash
# A worker that stops answering in the middle of a search (SIGSTOP: as a
# process that is swapped out or behind a dead link): the host answers "?"
# with a move, makes its next move on its own clock, and "quit" ends the
# whole job, the stopped rank included. The host's log counts the job it
# gave up (or took back). The limits are generous: without the fix no move
# ever comes. Then a worker that keeps every job it gets and never answers:
# a search to a fixed depth ends all the same, long before its clock, as the
# host searches the held move itself and tells the worker to stop.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/lib/cluster_job.sh"
stopped=
trap '[ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null; job_kill; rm -rf "$work"' EXIT
mkdir -p "$work/log"
# A table of its own for each process: the worker takes jobs, as on
# another machine (beside the host's table it would search on its own).
printf 'ht 4\ncluster_depth 2\ncluster_shared_table 0\nlog on\n' > "$work/morvane.ini"
failed=0

job_start 2
job_wait_ranks 60 || exit 1
job_send new "st 30" go
job_wait_line '^[0-9]+ -?[0-9]+ ' 60 || exit 1
sleep 1  # the worker is in the middle of jobs
stopped=$(job_rank_pids | sed -n 2p)
kill -STOP "$stopped"
sleep 0.3
job_send "?"
job_wait_line '^move ' 10 || { echo "FAIL: no move after ? with a stopped worker"; failed=1; }
job_send "st 1" go
moves() { grep -c '^move ' "$work/out"; }
for ((i = 0; i < 200 && $(moves) < 2; i++)); do sleep 0.05; done
[ "$(moves)" -ge 2 ] || { echo "FAIL: no move on the clock with a stopped worker"; failed=1; }
job_send quit
if job_end_within 20; then
    echo "quit with a stopped worker: job ended after $job_ms ms (status $job_status)"
    job_no_rank_left || failed=1
else
    echo "FAIL: quit does not end the job"
    failed=1
fi
# A job is given up when the search stops while it is out, or taken back
# before that by the host's last thread at its split point.
counts=$(cat "$work"/log/*.txt | sed -n 's/^messages of process 0: .*given up \([0-9]*\), taken back \([0-9]*\);.*$/\1 \2/p')
echo "host gave up and took back: ${counts:-no} jobs"
[ $(( ${counts// /+} + 0 )) -ge 1 ] || { echo "FAIL: the host waited for a stopped worker"; failed=1; }

rm -rf "$work/log"; mkdir -p "$work/log"
out=$(cd "$work" && (printf 'new\nst 600\nsd 9\ngo\n'; for ((i = 0; i < 600; i++)); do
        sleep 0.05; grep -q '^move ' "$work/moves" 2>/dev/null && break; done; echo quit) |
    timeout 60 "$MPIEXEC" -n 1 "$MORVANE" : -n 1 "$CLUSTER_PEER" hoarder peer.txt 2>&1 | tee "$work/moves")
echo "$out" | grep '^move ' || { echo "FAIL: no move at depth 9 beside a worker that keeps its jobs"; failed=1; }
echo "hoarder: $(cat "$work/peer.txt" 2>/dev/null)"
grep -qE '^held [1-9][0-9]* quit [1-9]' "$work/peer.txt" 2>/dev/null ||
    { echo "FAIL: the held job was not taken back"; failed=1; }
exit $failed
