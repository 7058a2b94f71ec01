// Shared state of one evaluation and the small helpers its parts use.
// Only the eval/ sources include this.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "board/board.h"
#include "eval/eval.h"

namespace eval_detail {

// Everything one call of evaluate() builds up. Pair halves are kept as int:
// no term can come near the 16-bit range, and int spares the casts.
struct EvalState {
    int mg[2];
    int eg[2];
    int scale[2];   // draw scale, 0..8
    int phase;      // sum of both sides' piece units
    int king[2];    // king squares (0x88)
    // files[c][f + 1]: bit r set when colour c has a pawn on file f, rank r.
    // Entries 0 and 9 stay empty so f - 1 and f + 1 need no edge test.
    uint8_t files[2][10];
    bool attacks[2];  // a queen and more than 9 piece units

    void add(int color, int m, int e) {
        mg[color] += m;
        eg[color] += e;
    }
    uint8_t file_mask(int color, int f) const { return files[color][f + 1]; }
};

constexpr Bitboard FILE_A_BB = 0x0101010101010101ull;
constexpr Bitboard FILE_H_BB = FILE_A_BB << 7;
constexpr Bitboard RANK_2_BB = 0xFFull << 8;
constexpr Bitboard RANK_7_BB = 0xFFull << 48;

inline int distance(int a, int b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}

inline int popcount(Bitboard b) { return std::popcount(b); }

// Highest and lowest set bit of a non-zero rank mask.
inline int highest_rank(uint8_t mask) { return 7 - std::countl_zero(mask); }
inline int lowest_rank(uint8_t mask) { return std::countr_zero(mask); }

// Ranks strictly ahead of rank r for a pawn of the colour, as a rank mask.
inline uint8_t ranks_ahead(int color, int r) {
    return color == WHITE ? uint8_t(0xFF << (r + 1)) : uint8_t((1u << r) - 1);
}

inline uint32_t pack_pair(int mg, int eg) {
    return uint32_t(uint16_t(int16_t(mg))) | uint32_t(uint16_t(int16_t(eg))) << 16;
}
inline int pair_mg(uint32_t p) { return int16_t(uint16_t(p & 0xFFFF)); }
inline int pair_eg(uint32_t p) { return int16_t(uint16_t(p >> 16)); }

// Parts of the evaluation living in their own files.
uint32_t evaluate_pawns(Searcher& s, EvalState& e);                 // pawns.cpp
void evaluate_shelter(Searcher& s, const EvalState& e);             // pawns.cpp
int evaluate_passed_pawns(Searcher& s, const EvalState& e);         // passed.cpp
void evaluate_pieces(Searcher& s, EvalState& e);                    // pieces.cpp

}  // namespace eval_detail
