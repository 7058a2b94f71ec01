// Static evaluation: piece-square tables, material and draw scales, pawn
// structure with its pawn hash, piece activity, king safety, passed pawns,
// and the per-processor evaluation hash.
#pragma once

#include <cstdint>

#include "searcher/searcher.h"

// Fills PieceSquareTable (board/board.h), which the board's incremental
// sums and the move ordering read.
void init_piece_square_tables();

struct EvalHashEntry {
    uint64_t key;
    int16_t eval;
    int16_t lazy;
    uint16_t flags;
};

struct PawnHashEntry {
    uint64_t key;
    PawnInfo info;
    uint32_t score;  // packed ScorePair, White minus Black, mg in the low half
};

// Hash tables of one processor. Count 0 keeps the present count. The
// evaluation hash keeps a power of two (a request that is not one is rounded
// down); the pawn hash takes any count, since its slot is a multiply-high
// reduction of the key. The old table is freed first; when the count does
// not fit it is halved until it does, and false is returned (the count in
// force is then the one obtained).
bool resize_eval_hash(Processor& p, uint32_t count);
bool resize_pawn_hash(Processor& p, uint32_t count);
void free_eval_tables(Processor& p);
void clear_eval_tables(Processor& p);  // zero-fills both tables
uint32_t eval_hash_count();  // the counts in force, given to processors started later
uint32_t pawn_hash_count();

constexpr uint32_t EVAL_HASH_PRESET = 256;
constexpr uint32_t PAWN_HASH_PRESET = 256;

// hash_key holds no side to move, the evaluation depends on it (pawn races):
// the evaluation hash mixes this into the key when Black is to move.
constexpr HashKey EVAL_BLACK_TO_MOVE = 0x7F4A7C159E3779B9ull;
inline HashKey eval_hash_key(const Board& b) {
    return b.hash_key ^ (b.player == BLACK ? EVAL_BLACK_TO_MOVE : 0);
}

inline uint32_t eval_hash_slot(HashKey key, uint32_t count) { return uint32_t(key) & (count - 1); }
// Stays below count for every count, power of two or not.
inline uint32_t pawn_hash_slot(uint64_t key, uint32_t count) {
    return uint32_t((uint64_t(uint32_t(key)) * count) >> 32);
}

// Probes and stores on the tables of the searcher's processor; values are
// White's view. A processor without tables misses and stores nothing.
bool probe_eval_hash(const Searcher& s, HashKey key, int& eval, int& lazy, int& flags);
void store_eval_hash(const Searcher& s, HashKey key, int eval, int lazy, int flags);
bool probe_pawn_hash(const Searcher& s, uint64_t key, uint32_t& score, PawnInfo& info);
void store_pawn_hash(const Searcher& s, uint64_t key, uint32_t score, const PawnInfo& info);
// Zeroes the two slots the searcher's position maps to, so that the next
// evaluation of it starts cold without clearing whole tables.
void clear_eval_slots(const Searcher& s);

constexpr int EVAL_FULL = 0, EVAL_LAZY = 1, EVAL_QUICK = 2;

// The score of s's position from the side to move's view. Full mode always
// evaluates completely; lazy may return early when the score is far outside
// the current ply's window; quick returns at the first lazy check with an
// estimate. Writes eval, lazy_score, eval_flags and eval_key of the current
// PlyState; returns eval.
int evaluate(Searcher& s, int mode);
constexpr uint16_t EVAL_INEXACT = 1;  // eval_flags bit 0
