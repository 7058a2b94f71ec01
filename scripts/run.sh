#!/bin/bash
# Sets everything up (setup.sh) and starts the engine in the console from
# the run folder. Arguments are passed on as the engine's command line.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh" >&2
cd "$top/run"
exec ./morvane "$@"
