#!/bin/bash
# A job of two processes ends within 5 s of "quit" at top level, during a
# search and during pondering, and of the end of its input, with status 0
# and no rank left; a rank killed with SIGKILL ends the whole job (mpiexec's
# launcher does that) within 10 s.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/lib/cluster_job.sh"
trap 'job_kill; rm -rf "$work"' EXIT
printf 'ht 4\ncluster_depth 2\n' > "$work/morvane.ini"
failed=0

check_ending() {
    local name=$1
    if ! job_end_within 5; then
        echo "FAIL $name: no end"
        failed=1
        return
    fi
    if [ "$job_status" != 0 ]; then
        echo "FAIL $name: status $job_status"
        cat "$work/out"
        failed=1
    fi
    job_no_rank_left || failed=1
    echo "$name: ended after $job_ms ms"
}

# Each case: the input up to the point of the ending, the line that shows
# the point is reached, and the ending (quit or eof).
run_case() {
    local name=$1 reached=$2 ending=$3
    shift 3
    job_start 2
    job_wait_ranks 60 || { failed=1; job_kill; return; }
    job_send "$@"
    job_wait_line "$reached" 60 || { failed=1; job_kill; return; }
    sleep 0.3
    if [ "$ending" = quit ]; then job_send quit; else exec 3>&-; fi
    check_ending "$name"
}

run_case "quit at top level" 'Hello X' quit "name X"
run_case "quit during a search" '^[0-9]+ -?[0-9]+ ' quit new "st 30" go
run_case "quit during pondering" '^pondering after move' quit new hard "st 0.3" go
run_case "end of input" 'Hello X' eof "name X"
run_case "end of input during a search" '^[0-9]+ -?[0-9]+ ' eof new "st 2" go

# A worker killed: mpiexec takes the whole job down.
job_start 2
job_wait_ranks 60 || failed=1
job_send new "st 30" go
job_wait_line '^[0-9]+ -?[0-9]+ ' 60 || failed=1
worker=$(job_rank_pids | sed -n 2p)
kill -9 "$worker"
if job_end_within 10; then
    echo "worker killed: job ended after $job_ms ms (status $job_status)"
    job_no_rank_left || failed=1
else
    echo "FAIL worker killed: the job goes on"
    failed=1
fi
exit $failed
