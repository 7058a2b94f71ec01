# Helpers of the cluster scripts: an MPI job of the engine driven through a
# pipe, its output in a file, and the ranks' process ids from their start
# lines (the host's on the output, the workers' in their logs, $work/log).
# Source it; set $work (a scratch folder holding morvane.ini) first.

# job_start N [ARGS...]: starts "mpiexec -n N $MORVANE ARGS" in $work.
job_start() {
    local n=$1
    shift
    rm -f "$work/in" "$work/out" "$work"/log/log*.txt
    mkdir -p "$work/log"
    mkfifo "$work/in"
    (cd "$work" && exec "$MPIEXEC" -n "$n" "$MORVANE" "$@" < in > out 2>&1) &
    job_pid=$!
    exec 3> "$work/in"
    job_ranks=$n
}

job_send() { printf '%s\n' "$@" >&3; }

# job_wait_line PATTERN SECONDS: waits for an output line matching the
# extended regular expression; fails after the time.
job_wait_line() {
    local pattern=$1 limit=$2 start=$SECONDS
    until grep -Eq -- "$pattern" "$work/out" 2>/dev/null; do
        if ((SECONDS - start > limit)); then
            echo "no line /$pattern/ within ${limit}s; output:"
            cat "$work/out"
            return 1
        fi
        sleep 0.05
    done
}

# Process ids of the ranks in the order of their ranks, from "Process [r/n]
# on HOST : pid P" (the ranks start together: their lines come in any order).
job_rank_pids() {
    cat "$work/out" "$work"/log/log*.txt 2>/dev/null |
        sed -n 's/^Process \[\([0-9]*\)\/[0-9]*\] on .* : pid \([0-9]*\)$/\1 \2/p' |
        sort -n -u -k1,1 | cut -d' ' -f2
}

# job_wait_ranks SECONDS: waits until every rank has reported its pid.
job_wait_ranks() {
    local start=$SECONDS
    until [ "$(job_rank_pids | wc -l)" -ge "$job_ranks" ]; do
        if ((SECONDS - start > $1)); then
            echo "not all $job_ranks ranks started within ${1}s; output:"
            cat "$work/out"
            return 1
        fi
        sleep 0.05
    done
}

# job_end_within SECONDS: waits for mpiexec to end; prints the time taken in
# milliseconds and fails (killing what is left) when it takes longer.
job_end_within() {
    local limit_ms=$(($1 * 1000)) t0
    t0=$(date +%s%3N)
    while kill -0 "$job_pid" 2>/dev/null; do
        if (($(date +%s%3N) - t0 > limit_ms)); then
            echo "job still running after $1 s"
            job_kill
            return 1
        fi
        sleep 0.02
    done
    wait "$job_pid"
    job_status=$?
    job_ms=$(($(date +%s%3N) - t0))
    exec 3>&-
}

# No rank of the job may be left running.
job_no_rank_left() {
    local pid left=0
    for pid in $(job_rank_pids); do
        if kill -0 "$pid" 2>/dev/null; then
            echo "rank with pid $pid still running"
            left=1
        fi
    done
    return $left
}

job_kill() {
    local pid
    for pid in $(job_rank_pids); do kill -9 "$pid" 2>/dev/null; done
    kill -9 "$job_pid" 2>/dev/null
    wait "$job_pid" 2>/dev/null
    exec 3>&- 2>/dev/null
    true
}
