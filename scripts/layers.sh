#!/bin/bash
# Counts the includes that run back up: every `#include "..."` line of the
# engine's folders, bench/, harness/ and tests/ whose target lies in a layer
# the including file's layer may not use. The table below is the one the
# build enforces (CMakeLists.txt, add_layer). Prints each such include and
# the totals (lines, and pairs of layers); exits 1 when there is any.
#
#   bash scripts/layers.sh [DIR]    (DIR: a checkout, default this one)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Layer of a path: its top folder.
layer_of() {
    case "$1" in
        */*) echo "${1%%/*}" ;;
        *) echo "" ;;
    esac
}

# What each layer may use directly; the layers those use come with them.
declare -A uses=(
    [console]=""
    [board]="console"
    [searcher]="board"
    [eval]="searcher"
    [bitbase]="searcher"
    [book]="searcher"
    [search]="eval bitbase book"
    [parallel]="search"
    [cluster]="parallel"
    [engine]="cluster"
    [harness]="engine"
    [bench]="harness"
    [tests]="harness"
)

may_use() {  # may_use FROM TO: TO is FROM itself or below it
    local from=$1 to=$2 next
    [ "$from" = "$to" ] && return 0
    for next in ${uses[$from]}; do
        may_use "$next" "$to" && return 0
    done
    return 1
}

count=0
declare -A pairs=()
while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${line#*:}")
    [ -n "$target" ] || continue
    from=$(layer_of "$file")
    to=$(layer_of "$target")
    [ -n "$to" ] || continue  # a file of the same folder, named without it
    [ -n "${uses[$to]+x}" ] || continue  # not a layer of the engine
    if ! may_use "$from" "$to"; then
        echo "$file: $from includes $target ($to)"
        count=$((count + 1))
        pairs["$from -> $to"]=1
    fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
             console board searcher eval bitbase book search parallel cluster engine harness bench tests 2>/dev/null |
         sed 's/^\([^:]*\):[0-9]*:/\1:/')

echo "includes that run back up: $count (folder pairs: ${#pairs[@]})"
[ "$count" -eq 0 ]
