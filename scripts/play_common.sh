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
