#!/bin/bash
# What the threads are worth in games: Morvane at "mt 4" plays Morvane at
# "mt 1" under Debian's xboard, headless, at 10 s + 0.1 s from varied
# openings, and the script prints the score with an Elo estimate and its
# 95% error (from the variance of the per-game scores).
#
# Runnable by hand as root from anywhere (not part of the test command).
# A game takes 20 to 60 s: the default 100 games take about an hour with one
# match at a time; the machine should have nothing else to do.
#
#   bash scripts/play_threads.sh                        # 100 games
#   CPUS=0-7 PARALLEL=2 bash scripts/play_threads.sh    # two matches at once, 4 cores each
#   GAMES=4 CPUS=0-7 bash scripts/play_threads.sh       # quick run
#   PROCESSES=2 THREADS=1 bash scripts/play_threads.sh  # mpiexec -n 2 against one process
#   PROCESSES=2 BASE_PROCESSES=2 THREADS=1 BASE_MORVANE=old bash scripts/play_threads.sh
#                                                       # two cluster builds against each other
#   bash scripts/play_threads.sh --score DIR            # score an earlier run again
#
# Settings (environment):
#   GAMES     total number of games, rounded up to even (default 100): matches
#             of two games from one opening, with the colours swapped
#   THREADS   search threads of the side under test (default 4)
#   BASELINE  search threads of the other side (default 1)
#   PROCESSES processes of the side under test (default 1): with 2 or more it
#             is a cluster job started by mpiexec, THREADS threads each
#             (PROCESSES=2 THREADS=1 BASELINE=1: two processes against one)
#   BASE_PROCESSES  the same for the other side (default 1)
#   TC        base seconds + increment seconds (default 10+0.1), or base seconds
#   OPENINGS  file of FEN lines, '#' lines skipped (default scripts/openings.fen,
#             fifty positions); match N starts from position N, round and round
#   PARALLEL  matches played at the same time (default 1)
#   CPUS      the cores to pin to, as taskset -c takes them (default: none); with
#             PARALLEL matches each match gets a slice of its own, which should
#             hold max(THREADS, BASELINE) cores (nobody ponders, so only one
#             side thinks at a time)
#   EGBB      1 (default when run/egbb holds the library): both sides load the
#             bitbases of run/egbb; 0: neither does
#   PAUSE     pause between the two games of a match in ms (default 3000)
#   IDLE      seconds without a line in the protocol log after which a match
#             counts as hung and is stopped (default 60)
#   MORVANE   engine binary (default: build it in build/, Release)
#   BASE_MORVANE  the other side's binary (default MORVANE): two builds
#             against each other, e.g. THREADS=4 BASELINE=4 with main's
#             binary here
#   OUT       folder for the results (default: a new folder in /tmp)
#
# Each match gets OUT/NN/ with test/ and base/ (the two sides' run folders:
# the binary, morvane.ini with its "mt" line, log/, egbb/), opening.fen,
# games.pgn, debug.txt (xboard's log of both engines' protocol), xboard.out,
# cmd.txt (the xboard command line) and seconds (the match's wall time).
# The two sides are named "Morvane mt THREADS" and "Morvane mt BASELINE" in
# the PGN (the second with " (2)" when the counts are equal); the score is
# read from the PGN. Games lost on time, games without a result and errors
# in the protocol log are counted apart; the exit status is 1 when there is
# any, or when no game was played.
set -uo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/play_common.sh"
XBOARD=/usr/games/xboard

# ---------------------------------------------------------------- scoring

# Prints one line per game of the run in OUT:
#   <match> <white> | <black> | <result> | <reason>
list_games() {
    local out=$1 pgn
    for pgn in "$out"/[0-9]*/games.pgn; do
        [ -f "$pgn" ] || continue
        local match=${pgn%/games.pgn}; match=${match##*/}
        awk -v match_name="$match" '
            function flush(   text, reason) {
                if (!started) return
                text = moves; gsub(/[\r\n]/, " ", text)
                reason = ""
                if (match(text, /\{[^}]*\}[ \t]*(1-0|0-1|1\/2-1\/2|\*)[ \t]*$/)) {
                    reason = substr(text, RSTART + 1, RLENGTH)
                    sub(/\}.*/, "", reason)
                }
                printf "%s %s | %s | %s | %s\n", match_name, white, black, result, reason
                started = 0; moves = ""
            }
            /^\[Event / { flush(); started = 1; white = black = result = "?"; next }
            /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white); next }
            /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black); next }
            /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result); next }
            /^\[/ { next }
            { moves = moves " " $0 }
            END { flush() }' "$pgn"
    done
}

# Prints the score of the side named NAME over the games of OUT, the Elo
# estimate and its 95% interval, and the games that ended by a fault.
# Returns 1 when any game ended by a fault, had no result, or none was played.
score_run() {
    local out=$1 name=$2 other=$3
    list_games "$out" >"$out/games.txt"
    # Protocol errors of either engine: lines an engine sent that begin
    # with "Error" or "Illegal move".
    local errors
    errors=$(cat "$out"/[0-9]*/debug.txt 2>/dev/null | grep -c -E '<(first|second) ?: *(Error|Illegal move)')
    local hung
    hung=$(grep -l -x hang "$out"/[0-9]*/rc 2>/dev/null | wc -l)
    awk -F' [|] ' -v name="$name" -v other="$other" -v errors="$errors" -v hung="$hung" '
        function elo(s) { return -400 * log(1 / s - 1) / log(10) }
        function show(s) {
            if (s <= 0) return "-inf"
            if (s >= 1) return "+inf"
            return sprintf("%+.0f", elo(s))
        }
        {
            split($1, head, " "); white = substr($1, length(head[1]) + 2)
            black = $2; result = $3; reason = $4
            if (white != name && black != name) { printf "  game of %s: %s - %s: not this run\n", head[1], white, black; bad++; next }
            if (result !~ /^(1-0|0-1|1\/2-1\/2)$/) { printf "  match %s: a game without a result (%s)\n", head[1], result; bad++; next }
            x = (result == "1/2-1/2") ? 0.5 : ((result == "1-0") == (white == name)) ? 1 : 0
            n++; sum += x; sq += x * x
            if (x == 1) w++; else if (x == 0) l++; else d++
            if (white == name) as_white += x
            if (reason ~ /on time|[Ff]lag|forfeit/) {
                printf "  match %s: lost on time by %s: %s {%s}\n", head[1], (x == 1 ? other : x == 0 ? name : "?"), result, reason
                bad++
            } else if (reason ~ /[Ii]llegal|crash|exit|disconnect|[Ff]alse/) {
                printf "  match %s: %s {%s}\n", head[1], result, reason
                bad++
            }
        }
        END {
            if (n == 0) { print "no game with a result"; exit 1 }
            s = sum / n
            var = n > 1 ? (sq - n * s * s) / (n - 1) : 0
            if (var < 0) var = 0
            se = sqrt(var / n)
            lo = s - 1.96 * se; hi = s + 1.96 * se
            printf "\n%s against %s: %d games, +%d -%d =%d, score %.1f / %d (%.1f%%)\n",
                   name, other, n, w, l, d, sum, n, 100 * s
            printf "  as white %.1f, as black %.1f; draws %.0f%%\n", as_white, sum - as_white, 100 * d / n
            if (s > 0 && s < 1 && lo > 0 && hi < 1)
                printf "Elo %+.0f +- %.0f (95%%: %s to %s; per-game score sd %.3f)\n",
                       elo(s), (elo(hi) - elo(lo)) / 2, show(lo), show(hi), sqrt(var)
            else if (s > 0 && s < 1)
                printf "Elo %+.0f (95%%: %s to %s; per-game score sd %.3f)\n", elo(s), show(lo), show(hi), sqrt(var)
            else
                printf "Elo %s (every game won or lost; no error estimate)\n", show(s)
            if (errors > 0) { printf "protocol errors in the logs: %d\n", errors; bad++ }
            if (hung > 0) { printf "matches stopped as hung: %d\n", hung; bad++ }
            exit (bad > 0)
        }' "$out/games.txt"
}

# The run is one function, so that bash has read all of it before it
# starts: the file can then be edited while a run goes on.
main() {
GAMES=${GAMES:-100}
THREADS=${THREADS:-4}
BASELINE=${BASELINE:-1}
PROCESSES=${PROCESSES:-1}
BASE_PROCESSES=${BASE_PROCESSES:-1}
TC=${TC:-10+0.1}
OPENINGS=${OPENINGS:-$top/scripts/openings.fen}
PARALLEL=${PARALLEL:-1}
CPUS=${CPUS:-}
PAUSE=${PAUSE:-3000}
IDLE=${IDLE:-60}
if [ "${1:-}" = "--score" ]; then
    [ -d "${2:-}" ] || { echo "usage: $0 --score RUN_FOLDER" >&2; exit 2; }
    # The thread counts the run was played with.
    # shellcheck disable=SC1091
    [ -f "$2/run.info" ] && source "$2/run.info"
fi
name_test="Morvane mt $THREADS"
((PROCESSES > 1)) && name_test="Morvane ${PROCESSES}x mt $THREADS"
name_base="Morvane mt $BASELINE"
((BASE_PROCESSES > 1)) && name_base="Morvane ${BASE_PROCESSES}x mt $BASELINE"
[ "$name_test" = "$name_base" ] && name_base+=" (2)"
if [ "${1:-}" = "--score" ]; then
    score_run "$(cd "$2" && pwd)" "$name_test" "$name_base"
    exit
fi

[[ $THREADS =~ ^[1-8]$ && $BASELINE =~ ^[1-8]$ ]] || { echo "THREADS and BASELINE must be 1 to 8" >&2; exit 2; }
[[ $PROCESSES =~ ^[1-8]$ && $BASE_PROCESSES =~ ^[1-8]$ ]] || { echo "PROCESSES and BASE_PROCESSES must be 1 to 8" >&2; exit 2; }
[[ $TC =~ ^([0-9]+)(\+([0-9]+(\.[0-9]+)?))?$ ]] || { echo "TC must be SECONDS+INCREMENT, as 10+0.1, or SECONDS" >&2; exit 2; }
base_s=${BASH_REMATCH[1]}
inc_s=${BASH_REMATCH[3]:-0}
[[ $PARALLEL =~ ^[1-9][0-9]*$ ]] || { echo "PARALLEL must be a positive number" >&2; exit 2; }
mapfile -t openings < <(grep -v -e '^#' -e '^[[:space:]]*$' "$OPENINGS")
((${#openings[@]} > 0)) || { echo "no position in $OPENINGS" >&2; exit 2; }

# ------------------------------------------------------------ installation

packages=(xboard xvfb xauth)
((PROCESSES > 1 || BASE_PROCESSES > 1)) && packages+=(mpich)
[ -n "${MORVANE:-}" ] || [ -x "$top/build/morvane" ] || packages+=(cmake g++ make libgtest-dev mpich libmpich-dev)
install_missing "${packages[@]}"

# ------------------------------------------------------------ the engine

engine_binary "$top"
BASE_MORVANE=$(readlink -f "${BASE_MORVANE:-$MORVANE}")
[ -x "$BASE_MORVANE" ] || { echo "no engine binary at $BASE_MORVANE" >&2; exit 2; }
egbb_dir="$top/run/egbb"
EGBB=${EGBB:-$([ -f "$egbb_dir/egbbso64.so" ] && echo 1 || echo 0)}

OUT=${OUT:-$(mktemp -d /tmp/morvane-threads.XXXXXX)}
mkdir -p "$OUT/home"
OUT=$(cd "$OUT" && pwd)
printf 'THREADS=%q\nBASELINE=%q\nPROCESSES=%q\nBASE_PROCESSES=%q\n' "$THREADS" "$BASELINE" "$PROCESSES" \
    "$BASE_PROCESSES" >"$OUT/run.info"

# The cores of each match: CPUS cut into PARALLEL slices.
. "$top/scripts/smp_common.sh"
if ! expand_cpu_list "$CPUS"; then
    echo "CPUS must be a list as taskset -c takes it, as 0-7 or 0,2,4-6" >&2; exit 2
fi
slice=$(( ${#cpu_list[@]} / PARALLEL ))
need=$(( THREADS * PROCESSES > BASELINE * BASE_PROCESSES ? THREADS * PROCESSES : BASELINE * BASE_PROCESSES ))
if [ -n "$CPUS" ] && ((slice < need)); then
    echo "note: $PARALLEL matches on ${#cpu_list[@]} cores: every match gets all of them (a slice would hold $slice, below $need)"
    slice=0
fi
slot_cpus() {  # slot -> the taskset list of its cores (empty: no pinning)
    [ -n "$CPUS" ] || return 0
    if ((slice == 0)); then echo "$CPUS"; return; fi
    local k list=()
    for ((k = $1 * slice; k < ($1 + 1) * slice; k++)); do list+=("${cpu_list[k]}"); done
    (IFS=,; echo "${list[*]}")
}

# A side's run folder: the binary, the start-up file with its thread count.
make_side() {
    local dir=$1 threads=$2 binary=${3:-$MORVANE}
    mkdir -p "$dir/log"
    cp "$binary" "$dir/morvane"
    cp "$top/scripts/morvane.ini" "$dir/morvane.ini"
    printf '#\n# Threads of this side:\nmt %d\n' "$threads" >>"$dir/morvane.ini"
    if [ "$EGBB" = 1 ]; then ln -s "$egbb_dir" "$dir/egbb"; fi
}

# A side: a cluster job of PROCESSES (BASE_PROCESSES) ranks under mpiexec
# (which passes the GUI's stream to rank 0), or the engine alone.
test_command=./morvane
((PROCESSES > 1)) && test_command="mpiexec -n $PROCESSES ./morvane"
base_command=./morvane
((BASE_PROCESSES > 1)) && base_command="mpiexec -n $BASE_PROCESSES ./morvane"

# Plays one match of two games in its folder; writes rc ("hang" when
# stopped) and seconds.
play_match() {
    local dir=$1 opening=$2 cpus=$3
    mkdir -p "$dir"
    make_side "$dir/test" "$THREADS"
    make_side "$dir/base" "$BASELINE" "$BASE_MORVANE"
    echo "$opening" >"$dir/opening.fen"
    local tc_arg
    tc_arg=$(printf '%d:%02d' $((base_s / 60)) $((base_s % 60)))
    local cmd=(xvfb-run -a -e "$dir/xvfb.err" "$XBOARD"
        -settingsFile "$dir/xboardrc" -saveSettingsOnExit false
        -noGUI -popupExitMessage false -soundProgram true
        -matchMode true -matchGames 2 -matchPause "$PAUSE"
        -fcp "$test_command" -fd "$dir/test" -fn "$name_test"
        -scp "$base_command" -sd "$dir/base" -sn "$name_base"
        -tc "$tc_arg" -inc "$inc_s" -ponderNextMove false -autoCallFlag true
        -loadPositionFile "$dir/opening.fen" -loadPositionIndex 1
        -saveGameFile "$dir/games.pgn" -pgnExtendedInfo true
        -debugMode true -nameOfDebugFile "$dir/debug.txt" -engineDebugOutput 1)
    [ -n "$cpus" ] && cmd=(taskset -c "$cpus" "${cmd[@]}")
    printf '%q ' "${cmd[@]}" >"$dir/cmd.txt"; echo >>"$dir/cmd.txt"
    # xboard and everything it starts run in a process group of their
    # own, so that a hung match can be stopped as a whole.
    local start=$SECONDS
    HOME="$OUT/home" setsid "${cmd[@]}" >"$dir/xboard.out" 2>&1 </dev/null &
    local pid=$! cap
    cap=$(awk -v b="$base_s" -v i="$inc_s" 'BEGIN { print int(2 * (2 * b + 300 * i + 60)) + 60 }')
    watch_match "$pid" "$dir" "$cap" 2
    echo $((SECONDS - start)) >"$dir/seconds"
}

# One slot plays matches slot, slot + PARALLEL, ... on its own cores.
play_slot() {
    local slot=$1 m cpus
    cpus=$(slot_cpus "$slot")
    for ((m = slot; m < n_matches; m += PARALLEL)); do
        local dir
        dir=$(printf '%s/%02d' "$OUT" $((m + 1)))
        play_match "$dir" "${openings[m % ${#openings[@]}]}" "$cpus"
        local points
        points=$(list_games "$OUT" | awk -v d="${dir##*/}" -v name="$name_test" -F' [|] ' '
            { split($1, h, " "); if (h[1] != d) next; white = substr($1, length(h[1]) + 2)
              if ($3 == "1/2-1/2") p += 0.5; else if (($3 == "1-0") == (white == name)) p += ($3 ~ /^(1-0|0-1)$/) }
            END { printf "%.1f", p }')
        echo "  match $((m + 1)) (opening $((m % ${#openings[@]} + 1))${cpus:+, cores $cpus}): $name_test scores $points of 2, $(cat "$dir/seconds") s$([ "$(cat "$dir/rc")" = 0 ] || echo ", xboard: $(cat "$dir/rc")")"
    done
}

n_matches=$(( (GAMES + 1) / 2 ))
((n_matches < 1)) && n_matches=1
((PARALLEL > n_matches)) && PARALLEL=$n_matches
echo "Engine $MORVANE; results in $OUT"
[ "$BASE_MORVANE" != "$MORVANE" ] && echo "The other side's engine: $BASE_MORVANE"
echo "$name_test against $name_base: $((2 * n_matches)) games at ${base_s} s + ${inc_s} s, $PARALLEL match(es) at a time${CPUS:+ on cores $CPUS}, bitbases $([ "$EGBB" = 1 ] && echo on || echo off)"
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
run_start=$SECONDS
for ((k = 0; k < PARALLEL; k++)); do
    play_slot "$k" &
    sleep 2   # lets xvfb-run -a of the last match take its display first
done
wait
elapsed=$((SECONDS - run_start))
echo "games played in $elapsed s, $(cat "$OUT"/[0-9]*/seconds | awk -v n=$((2 * n_matches)) '{ t += $1 } END { printf "%.0f", t / n }') s a game; load $(cut -d' ' -f1-3 /proc/loadavg)"
score_run "$OUT" "$name_test" "$name_base"
}

main "$@"
exit
