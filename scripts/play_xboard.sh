#!/bin/bash
# Real games under Debian's xboard, headless: Morvane against Debian engines
# at three kinds of fast time control, some games with pondering, then a
# check of every game's protocol log and PGN record.
#
# Runnable by hand as root from anywhere (it is not part of the test
# command: the default run of 36 games takes about 25 minutes with four
# matches at a time, 90 minutes with one).
#
#   bash scripts/play_xboard.sh                   # full run, 36 games
#   GAMES=6 bash scripts/play_xboard.sh           # quick run
#   OPPONENTS="sjeng toga2" TCS="st1" GAMES=4 bash scripts/play_xboard.sh
#   bash scripts/play_xboard.sh --check DIR       # check an earlier run again
#
# Settings (environment):
#   GAMES      total number of games, rounded up to even (default 36); every
#              match is of two games, so that both engines play both colours
#   OPPONENTS  from: sjeng phalanx hoichess (xboard protocol), gnuchess
#              glaurung toga2 (UCI, through polyglot); default
#              "sjeng phalanx gnuchess"
#   TCS        from: 40/30 (40 moves in 30 s), 1+1 (1 minute plus 1 s a
#              move), st1 (1 s a move); default all three
#   PONDER     "both" (default: every opponent and time control is played
#              without and with pondering), "on" or "off"
#   FLAG       1 (default): xboard calls the flag, so a clock that runs out
#              loses the game; 0: the games go on and the check counts
#              every move that took longer than the clock allowed instead
#   PARALLEL   matches played at the same time (default: a quarter of the
#              cores, 1 to 4; a match with pondering keeps two cores busy, and
#              an engine starved of its core loses on time)
#   PAUSE      pause between games in ms (default 3000; the engine announces
#              no ping, so xboard waits this long before the next game)
#   IDLE       seconds without a line in the protocol log after which a
#              match counts as hung and is stopped (default 150)
#   PROTOCOL   xboard (default) or uci: Morvane speaks UCI to xboard's
#              polyglot adapter (xboard -fUCI), which logs the UCI dialogue
#              to polyglot.log in the match folder
#   MORVANE    engine binary to play (default: build it in build/, Release)
#   PROCESSES  processes of the engine's job (default 1); above 1 xboard
#              starts "mpiexec -n PROCESSES ./morvane"
#   THREADS    search threads of the engine (default 1): "mt THREADS" in its
#              morvane.ini; the default PARALLEL counts one core a thread
#   OUT        folder for the results (default: a new folder in /tmp)
#
# Each match gets OUT/NN-OPPONENT-TC-pPONDER/ with run/ (the engine's run
# folder: the binary and the default morvane.ini), opp/ (the opponent's
# folder, with its polyglot ini for UCI engines), games.pgn, debug.txt
# (xboard's log of the whole protocol of both engines), xboard.out and
# cmd.txt (the xboard command line). Problems found are listed with their
# file and line; the exit status is 1 when any was found. The opponents'
# own faults (sjeng and phalanx overrun "st 1" now and then; phalanx may go
# on pondering after a lost game and answer no "ping", which stops its
# match as hung) go to opponent-problems.txt and are not counted.
#
# What works headless with Debian's xboard 4.9.1 on this machine (checked
# by hand): xboard needs an X display even with -noGUI, so it runs under
# xvfb-run; the debug file is named with -nameOfDebugFile (the name
# -debugFile is refused as "Unrecognized argument"); -soundProgram true
# silences the missing aplay; without -autoCallFlag true a clock that runs
# out is never called in a match. A working command line, as this script
# builds it (one match of two games):
#
#   xvfb-run -a /usr/games/xboard -settingsFile DIR/xboardrc
#     -saveSettingsOnExit false -noGUI -popupExitMessage false
#     -soundProgram true -matchMode true -matchGames 2 -matchPause 3000
#     -fcp ./morvane -fd DIR/run -scp /usr/games/sjeng -sd DIR/opp
#     -mps 40 -tc 0:30                      (40 moves in 30 seconds)
#     -tc 1 -inc 1                          (1 minute plus 1 second)
#     -searchTime 0:01                      (xboard sends "st 1")
#     -ponderNextMove true                  (or false: "hard" / "easy")
#     -autoCallFlag true -saveGameFile DIR/games.pgn -pgnExtendedInfo true
#     -debugMode true -nameOfDebugFile DIR/debug.txt -engineDebugOutput 1
#
# UCI opponents run as -scp "/usr/games/polyglot DIR/opp/NAME.ini" with
#   [PolyGlot]
#   EngineDir = DIR/opp
#   EngineCommand = /usr/games/gnuchess -u     (or glaurung, toga2)
#   Book = false
#   Log = false
#
# Engines left out: fairymax 5.0b often never answers its first "go", and
# gnuchess's own xboard mode dies on a pipe.
set -uo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/play_common.sh"
XBOARD=/usr/games/xboard
POLYGLOT=/usr/games/polyglot

# ---------------------------------------------------------------- checking

# Reads one match's debug.txt and prints, on standard output:
#   G <game> <morvane colour w|b> <result> <reason>      one line per game
#   S <key> <value>                                       figures
#   P <category> <who> <line> <text>                      problems
# who is "morvane", "opponent" or "unknown".
analyse_debug() {
    local debug=$1 st_ms=$2
    awk -v st_ms="$st_ms" '
    function problem(cat, who, text) { printf "P %s %s %d %s\n", cat, who, NR, text }
    function end_game(   r) {
        if (game > 0 && !(game in result)) problem("no-result", "unknown", "game " game " has no result")
    }
    /^New game \([0-9]+\):/ {
        end_game()
        game++
        colour[game] = ($0 ~ /\(b\)[ \t]*$/) ? "b" : "w"
        next
    }
    $2 == ">first" {
        last_sent = $1
        if ($4 == "time") clock_ms = $5 * 10
        if ($4 == "result" && game > 0 && !(game in result)) {
            result[game] = $5
            reason = $0; sub(/^[^{]*\{?/, "", reason); sub(/\}[ \t]*$/, "", reason)
            why[game] = reason
        }
        next
    }
    $2 == "<first" {
        if ($4 == "move") {
            moves++
            think = $1 - last_sent
            allowed = (st_ms > 0) ? st_ms : clock_ms
            if (think > max_think) max_think = think
            if (st_ms > 0 && think > max_st) max_st = think
            if (!have_margin || allowed - think < min_margin) { min_margin = allowed - think; have_margin = 1 }
            if (think > allowed) problem("overrun", "morvane", "move " $5 " took " think " ms, clock allowed " allowed " ms")
        }
        if ($4 ~ /^Error/ || $4 == "Illegal") problem("protocol", "morvane", substr($0, index($0, ":") + 2))
        if ($4 == "offer" && $5 == "draw") draw_offers++
        if ($4 == "resign") resigns++
        next
    }
    $2 == ">second:" && $3 == "ping" { ping = $4 }
    $2 == "<second:" && $3 == "pong" { pong = $4 }
    $2 ~ /^[<>]second/ { next }
    /^GameEnds|^GE\(/ { next }
    /Illegal move|Forfeit due to|illegal-move claim|False (win|draw) claim|exited unexpectedly|crashed|engine exited|Ignoring move out of turn|Ignoring extra move/ {
        who = ($0 ~ /first|Morvane/) ? "morvane" : ($0 ~ /second/) ? "opponent" : "unknown"
        cat = ($0 ~ /exited|crashed/) ? "crash" : ($0 ~ /claim/) ? "false-claim" : ($0 ~ /Ignoring/) ? "protocol" : "illegal"
        problem(cat, who, $0)
    }
    END {
        end_game()
        for (g = 1; g <= game; g++)
            if (g in result) printf "G %d %s %s %s\n", g, colour[g], result[g], why[g]
        printf "S games %d\nS moves %d\nS max_think %d\nS max_st_think %d\nS draw_offers %d\nS resigns %d\n",
            game, moves, max_think, max_st, draw_offers, resigns
        if (have_margin) printf "S min_margin %d\n", min_margin
        if (ping != "" && ping != pong) printf "S unanswered_ping %s\n", ping
    }' "$debug"
}

# Classifies one game's end: prints "<category> <who>" when the game ended
# by a fault (the loser being the one at fault), nothing otherwise.
classify_end() {
    local colour=$1 result=$2 reason=$3 loser=""
    case $result in
        1-0) [ "$colour" = w ] && loser=opponent || loser=morvane ;;
        0-1) [ "$colour" = b ] && loser=opponent || loser=morvane ;;
        1/2-1/2) loser=unknown ;;
        *) echo "bad-result unknown"; return ;;
    esac
    shopt -s nocasematch
    if [[ $reason =~ (on\ time|flag\ fell|time\ forfeit|loses\ on\ time) ]]; then echo "forfeit $loser"
    elif [[ $reason =~ (illegal|invalid\ move) ]]; then echo "illegal $loser"
    elif [[ $reason =~ false.*claim ]]; then echo "false-claim $loser"
    elif [[ $reason =~ (exit|crash|disconnect|killed) ]]; then echo "crash $loser"
    fi
    shopt -u nocasematch
}

# Checks every match folder of a run and prints the summary; returns 1 when
# a problem of Morvane's (or one that cannot be put on the opponent) was
# found.
check_run() {
    local out=$1 dir
    local -A score_w score_l score_d games_n ponder_n
    local -A count
    local problems="$out/problems.txt" infos="$out/opponent-problems.txt"
    : >"$problems"; : >"$infos"
    local expected_total=0 played_total=0 offers=0 resigns=0 max_st=0
    local moves_total=0 min_margin=""
    : >"$out/results.txt"
    for dir in "$out"/[0-9]*-*/; do
        dir=${dir%/}
        [ -f "$dir/match.info" ] || continue
        local opp tc ponder ngames st_ms rc protocol=xboard
        # shellcheck disable=SC1091
        source "$dir/match.info"
        rc=$(cat "$dir/rc" 2>/dev/null || echo missing)
        local key="$opp $tc"
        expected_total=$((expected_total + ngames))
        local name=${dir##*/}
        if [ ! -s "$dir/debug.txt" ]; then
            echo "$name: no-result: no protocol log (xboard did not start?)" >>"$problems"
            count[no-result]=$(( ${count[no-result]:-0} + ngames ))
            continue
        fi
        local played=0 line kind rest silent_opponent=""
        while IFS= read -r line; do
            kind=${line%% *}; rest=${line#* }
            case $kind in
                G)
                    local g colour result reason
                    read -r g colour result reason <<<"$rest"
                    played=$((played + 1))
                    games_n[$key]=$(( ${games_n[$key]:-0} + 1 ))
                    [ "$ponder" = on ] && ponder_n[$key]=$(( ${ponder_n[$key]:-0} + 1 ))
                    case "$result/$colour" in
                        1-0/w|0-1/b) score_w[$key]=$(( ${score_w[$key]:-0} + 1 )) ;;
                        1-0/b|0-1/w) score_l[$key]=$(( ${score_l[$key]:-0} + 1 )) ;;
                        1/2-1/2/*) score_d[$key]=$(( ${score_d[$key]:-0} + 1 )) ;;
                    esac
                    echo "$name game $g (Morvane $colour): $result {$reason}" >>"$out/results.txt"
                    local fault
                    fault=$(classify_end "$colour" "$result" "$reason")
                    if [ -n "$fault" ]; then
                        local cat=${fault% *} who=${fault#* }
                        if [ "$who" = opponent ] || { [ "$cat" != bad-result ] && [ "$result" = 1/2-1/2 ]; }; then
                            echo "$name game $g: $cat ($who): $result {$reason}" >>"$infos"
                        else
                            echo "$name game $g: $cat ($who): $result {$reason}" >>"$problems"
                            count[$cat]=$(( ${count[$cat]:-0} + 1 ))
                        fi
                    fi
                    ;;
                S)
                    local k v
                    read -r k v <<<"$rest"
                    case $k in
                        draw_offers) offers=$((offers + v)) ;;
                        resigns) resigns=$((resigns + v)) ;;
                        moves) moves_total=$((moves_total + v)) ;;
                        max_st_think) ((v > max_st)) && max_st=$v ;;
                        unanswered_ping) silent_opponent=$v ;;
                        min_margin) { [ -z "$min_margin" ] || ((v < min_margin)); } && min_margin=$v ;;
                    esac
                    ;;
                P)
                    local cat who ln text
                    read -r cat who ln text <<<"$rest"
                    if [ "$who" = opponent ]; then
                        echo "$name/debug.txt:$ln: $cat ($who): $text" >>"$infos"
                    else
                        echo "$name/debug.txt:$ln: $cat ($who): $text" >>"$problems"
                        count[$cat]=$(( ${count[$cat]:-0} + 1 ))
                    fi
                    ;;
            esac
        done < <(analyse_debug "$dir/debug.txt" "$st_ms")
        played_total=$((played_total + played))
        # Under UCI: a move or setting of the GUI's that Morvane refused, or
        # a command it did not know, is named in an info string.
        if [ "$protocol" = uci ] && [ -f "$dir/polyglot.log" ]; then
            local refused
            refused=$(grep -c -E 'Engine->Adapter: info string (Error|position:|go:|setoption:|unknown)' "$dir/polyglot.log")
            if ((refused > 0)); then
                grep -n -E 'Engine->Adapter: info string (Error|position:|go:|setoption:|unknown)' "$dir/polyglot.log" |
                    head -n 10 | sed "s|^|$name/polyglot.log:|; s|\$| (morvane)|" >>"$problems"
                count[protocol]=$(( ${count[protocol]:-0} + refused ))
            fi
        fi
        if [ -f "$dir/xboard.out" ] && grep -q -E 'Failed to start|exited unexpectedly' "$dir/xboard.out"; then
            grep -E 'Failed to start|exited unexpectedly' "$dir/xboard.out" | sed "s|^|$name/xboard.out: crash: |" >>"$problems"
            count[crash]=$(( ${count[crash]:-0} + 1 ))
        fi
        if [ "$rc" != 0 ]; then
            local why="xboard exited with status $rc"
            [ "$rc" = hang ] && why="no protocol line for ${IDLE:-150} s or over the time cap: stopped"
            if [ "$rc" = hang ] && [ -n "$silent_opponent" ]; then
                # xboard was waiting for the opponent's answer to a ping.
                echo "$name: hang (opponent): $why after $played of $ngames games; ping $silent_opponent never answered" >>"$infos"
            elif [ "$rc" != hang ] && grep -q 'Error writing to second chess program' "$dir/xboard.out"; then
                # The opponent died (GNU Chess behind polyglot aborts now
                # and then) and xboard gave up the match.
                echo "$name: crash (opponent): $why after $played of $ngames games: $(grep -m1 -E 'terminated|second chess program' "$dir/xboard.out")" >>"$infos"
            else
                echo "$name: hang: $why after $played of $ngames games" >>"$problems"
                count[hang]=$(( ${count[hang]:-0} + 1 ))
            fi
        elif ((played < ngames)); then
            echo "$name: no-result: $played of $ngames games ended with a result" >>"$problems"
            count[no-result]=$(( ${count[no-result]:-0} + ngames - played ))
        fi
        # The PGN record: every saved game has a decided result (xboard
        # saves no game that has no move).
        if [ -f "$dir/games.pgn" ]; then
            local bad
            bad=$(grep -c '^\[Result "\*"\]' "$dir/games.pgn")
            if ((bad > 0)); then
                echo "$name/games.pgn: bad-result: $bad game(s) saved without a result" >>"$problems"
                count[bad-result]=$(( ${count[bad-result]:-0} + bad ))
            fi
        fi
    done

    echo
    echo "Match scores, Morvane's wins-losses-draws (results in $out/results.txt):"
    printf '  %-10s %-6s %6s %8s %12s\n' opponent tc games pondered W-L-D
    local k
    for k in $(printf '%s\n' "${!games_n[@]}" | tr ' ' '|' | sort); do
        k=${k//|/ }
        printf '  %-10s %-6s %6d %8d %12s\n' ${k} "${games_n[$k]}" "${ponder_n[$k]:-0}" \
            "${score_w[$k]:-0}-${score_l[$k]:-0}-${score_d[$k]:-0}"
    done
    local tw=0 tl=0 td=0
    for k in "${!games_n[@]}"; do
        tw=$((tw + ${score_w[$k]:-0})); tl=$((tl + ${score_l[$k]:-0})); td=$((td + ${score_d[$k]:-0}))
    done
    printf '  %-17s %6d %8s %12s\n' total "$played_total" "" "$tw-$tl-$td"
    echo "  games expected $expected_total, Morvane's moves $moves_total, draw offers $offers, resignations $resigns,"
    echo "  smallest margin left on the clock by a move of Morvane's: ${min_margin:-?} ms"
    ((max_st > 0)) && echo "  longest move of Morvane's at st 1 that was played: $max_st ms"
    echo
    echo "Problems (Morvane's or not put on the opponent):"
    local total=0 c
    for c in no-result bad-result illegal forfeit overrun crash hang false-claim protocol; do
        printf '  %-12s %d\n' "$c" "${count[$c]:-0}"
        total=$((total + ${count[$c]:-0}))
    done
    if ((total > 0)); then
        echo
        echo "First problems (all in $problems):"
        head -n 30 "$problems" | sed 's/^/  /'
    fi
    if [ -s "$infos" ]; then
        echo
        echo "Opponents' faults and drawn game ends worth a look (not counted): $(wc -l <"$infos") in $infos"
        head -n 5 "$infos" | sed 's/^/  /'
    fi
    echo
    if ((total > 0)); then
        echo "FAILED: $total problem(s)"
        return 1
    fi
    echo "OK: no problem in $played_total games"
}

# The run is one function, so that bash has read all of it before it
# starts: the file can then be edited while a run goes on.
main() {
if [ "${1:-}" = "--check" ]; then
    [ -d "${2:-}" ] || { echo "usage: $0 --check RUN_FOLDER" >&2; exit 2; }
    check_run "$(cd "$2" && pwd)"
    exit
fi

# ------------------------------------------------------------ installation

GAMES=${GAMES:-36}
OPPONENTS=${OPPONENTS:-"sjeng phalanx gnuchess"}
TCS=${TCS:-"40/30 1+1 st1"}
PONDER=${PONDER:-both}
FLAG=${FLAG:-1}
cores=$(nproc)
THREADS=${THREADS:-1}
per_thread=$(( cores / 4 / THREADS ))
PARALLEL=${PARALLEL:-$(( per_thread < 1 ? 1 : per_thread > 4 ? 4 : per_thread ))}
PAUSE=${PAUSE:-3000}
IDLE=${IDLE:-150}

PROTOCOL=${PROTOCOL:-xboard}
packages=(xboard xvfb xauth)
case $PROTOCOL in
    xboard) ;;
    uci) packages+=(polyglot) ;;
    *) echo "PROTOCOL must be xboard or uci" >&2; exit 2 ;;
esac
for opp in $OPPONENTS; do
    case $opp in
        sjeng|phalanx|hoichess) packages+=("$opp") ;;
        gnuchess|glaurung|toga2) packages+=("$opp" polyglot) ;;
        *) echo "unknown opponent: $opp (sjeng phalanx hoichess gnuchess glaurung toga2)" >&2; exit 2 ;;
    esac
done
for tc in $TCS; do
    case $tc in 40/30|1+1|st1) ;; *) echo "unknown time control: $tc (40/30 1+1 st1)" >&2; exit 2 ;; esac
done
[ -n "${MORVANE:-}" ] || [ -x "$top/build/morvane" ] || packages+=(cmake g++ make libgtest-dev mpich libmpich-dev)
install_missing "${packages[@]}"

# ------------------------------------------------------------ the engine

engine_binary "$top"

OUT=${OUT:-$(mktemp -d /tmp/morvane-play.XXXXXX)}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
mkdir -p "$OUT/home"
echo "Engine $MORVANE; results in $OUT"

# ------------------------------------------------------------ the schedule

# Every (time control, opponent) pair, in an order that varies both from
# one match to the next, once without and once with pondering; matches of
# two games (one with each colour) go round that list until GAMES are had.
read -r -a tc_list <<<"$TCS"
read -r -a opp_list <<<"$OPPONENTS"
combos=()
for ((d = 0; d < ${#tc_list[@]}; d++)); do
    for ((o = 0; o < ${#opp_list[@]}; o++)); do
        t=$(( (o + d) % ${#tc_list[@]} ))
        combos+=("${tc_list[t]} ${opp_list[o]}")
    done
done
case $PONDER in
    both) ponders=(off on) ;;
    on) ponders=(on) ;;
    off) ponders=(off) ;;
    *) echo "PONDER must be both, on or off" >&2; exit 2 ;;
esac
schedule=()
for ((r = 0; r < ${#ponders[@]}; r++)); do
    for ((i = 0; i < ${#combos[@]}; i++)); do
        schedule+=("${combos[i]} ${ponders[(i + r) % ${#ponders[@]}]}")
    done
done
per_match=2
n_matches=$(( (GAMES + 1) / 2 ))
((n_matches < 1)) && n_matches=1

opponent_command() {  # name, folder -> the command xboard starts
    local name=$1 dir=$2 uci=""
    case $name in
        sjeng) echo "/usr/games/sjeng" ;;
        phalanx) echo "/usr/games/phalanx -l-" ;;
        hoichess) echo "/usr/games/hoichess -x" ;;
        gnuchess) uci="/usr/games/gnuchess -u" ;;
        glaurung) uci="/usr/games/glaurung" ;;
        toga2) uci="/usr/games/toga2" ;;
    esac
    if [ -n "$uci" ]; then
        printf '[PolyGlot]\nEngineDir = %s\nEngineCommand = %s\nBook = false\nLog = false\n[Engine]\n' \
            "$dir" "$uci" >"$dir/$name.ini"
        echo "$POLYGLOT $dir/$name.ini"
    fi
}

# Plays one match in its folder; writes rc ("hang" when stopped).
play_match() {
    local dir=$1 tc=$2 opp=$3 ponder=$4 n=$5
    mkdir -p "$dir/run/log" "$dir/opp"
    cp "$MORVANE" "$dir/run/morvane"
    cp "$top/scripts/morvane.ini" "$dir/run/morvane.ini"
    [ "$THREADS" -gt 1 ] && echo "mt $THREADS" >> "$dir/run/morvane.ini"
    local tcargs st_ms=0 per_game
    case $tc in
        40/30) tcargs=(-mps 40 -tc 0:30); per_game=600 ;;
        1+1) tcargs=(-tc 1 -inc 1); per_game=900 ;;
        st1) tcargs=(-searchTime 0:01); st_ms=1000; per_game=900 ;;
    esac
    local engine_command=./morvane
    [ "${PROCESSES:-1}" -gt 1 ] && engine_command="mpiexec -n $PROCESSES ./morvane"
    local flag=false; [ "$FLAG" = 1 ] && flag=true
    local pnd=false; [ "$ponder" = on ] && pnd=true
    printf 'opp=%s\ntc=%s\nponder=%s\nngames=%d\nst_ms=%d\nprotocol=%s\n' "$opp" "$tc" "$ponder" "$n" "$st_ms" "$PROTOCOL" >"$dir/match.info"
    local first=(-fcp "$engine_command" -fd "$dir/run")
    [ "$PROTOCOL" = uci ] && first+=(-fUCI
        -adapterCommand "$POLYGLOT -noini -log true -lf \"$dir/polyglot.log\" -ec \"%fcp\" -ed \"%fd\"")
    local cmd=(xvfb-run -a -e "$dir/xvfb.err" "$XBOARD"
        -settingsFile "$dir/xboardrc" -saveSettingsOnExit false
        -noGUI -popupExitMessage false -soundProgram true
        -matchMode true -matchGames "$n" -matchPause "$PAUSE"
        "${first[@]}"
        -scp "$(opponent_command "$opp" "$dir/opp")" -sd "$dir/opp"
        "${tcargs[@]}" -ponderNextMove "$pnd" -autoCallFlag "$flag"
        -saveGameFile "$dir/games.pgn" -pgnExtendedInfo true
        -debugMode true -nameOfDebugFile "$dir/debug.txt" -engineDebugOutput 1)
    printf '%q ' "${cmd[@]}" >"$dir/cmd.txt"; echo >>"$dir/cmd.txt"
    # xboard and everything it starts run in a process group of their
    # own, so that a hung match can be stopped as a whole.
    HOME="$OUT/home" setsid "${cmd[@]}" >"$dir/xboard.out" 2>&1 </dev/null &
    watch_match $! "$dir" $(( n * per_game + 120 )) 5
}

echo "Playing $((n_matches * per_match)) games: $n_matches matches of $per_match, $PARALLEL at a time"
running=0
for ((m = 0; m < n_matches; m++)); do
    read -r tc opp ponder <<<"${schedule[m % ${#schedule[@]}]}"
    dir=$(printf '%s/%02d-%s-%s-p%s' "$OUT" $((m + 1)) "$opp" "${tc//\//-}" "$ponder")
    echo "  match $((m + 1)): Morvane - $opp, $tc, pondering $ponder, $per_match games"
    play_match "$dir" "$tc" "$opp" "$ponder" "$per_match" &
    running=$((running + 1))
    sleep 2   # lets xvfb-run -a of the last match take its display first
    if ((running >= PARALLEL)); then wait -n; running=$((running - 1)); fi
done
wait

check_run "$OUT"
}

main "$@"
exit
