#!/bin/bash
# A cluster job across simulated machines: each "machine" is a network
# namespace of this computer with an address of its own on a private
# bridge (itself in a namespace of its own), and the processes talk over
# TCP through it, as they would across real machines. Prints the time to
# depth of the positions of bench/cluster_ttd.sh for one process, for the
# same job on one machine (shared memory), and across the namespaces, with
# the messages per second the processes sent.
#
# Usage (as root): bench/cluster_netns.sh [HOSTS [PROCESSES_PER_HOST [DEPTH [CLUSTER_DEPTH]]]]
#   default 2 hosts, 1 process each, depth 11, cluster_depth 6; THREADS=N
#   threads per process (default 1); DELAY_MS=D also runs the job with D ms
#   added to each direction of every link (needs tc's netem, which not
#   every kernel has).
# Needs a Release build in build/ (bash scripts/setup.sh), ip (iproute2)
# and mpiexec (MPICH's hydra). Only the namespaces' own addresses are used.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
engine=$top/build/morvane
hosts=${1:-2}
per_host=${2:-1}
depth=${3:-11}
cluster_depth=${4:-6}
threads=${THREADS:-1}
delay=${DELAY_MS:-0}
np=$((hosts * per_host))
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)"; exit 1; }
[ -x "$engine" ] || { echo "no $engine: build first"; exit 1; }

tag=mvn$$                       # names of this run's namespaces and links
net=10.250.$(($$ % 250)).       # the namespaces' own subnet
work=$(mktemp -d)
cleanup() {
    for ((h = 0; h < hosts; h++)); do ip netns del "$tag-h$h" 2>/dev/null || true; done
    ip netns del "$tag-sw" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The switch: a bridge in a namespace of its own; each host a namespace
# with one link to it, always called "mv0" inside, and its loopback.
ip netns add "$tag-sw"
ip -n "$tag-sw" link add br0 type bridge
ip -n "$tag-sw" link set br0 up
for ((h = 0; h < hosts; h++)); do
    ns=$tag-h$h
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip link add "$tag-p$h" netns "$tag-sw" type veth peer name mv0 netns "$ns"
    ip -n "$tag-sw" link set "$tag-p$h" master br0 up
    ip -n "$ns" addr add "$net$((h + 1))/24" dev mv0
    ip -n "$ns" link set mv0 up
done

# The launcher reaches a host as it would by ssh: the wrapper takes ssh's
# arguments and runs the command in the host's namespace.
cat > "$work/enter" <<EOF
#!/bin/bash
while [ "\${1#-}" != "\$1" ]; do shift; done
host=\$1
shift
exec ip netns exec "$tag-h\$((\${host##*.} - 1))" sh -c "\$*"
EOF
chmod +x "$work/enter"
for ((h = 0; h < hosts; h++)); do echo "$net$((h + 1)):$per_host"; done > "$work/hosts"

grep -oE '^    "[^"]+ [wb] [^"]*",' "$top/bench/bench.cpp" | head -24 |
    sed -E 's/^    "([^ ]+ [wb] [^ ]+ [^ ]+).*/\1/' > "$work/positions.epd"
n_positions=$(wc -l < "$work/positions.epd")
echo "positions $n_positions, sd $depth, cluster_depth $cluster_depth, $threads threads per process,"
echo "$hosts hosts of $per_host processes, $(nproc) cores"

# run NAME NP LAUNCH...: one "seconds nodes" line per position in
# $work/NAME; the messages the processes sent in $work/NAME.messages.
run() {
    local name=$1 n=$2 dir=$work/run-$1
    shift 2
    mkdir -p "$dir/log"
    cp "$work/positions.epd" "$dir/"
    printf 'ht 64\nmt %d\ncluster_depth %d\npvstyle 1\nlog on\n' "$threads" "$cluster_depth" > "$dir/morvane.ini"
    (cd "$dir" && printf 'sd %d\nrunsearch positions.epd\n' "$depth" |
        "$@" -n "$n" -wdir "$dir" "$engine" 2>&1) |
        awk '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ { print $2, $1 }' > "$work/$name"
    cat "$dir"/log/*.txt | awk '/^messages of process/ {
            split($0, halves, "; "); $0 = halves[1]
            for (t = 6; t <= NF; t += 2) sent += $(t + 1)
        } END { print sent + 0 }' > "$work/$name.messages"
    # MPICH decides which processes are on one machine (and may share one
    # table): the namespaces share this computer's memory.
    cat "$dir"/log/*.txt | grep -c "one table of" > "$work/$name.sharers" || true
}

report() {
    local name=$1 label=$2
    paste "$work/one" "$work/$name" | awk -v label="$label" -v messages="$(cat "$work/$name.messages")" \
        -v sharers="$(cat "$work/$name.sharers")" '
        { t0 = $1 < 0.01 ? 0.01 : $1; t = $3 < 0.01 ? 0.01 : $3
          s += log(t0 / t); T += $3; N += $4; n++ }
        END { printf "%-28s time %7.2f s, nodes %11d, speed-up %.2f, messages %d (%.0f per second), %d processes share a table\n",
                     label, T, N, exp(s / n), messages, messages / (T > 0 ? T : 1), sharers }'
}

in_host0=(ip netns exec "$tag-h0")
net_env=(-genv MPIR_CVAR_NOLOCAL 1 -genv UCX_TLS tcp,self -genv UCX_NET_DEVICES mv0
         -genv UCX_LOG_LEVEL error)
launch_net=("${in_host0[@]}" mpiexec -f "$work/hosts" -launcher ssh -launcher-exec "$work/enter"
            -iface mv0 "${net_env[@]}")

run one 1 mpiexec
report one "1 process"
run local "$np" mpiexec
report local "$np processes, one machine"
run net "$np" "${launch_net[@]}"
report net "$np processes, $hosts hosts"
if [ "$delay" != 0 ]; then
    ok=1
    for ((h = 0; h < hosts; h++)); do
        ip netns exec "$tag-h$h" tc qdisc add dev mv0 root netem delay "${delay}ms" 2>/dev/null || ok=0
    done
    if [ "$ok" = 1 ]; then
        run slow "$np" "${launch_net[@]}"
        report slow "$np processes, +${delay} ms links"
    else
        echo "no netem in this kernel: no run with delayed links"
    fi
fi
