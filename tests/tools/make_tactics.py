#!/usr/bin/env python3
"""Builds a tactical EPD file with stockfish as the independent judge.

Games of stockfish against itself, with random choices among its best
moves, supply positions; a position is kept when stockfish's best move at
the search depth is clearly better than its second best (a margin of
`--gap` centipawns, or a mate for the best move only), is not a plain
recapture on the square of the last move, and is confirmed at depth 18.

Usage: make_tactics.py OUT.epd [--count 60] [--seed 1]
"""
import argparse
import random
import re
import subprocess
import sys


class Engine:
    def __init__(self, path="/usr/games/stockfish", threads=4):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        self.send(f"setoption name Threads value {threads}")
        self.send("setoption name Hash value 128")
        self.ready()

    def send(self, line):
        self.p.stdin.write(line + "\n")

    def wait(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline().strip()
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def ready(self):
        self.send("isready")
        self.wait("readyok")

    def fen(self, moves):
        self.send("position startpos moves " + " ".join(moves) if moves else "position startpos")
        self.send("d")
        for line in self.wait("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]

    def legal(self, fen):
        self.send(f"position fen {fen}")
        self.send("go perft 1")
        lines = self.wait("Nodes searched")
        return [l.split(":")[0] for l in lines if re.match(r"^[a-h][1-8][a-h][1-8][qrbn]?:", l)]

    def multipv(self, fen, depth, n):
        self.send(f"setoption name MultiPV value {n}")
        self.send(f"position fen {fen}")
        self.send(f"go depth {depth}")
        best = {}
        for line in self.wait("bestmove"):
            m = re.search(r" depth (\d+) .*multipv (\d+) score (cp|mate) (-?\d+).* pv (\S+)", line)
            if m and int(m.group(1)) == depth:
                k = int(m.group(2))
                v = int(m.group(4))
                if m.group(3) == "mate":
                    v = (100000 - abs(v)) * (1 if v > 0 else -1)
                best[k] = (v, m.group(5))
        return [best[k] for k in sorted(best)]


def uci_to_san_like(move):
    return move  # the EPD keeps coordinate moves; the runner compares coordinates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--gap", type=int, default=200)
    args = ap.parse_args()
    random.seed(args.seed)
    sf = Engine()
    found = []
    seen = set()
    while len(found) < args.count:
        moves = []
        for _ in range(random.randint(2, 6)):
            legal = sf.legal(sf.fen(moves))
            if not legal:
                break
            moves.append(random.choice(legal))
        for ply in range(random.randint(14, 60)):
            fen = sf.fen(moves)
            lines = sf.multipv(fen, 9, 3)
            if not lines:
                break
            good = [mv for v, mv in lines if v >= lines[0][0] - 30]
            choice = random.choice(good)
            # Candidate: a clear best move, not a recapture on the last square.
            if ply > 6 and len(lines) >= 2 and fen.split()[0] not in seen:
                v1, m1 = lines[0]
                v2, _ = lines[1]
                recapture = moves and m1[2:4] == moves[-1][2:4]
                if (v1 - v2 >= args.gap and abs(v1) < 5000 and not recapture) or \
                        (v1 > 90000 and v2 < 90000 and not recapture):
                    deep = sf.multipv(fen, 18, 2)
                    if len(deep) >= 2 and deep[0][1] == m1 and (deep[0][0] - deep[1][0] >= args.gap or
                                                                  (deep[0][0] > 90000 and deep[1][0] < 90000)):
                        seen.add(fen.split()[0])
                        found.append((fen, m1, deep[0][0], deep[1][0]))
                        print(len(found), fen, m1, deep[0][0], deep[1][0], file=sys.stderr)
                        break
            moves.append(choice)
    with open(args.out, "w") as f:
        for i, (fen, m, v1, v2) in enumerate(found):
            parts = fen.split()
            f.write(f"{' '.join(parts[:4])} bm {m}; id \"morvane.{i + 1:03d}\"; "
                    f"c0 \"stockfish depth 18: {v1} vs {v2}\";\n")


if __name__ == "__main__":
    main()
