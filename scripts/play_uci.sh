#!/bin/bash
# Morvane in UCI mode against Debian engines, and the same games in xboard
# mode beside them: two runs of play_xboard.sh with one schedule, one with
# PROTOCOL=uci (Morvane behind xboard's polyglot adapter, xboard -fUCI) and
# one with PROTOCOL=xboard, then both checks and the scores side by side.
#
# Runnable by hand as root from anywhere (not part of the test command; the
# default of 2 x 32 games takes about an hour with two matches of each mode
# at a time).
#
#   bash scripts/play_uci.sh                 # 32 games in each mode, half pondered
#   GAMES=4 bash scripts/play_uci.sh         # quick run
#
# Settings (environment), passed on to play_xboard.sh, whose header has the
# rest: GAMES per mode (default 32), OPPONENTS (default "sjeng phalanx
# gnuchess"), TCS (default "40/30 1+1": blitz), PONDER (default both),
# PARALLEL matches at a time in each mode (default 2), MORVANE, OUT (default
# a new folder in /tmp; the runs go to OUT/uci and OUT/xboard).
# SEQUENTIAL=1 plays the two modes one after the other instead of together.
# The exit status is 1 when either run found a problem of Morvane's.
set -uo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/play_common.sh"
export GAMES=${GAMES:-32}
export OPPONENTS=${OPPONENTS:-"sjeng phalanx gnuchess"}
export TCS=${TCS:-"40/30 1+1"}
export PONDER=${PONDER:-both}
export PARALLEL=${PARALLEL:-2}
SEQUENTIAL=${SEQUENTIAL:-0}

# Everything both runs need, installed once here so that they do not run
# apt-get at the same time.
packages=(xboard xvfb xauth polyglot)
for opp in $OPPONENTS; do
    case $opp in
        sjeng|phalanx|hoichess|gnuchess|glaurung|toga2) packages+=("$opp") ;;
        *) echo "unknown opponent: $opp" >&2; exit 2 ;;
    esac
done
[ -n "${MORVANE:-}" ] || packages+=(cmake g++ make libgtest-dev mpich libmpich-dev)
install_missing "${packages[@]}"

engine_binary "$top"
export MORVANE

OUT=${OUT:-$(mktemp -d /tmp/morvane-uci.XXXXXX)}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
echo "Engine $MORVANE; $GAMES games in each mode; results in $OUT"

play() {  # protocol
    PROTOCOL=$1 OUT="$OUT/$1" bash "$top/scripts/play_xboard.sh" >"$OUT/$1.txt" 2>&1
    echo $? >"$OUT/$1.rc"
}
if [ "$SEQUENTIAL" = 1 ]; then
    play uci
    play xboard
else
    play uci &
    sleep 5   # the two runs' first xvfb-run -a take different displays
    play xboard &
    wait
fi

for mode in uci xboard; do
    echo
    echo "==================== $mode mode ($OUT/$mode.txt)"
    sed -n '/^Match scores/,$p' "$OUT/$mode.txt"
done

# The same matches side by side: results.txt lines read
# "NN-opp-tc-pPONDER game G (Morvane w|b): RESULT {reason}".
echo
echo "Morvane's wins-losses-draws in the same matches (score in per cent):"
awk '
    FNR == 1 { mode = (FILENAME ~ /\/uci\//) ? "uci" : "xboard" }
    {
        key = $1; sub(/^[0-9]+-/, "", key)
        colour = substr($5, 1, 1); result = $6
        won = (result == "1-0" && colour == "w") || (result == "0-1" && colour == "b")
        lost = (result == "1-0" && colour == "b") || (result == "0-1" && colour == "w")
        if (!(key in keys)) { keys[key] = 1; order[++n] = key }
        w[mode, key] += won; l[mode, key] += lost; d[mode, key] += (result == "1/2-1/2")
        W[mode] += won; L[mode] += lost; D[mode] += (result == "1/2-1/2")
    }
    function cell(m, k,   n) {
        n = w[m, k] + l[m, k] + d[m, k]
        return n ? sprintf("%d-%d-%d (%3.0f%%)", w[m, k], l[m, k], d[m, k], 100 * (w[m, k] + d[m, k] / 2) / n) : "-"
    }
    function total(m,   n) {
        n = W[m] + L[m] + D[m]
        return n ? sprintf("%d-%d-%d (%3.0f%%)", W[m], L[m], D[m], 100 * (W[m] + D[m] / 2) / n) : "-"
    }
    END {
        printf "  %-26s %-18s %-18s\n", "match", "uci", "xboard"
        for (i = 1; i <= n; i++) printf "  %-26s %-18s %-18s\n", order[i], cell("uci", order[i]), cell("xboard", order[i])
        printf "  %-26s %-18s %-18s\n", "total", total("uci"), total("xboard")
    }' "$OUT/uci/results.txt" "$OUT/xboard/results.txt" 2>/dev/null

status=0
for mode in uci xboard; do
    [ "$(cat "$OUT/$mode.rc" 2>/dev/null)" = 0 ] || { echo "$mode mode: problems found (see $OUT/$mode.txt)"; status=1; }
done
exit $status
