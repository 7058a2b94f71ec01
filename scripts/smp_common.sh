# A core list as taskset -c takes it ("1-3,6") into the array cpu_list
# (1 2 3 6); false, with cpu_list partly filled, on anything else.
expand_cpu_list() {
    cpu_list=()
    local part c
    for part in ${1//,/ }; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            for ((c = BASH_REMATCH[1]; c <= BASH_REMATCH[2]; c++)); do cpu_list+=("$c"); done
        elif [[ $part =~ ^[0-9]+$ ]]; then
            cpu_list+=("$part")
        else
            return 1
        fi
    done
}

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
