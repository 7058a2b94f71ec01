#!/bin/bash
# Runs "runsearch" over an EPD file of tactics and counts the positions
# solved: a position is solved when the first move of its last thinking line
# is the EPD's best move ("bm", in coordinate notation).
#
# Usage: run_tactics.sh ENGINE EPD [LIMIT]   (LIMIT: engine command, default "st 1")
# Prints one line per position and "solved N of M".
set -u
engine=$(readlink -f "${1:?engine binary}")
epd=${2:?epd file}
limit=${3:-st 1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/morvane.ini"
epd_abs=$(readlink -f "$epd")
(cd "$work" && printf '%s\nrunsearch %s\n' "$limit" "$epd_abs" | "$engine") > "$work/out.txt" 2>&1

# Coordinates of a move in long algebraic text (Ng1-f3, e4xd5, e7-e8=Q, O-O).
to_coordinates() {
    local text=$1 side=$2
    case "$text" in
        O-O-O*) [ "$side" = w ] && echo e1c1 || echo e8c8; return ;;
        O-O*) [ "$side" = w ] && echo e1g1 || echo e8g8; return ;;
    esac
    text=${text#[KQRBN]}
    text=${text//[-x+#]/}
    local promo=""
    if [[ $text == *=* ]]; then promo=${text#*=}; text=${text%%=*}; fi
    echo "${text:0:4}$(echo "$promo" | tr 'QRBN' 'qrbn')"
}

awk '
    /^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+ / { last = $5 }
    /^\*\*\*\*\*\*\*\*\*\* [0-9]+ \*+/ { print $2, (last == "" ? "-" : last); last = "" }
' "$work/out.txt" > "$work/found.txt"

solved=0
total=0
n=0
while IFS= read -r line; do
    [ -z "$line" ] && continue
    n=$((n + 1))
    side=$(echo "$line" | awk '{print $2}')
    bm=$(echo "$line" | sed -n 's/.* bm \([^;]*\);.*/\1/p')
    id=$(echo "$line" | sed -n 's/.* id "\([^"]*\)".*/\1/p')
    got=$(awk -v n="$n" '$1 == n { print $2 }' "$work/found.txt")
    total=$((total + 1))
    played=$( [ -n "$got" ] && [ "$got" != "-" ] && to_coordinates "$got" "$side" || echo none)
    if [ "$played" = "$bm" ]; then
        solved=$((solved + 1))
        echo "ok   $id $bm"
    else
        echo "miss $id $bm (played $played)"
    fi
done < "$epd"
echo "solved $solved of $total"
