#!/bin/bash
# Links the bitbase tables of the run folder (run/egbb/, made by setup.sh)
# into another bitbase folder, e.g. a build's egbb/: the library there then
# maps them instead of generating its own. Usage: link_tables.sh FOLDER
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
for table in "$top"/run/egbb/*.mvb; do
    [ -e "$table" ] && ln -sfn "$table" "$1/"
done
