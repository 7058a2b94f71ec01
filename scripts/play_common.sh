# What the game scripts (play_uci.sh, play_xboard.sh, play_threads.sh) share:
# sourced, not run. Each function exits the script with status 2 on failure.

# install_missing PACKAGE...: installs with apt-get those that are absent.
install_missing() {
    local missing=() p
    for p in $(printf '%s\n' "$@" | sort -u); do
        dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]} > 0)); then
        echo "Installing ${missing[*]}"
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" || exit 2
    fi
}

# engine_binary TOP: the engine of MORVANE, or else TOP/build's, built in
# Release when needed; sets MORVANE to its full path.
engine_binary() {
    local top=$1
    if [ -z "${MORVANE:-}" ]; then
        if grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$top/build/CMakeCache.txt"; then
            cmake --build "$top/build" --target morvane -j"${JOBS:-8}" >/dev/null || exit 2
        else
            cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
                cmake --build "$top/build" --target morvane -j"${JOBS:-8}" >/dev/null || exit 2
        fi
        MORVANE="$top/build/morvane"
    fi
    MORVANE=$(readlink -f "$MORVANE")
    [ -x "$MORVANE" ] || { echo "no engine binary at $MORVANE" >&2; exit 2; }
}

# watch_match PID DIR CAP POLL: waits for the match started as process group
# PID (xboard under setsid), looking every POLL seconds. When its protocol
# log DIR/debug.txt has not grown for IDLE seconds, or the match has run
# CAP seconds, the whole group is stopped. Writes xboard's exit status, or
# "hang", to DIR/rc.
watch_match() {
    local pid=$1 dir=$2 cap=$3 poll=$4
    local start=$SECONDS last_size=-1 last_change=$SECONDS size
    while kill -0 "$pid" 2>/dev/null; do
        sleep "$poll"
        size=$(stat -c %s "$dir/debug.txt" 2>/dev/null || echo 0)
        if [ "$size" != "$last_size" ]; then last_size=$size; last_change=$SECONDS; fi
        if (( SECONDS - last_change > IDLE || SECONDS - start > cap )); then
            kill -TERM -- "-$pid" 2>/dev/null; sleep 3; kill -KILL -- "-$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            echo hang >"$dir/rc"
            return
        fi
    done
    wait "$pid"; echo $? >"$dir/rc"
}
