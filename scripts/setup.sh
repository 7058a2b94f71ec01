#!/bin/bash
# Prepares a Debian 12 machine and this checkout: installs the packages that
# are missing (nothing else), builds the engine in Release and fills the run
# folder ./run with the engine, a default morvane.ini, a log/ folder and the
# bitbase folder egbb/: the library and its tables, generated there once
# (about a minute on two cores) and kept across runs; egbb_gen makes anew
# every table file that fails its checks, those of an older format too, so
# an existing run folder is brought up to date. The build folder's
# egbb/ gets links to the tables, so that tests loading the library from
# there find them. Run as root from anywhere; JOBS overrides the build's
# parallelism and the number of threads generating tables.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev mpich libmpich-dev stockfish gaviotatb libgaviotatb-dev)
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

mkdir -p run/log run/egbb
[ -f run/morvane.ini ] || cp scripts/morvane.ini run/morvane.ini
cp build/morvane run/morvane
# Replaced, not overwritten: an engine running from run/ keeps its mapping.
cp build/egbb/egbbso64.so run/egbb/egbbso64.so.new && mv -f run/egbb/egbbso64.so.new run/egbb/egbbso64.so
MORVANE_EGBB_THREADS="$jobs" build/egbb/egbb_gen run/egbb/
bash scripts/link_tables.sh build/egbb
