#!/bin/bash
# The cluster records between two processes: each comes back byte for byte
# (the unset `reserved` aside) through its datatype. Then the engine beside a
# peer that sends stray tags, payloads of the wrong size and records that
# name no split point while the engine searches: every one is taken off the
# queue and dropped, PING is answered, and the job ends cleanly. Two peers
# and the engine sending to each other at once with rendezvous forced (no
# send may wait for its receiver); and a worker whose request for work was
# answered with a SPLIT it refused asks again; and a worker that asks for
# its next job during one keeps that job until the first ends, or drops it
# at its QUIT.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

out=$(cd "$work" && timeout 60 "$MPIEXEC" -n 2 "$CLUSTER_PEER" echo 2>&1)
echo "$out"
echo "$out" | grep -qx "echo ok" || { echo "FAIL: records changed on the way"; failed=1; }
echo "$out" | grep -q "MergeRecord  datatype size 316" || failed=1

mkdir -p "$work/log"
# No split goes to the peer (it would never answer one): its request for
# work is declined at the end of the search.
printf 'ht 4\nlog on\ncluster_depth 64\n' > "$work/morvane.ini"
out=$(cd "$work" && (printf 'new\nst 1\ngo\n'; sleep 3; echo quit) |
    timeout 60 "$MPIEXEC" -n 1 "$MORVANE" : -n 1 "$CLUSTER_PEER" intruder peer.txt 2>&1)
status=$?
echo "$out"
[ "$status" = 0 ] || { echo "FAIL: status $status"; failed=1; }
echo "$out" | grep -q '^move ' || { echo "FAIL: no move"; failed=1; }
# The peer reports in a file of its own: on the launcher's output, which
# both processes share, its line could land inside one of the engine's.
grep -qx pong "$work/peer.txt" 2>/dev/null || { echo "FAIL: no PONG"; failed=1; }
echo "$out" | grep -qi 'warn\|leak' && { echo "FAIL: MPI warned"; failed=1; }
counts=$(cat "$work"/log/*.txt | grep '^messages of process 0')
echo "$counts"
# The engine received all eleven, refused the job with a MERGE of move 0,
# answered PING and declined the request for work at the end of its search.
echo "$counts" | grep -q 'received QUIT 1 INIT 0 RELAX 1 HELP 1 CANCEL 0 SPLIT 2 MERGE 3 PING 1 PONG 1 ABORT 0' || failed=1
echo "$counts" | grep -q 'sent QUIT 0 INIT 1 RELAX 1 HELP 0 CANCEL 1 SPLIT 0 MERGE 1 PING 0 PONG 1 ABORT 1' || failed=1
# Every message goes by rendezvous: a send completes only once its receiver
# takes it. The peer sends PINGs, blocking, while the engine answers them.
rendezvous=(-genv MPIR_CVAR_NOLOCAL 1 -genv UCX_RNDV_THRESH 0)
rm -f "$work/peer.txt"
out=$(cd "$work" && (printf 'new\nst 1\ngo\n'; sleep 2; echo quit) |
    timeout 30 "$MPIEXEC" "${rendezvous[@]}" -n 1 "$MORVANE" : -n 1 "$CLUSTER_PEER" crossfire peer.txt 2>&1)
status=$?
[ "$status" = 0 ] || { echo "$out" | tail; echo "FAIL: crossfire status $status"; failed=1; }
echo "$out" | grep -q '^move ' || { echo "FAIL: no move beside the crossfire"; failed=1; }
grep -qx 'pongs 20' "$work/peer.txt" 2>/dev/null || { echo "FAIL: PONGs $(cat "$work/peer.txt" 2>/dev/null)"; failed=1; }

rm -f "$work/peer.txt"
out=$(cd "$work" && timeout 30 "$MPIEXEC" -n 1 "$CLUSTER_PEER" refuser peer.txt : -n 1 "$MORVANE" < /dev/null 2>&1)
status=$?
[ "$status" = 0 ] || { echo "$out" | tail; echo "FAIL: refuser status $status"; failed=1; }
grep -qx 'asked again' "$work/peer.txt" 2>/dev/null || { echo "FAIL: a refused SPLIT left the request for work open"; failed=1; }

rm -f "$work/peer.txt"
out=$(cd "$work" && timeout 60 "$MPIEXEC" -n 1 "$CLUSTER_PEER" queuer peer.txt : -n 1 "$MORVANE" < /dev/null 2>&1)
status=$?
[ "$status" = 0 ] || { echo "$out" | tail; echo "FAIL: queuer status $status"; failed=1; }
echo "jobs kept during a job, results in order: $(cat "$work/peer.txt" 2>/dev/null)"
# The kept job stopped before it started, the long one stopped, then the kept one searched.
grep -qx '2:0 1:0 3:move' "$work/peer.txt" 2>/dev/null || { echo "FAIL: kept jobs"; failed=1; }
exit $failed
