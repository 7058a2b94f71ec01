#!/usr/bin/env python3
"""Self-play of the engine with its bitbases from won and drawn endings.

Random positions of every ending with three or four men are drawn and
sorted by the bitbase library itself (loaded here through ctypes): won
positions with the side to move winning, and drawn ones.

- A won position is played out by the engine against itself at a fixed
  time per move; it must end in mate by the winning side before the
  fifty-move rule (the engine's own result line says which).
- A drawn position must be played at once: one thinking line, of score 0,
  and no node searched.

Usage: bitbase_selfplay.py [--run RUN] [--won 4] [--drawn 1] [--st 1]
                           [--jobs 4] [--seed 1]
RUN is a run folder (default ./run) holding the engine, morvane.ini and
egbb/ with the library and its tables, as the set-up leaves it.
"""
import argparse
import concurrent.futures
import ctypes
import os
import random
import re
import subprocess
import sys
import time

CODES = {'K': 1, 'Q': 2, 'R': 3, 'B': 4, 'N': 5, 'P': 6,
         'k': 7, 'q': 8, 'r': 9, 'b': 10, 'n': 11, 'p': 12}
PIECES = "QRBNP"
# Every material of three and four men, the stronger side White.
ENDINGS = ([a for a in PIECES] +
           [a + b for i, a in enumerate(PIECES) for b in PIECES[i:]] +
           [a + b.lower() for i, a in enumerate(PIECES) for b in PIECES[i:]])
THINKING = re.compile(r"^\s*(\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s")


class Library:
    def __init__(self, folder):
        self.lib = ctypes.CDLL(os.path.join(folder, "egbbso64.so"))
        path = ctypes.create_string_buffer((folder.rstrip("/") + "/").encode())
        self.lib.load_egbb_5men(path, 0, 1)

    def probe(self, placement, side):
        kings = {c: s for s, c in placement.items() if c in "Kk"}
        args = []
        for s, c in sorted(placement.items()):
            if c not in "Kk":
                args += [CODES[c], s]
        args += [0] * (6 - len(args))
        return self.lib.probe_egbb_5men(side, kings['K'], kings['k'], *args)


def fen_of(placement, side):
    rows = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            c = placement.get(rank * 8 + file)
            if c:
                row += (str(empty) if empty else "") + c
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + (" w" if side == 0 else " b") + " - - 0 1"


def draw_positions(lib, ending, want_won, want_drawn, rng, tries=200000):
    """Random positions of an ending: up to want_won wins (a mate at least
    8 plies away) and want_drawn draws, for either side to move."""
    won, drawn = [], []
    for _ in range(tries):
        if len(won) >= want_won and len(drawn) >= want_drawn:
            break
        squares = rng.sample(range(64), len(ending) + 2)
        placement = {squares[0]: 'K', squares[1]: 'k'}
        for s, c in zip(squares[2:], ending):
            placement[s] = c
        side = rng.randrange(2)
        v = lib.probe(placement, side)
        if v == 99999:
            continue
        if v > 0 and (10000 - v) // 40 >= 8 and len(won) < want_won:
            won.append((fen_of(placement, side), (10000 - v) // 40))
        elif v == 0 and len(drawn) < want_drawn:
            drawn.append(fen_of(placement, side))
    return won, drawn


class Engine:
    def __init__(self, run):
        self.p = subprocess.Popen(["./morvane"], cwd=run, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        self.pings = 0

    def send(self, line):
        self.p.stdin.write(line + "\n")

    def read_until(self, pred, timeout=120):
        lines, deadline = [], time.time() + timeout
        while time.time() < deadline:
            line = self.p.stdout.readline()
            if not line:
                break
            line = line.rstrip("\n")
            lines.append(line)
            if pred(line):
                return lines
        raise RuntimeError("no answer; last lines: " + " | ".join(lines[-5:]))

    def sync(self):
        """The lines up to an answer to everything sent so far: the engine
        answers a word it does not know with an error line, in order."""
        self.pings += 1
        fence = f"sync{self.pings}"
        self.send(fence)
        return self.read_until(lambda l: l == f"Error (unknown command): {fence}")

    def close(self):
        self.send("quit")
        self.p.wait(timeout=30)


def play_won(run, fen, st):
    """Plays fen out; returns (mated by the winner, plies, result text)."""
    e = Engine(run)
    winner_white = fen.split()[1] == "w"
    e.send("xboard")
    e.send("new")
    e.send("force")
    e.send(f"setboard {fen}")
    e.send(f"st {st}")
    e.sync()
    result, plies = "", 0
    while plies < 300 and not result:
        e.send("go")
        lines = e.read_until(lambda l: l.startswith("move ") or l == "no moves")
        if lines[-1] == "no moves":
            result = "no moves"
            break
        plies += 1
        e.send("force")
        for l in e.sync():
            if l.startswith(("1-0", "0-1", "1/2-1/2")):
                result = l
    e.close()
    won = result.startswith("1-0 {White mates}" if winner_white else "0-1 {Black mates}")
    return won, plies, result


def play_drawn(run, fen):
    """Asks for a move in fen; returns the (score, nodes) of its thinking
    lines, or None when the engine holds the game over already (a lone
    minor piece: insufficient material)."""
    e = Engine(run)
    e.send("xboard")
    e.send("new")
    e.send("force")
    e.send(f"setboard {fen}")
    e.send("st 5")
    e.send("post")
    e.sync()
    e.send("go")
    lines = e.read_until(lambda l: l.startswith(("move ", "1/2-1/2")))
    e.close()
    if not lines[-1].startswith("move "):
        return None
    return [(int(m.group(2)), int(m.group(4))) for m in map(THINKING.match, lines) if m]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--run", default="run")
    ap.add_argument("--won", type=int, default=4, help="won positions per ending")
    ap.add_argument("--drawn", type=int, default=1, help="drawn positions per ending")
    ap.add_argument("--st", type=int, default=1, help="seconds per move")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    run = os.path.abspath(args.run)
    lib = Library(os.path.join(run, "egbb"))
    rng = random.Random(args.seed)

    won, drawn = [], []
    for ending in ENDINGS:
        w, d = draw_positions(lib, ending, args.won, args.drawn, rng)
        won += [(ending, fen, dtm) for fen, dtm in w]
        drawn += [(ending, fen) for fen in d]
    print(f"{len(won)} won and {len(drawn)} drawn positions from {len(ENDINGS)} endings; "
          f"st {args.st}, {args.jobs} games at a time", flush=True)

    t0 = time.time()
    won_ok, total_plies = 0, 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        games = {pool.submit(play_won, run, fen, args.st): (ending, fen, dtm)
                 for ending, fen, dtm in won}
        for done in concurrent.futures.as_completed(games):
            ending, fen, dtm = games[done]
            ok, plies, result = done.result()
            total_plies += plies
            won_ok += ok
            print(f"{'ok  ' if ok else 'FAIL'} K{ending:<3} {fen:<40} mate in {dtm:>3} plies, "
                  f"played {plies:>3}: {result}", flush=True)
    drawn_ok, over = 0, 0
    for ending, fen in drawn:
        lines = play_drawn(run, fen)
        if lines is None:
            over += 1
            print(f"--   K{ending:<3} {fen:<40} drawn: game over already", flush=True)
            continue
        ok = len(lines) == 1 and lines[0] == (0, 0)
        drawn_ok += ok
        print(f"{'ok  ' if ok else 'FAIL'} K{ending:<3} {fen:<40} drawn: thinking lines "
              f"(score, nodes) {lines}", flush=True)
    print(f"won: {won_ok} of {len(won)} mated within the fifty-move rule, {total_plies} plies "
          f"played; drawn: {drawn_ok} of {len(drawn) - over} played at once with one line of "
          f"score 0 ({over} held over already); {time.time() - t0:.0f} s")
    failures = len(won) - won_ok + len(drawn) - over - drawn_ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
