// Static evaluation: piece-square tables, material and draw scales, pawn
// structure with its pawn hash, piece activity, king safety, passed pawns,
// and the per-processor evaluation hash.
#pragma once

#include <cstdint>

#include "board/board.h"

// [piece][sq] is the middlegame value of piece on sq (material included),
// [piece][sq + 8] its endgame value.
extern int32_t PieceSquareTable[14][128];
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

struct Processor;
// count 0 keeps the present count; otherwise a power of two.
void resize_eval_hash(Processor& p, uint32_t count);
void resize_pawn_hash(Processor& p, uint32_t count);
void free_eval_tables(Processor& p);
void clear_eval_tables(Processor& p);
uint32_t eval_hash_count();
uint32_t pawn_hash_count();

constexpr int EVAL_FULL = 0, EVAL_LAZY = 1, EVAL_QUICK = 2;
