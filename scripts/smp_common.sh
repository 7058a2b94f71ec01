# Shared by the short-search scripts (smp_movetime.sh, smp_profile.sh):
# [MS [THREADS...]] from their command line into ms and counts (defaults:
# 200 ms, threads 4 and 8 up to the cores).
movetime_args() {
    ms=${1:-200}
    shift $(( $# > 0 ? 1 : 0 ))
    counts=("$@")
    if ((${#counts[@]} == 0)); then
        for n in 4 8; do ((n <= $(nproc))) && counts+=("$n"); done
    fi
}
