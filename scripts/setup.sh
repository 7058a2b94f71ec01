#!/bin/bash
# Prepares a Debian 12 machine and this checkout: installs the packages that
# are missing (nothing else), builds the engine in Release and fills the run
# folder ./run with the engine, a default morvane.ini and a log/ folder.
# Run as root from anywhere; JOBS overrides the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev mpich libmpich-dev stockfish)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
    echo "Installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

jobs=${JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

mkdir -p run/log
[ -f run/morvane.ini ] || cp scripts/morvane.ini run/morvane.ini
cp build/morvane run/morvane
