#!/usr/bin/env python3
"""Thread scaling of another engine on this machine, as a yardstick for ours.

Runs a UCI engine (a split-point peer such as glaurung, by default) to a
fixed depth on the bench positions with 1 thread and each other thread
count, position by position with the counts in turn (the machine's drift
then falls on all counts alike), and prints what scripts/smp_scaling.sh
prints for Morvane: the time-to-depth speed-up (geometric mean over the
positions of t(1) / t(N)), nodes per second against 1 thread and the node
overhead. The time is the engine's own, from "go" to "bestmove".

  python3 bench/peer_scaling.py [--engine glaurung] [--depth 15]
          [--positions 24] [--hash 64] [THREADS ...]

Pin it with taskset, as the other scripts.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def bench_fens(count):
    fens = []
    with open(os.path.join(HERE, "bench.cpp")) as f:
        for line in f:
            m = re.match(r'^    "([^"]+ [wb] [^"]*)",', line)
            if m:
                fens.append(m.group(1))
    return fens[:count]


class Uci:
    def __init__(self, binary):
        # Debian puts its chess engines in /usr/games, often not on the PATH.
        path = shutil.which(binary) or shutil.which(binary, path="/usr/games")
        if not path:
            sys.exit("no engine " + binary)
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.until(lambda l: l == "uciok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, done):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("the engine ended")
            line = line.strip()
            lines.append(line)
            if done(line):
                return lines

    def ready(self):
        self.send("isready")
        self.until(lambda l: l == "readyok")

    def search(self, fen, depth):
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.ready()
        start = time.monotonic()
        self.send("go depth %d" % depth)
        lines = self.until(lambda l: l.startswith("bestmove"))
        seconds = time.monotonic() - start
        nodes = 0
        for line in lines:
            m = re.search(r"\bnodes (\d+)", line)
            if m:
                nodes = int(m.group(1))
        return nodes, seconds

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="glaurung")
    ap.add_argument("--depth", type=int, default=15)
    ap.add_argument("--positions", type=int, default=24)
    ap.add_argument("--hash", type=int, default=64)
    ap.add_argument("threads", type=int, nargs="*", default=[2, 4, 8])
    a = ap.parse_args()
    counts = [1] + [n for n in a.threads if n != 1]
    engines = {}
    for n in counts:
        e = Uci(a.engine)
        e.send("setoption name Hash value %d" % a.hash)
        e.send("setoption name Threads value %d" % n)
        e.ready()
        engines[n] = e
    load = open("/proc/loadavg").read().split()[:3]
    print("engine %s, cores %d, load %s, depth %d, hash %d" %
          (a.engine, len(os.sched_getaffinity(0)), " ".join(load), a.depth, a.hash))
    # What a cache line costs between the cores, as the thread scripts print.
    latency = os.path.join(HERE, "..", "build", "bench", "core_latency")
    if os.access(latency, os.X_OK):
        sys.stdout.flush()
        subprocess.run([latency, "5000"])
    rows = {n: [] for n in counts}
    for fen in bench_fens(a.positions):
        for n in counts:
            rows[n].append(engines[n].search(fen, a.depth))
    for e in engines.values():
        e.quit()
    print("%8s %10s %10s %10s %12s %12s" % ("threads", "speedup", "nps_ratio", "overhead",
                                            "nodes", "seconds"))
    n1 = sum(r[0] for r in rows[1])
    t1 = sum(r[1] for r in rows[1])
    for n in counts:
        logs = [math.log(b[1] / r[1]) for b, r in zip(rows[1], rows[n])]
        nn = sum(r[0] for r in rows[n])
        tn = sum(r[1] for r in rows[n])
        print("%8d %10.2f %10.2f %10.2f %12d %12.1f" %
              (n, math.exp(sum(logs) / len(logs)), (nn / tn) / (n1 / t1), nn / n1, nn, tn))


if __name__ == "__main__":
    main()
