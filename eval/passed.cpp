// Passed pawns: their value by rank, support and king distances, pawn
// races when the defender has no pieces, the kings' distance to the pawns
// in pawn endings, and a lone knight against pawns on both wings.
#include "eval/eval_internal.h"

using namespace eval_detail;

namespace {

constexpr int passed_base[8] = {0, 8, 14, 23, 45, 83, 113, 0};
constexpr int king_proximity[8] = {0, 20, 60, 100, 140, 140, 140, 140};

// 0 without pawns, else 1 + the integer part of the mean file index.
int pawn_centre_file(uint8_t files) {
    if (!files) return 0;
    int sum = 0;
    for (int f = 0; f < 8; f++)
        if (files >> f & 1) sum += f;
    return 1 + sum / std::popcount(files);
}

// Sum of colour C's passed pawns (C's own view). race is lowered to the
// fewest moves of an unstoppable passer when the defender has no pieces.
template <int C>
int passers(Searcher& s, const EvalState& e, int& race) {
    constexpr int O = 1 - C;
    constexpr int fwd = C == WHITE ? 16 : -16;
    constexpr int own_pawn = 6 * C + 6;
    const int* b = s.board;
    const PawnInfo& info = s.pawn_info;
    const uint8_t passed = C == WHITE ? info.white_passed : info.black_passed;
    const int own_king = e.king[C], enemy_king = e.king[O];
    const int enemy_units = s.material[O];
    int sum = 0;
    for (uint8_t rest = passed; rest; rest &= uint8_t(rest - 1)) {
        const int f = std::countr_zero(rest);
        const uint8_t m = e.file_mask(C, f);
        const int rank = C == WHITE ? highest_rank(m) : lowest_rank(m);
        const int sq = rank * 16 + f;
        const int r = C == WHITE ? rank : 7 - rank;
        const int v = passed_base[r];

        int p = (b[sq - 1] == own_pawn || b[sq + 1] == own_pawn) ? 2 * v : v;
        if (b[sq + fwd] != EMPTY) p -= v / 2;
        if (b[sq - fwd - 1] == own_pawn || b[sq - fwd + 1] == own_pawn) p += v / 4;

        const int d = distance(own_king, sq);
        const int away = std::abs(file_of(enemy_king) - f);
        if (enemy_units <= 8)
            p += (9 - d) * v / 12 + away * v / 8;
        else
            p += (9 - d) * v / 16 + away * v / 12;

        if (enemy_units == 0) {
            // Square rule, counted in moves: the defender's move costs one,
            // every man in the way one more, the double step saves one.
            int moves = 7 - r + (s.player == O ? 1 : 0);
            const Bitboard beyond = C == WHITE ? (rank < 7 ? ~0ull << (8 * rank + 8) : 0)
                                               : (rank > 0 ? ~0ull >> (64 - 8 * rank) : 0);
            const Bitboard path = (FILE_A_BB << f) & beyond;
            moves += popcount(s.all_bb & path);
            if (r == 1 && b[sq + fwd] == EMPTY && b[sq + 2 * fwd] == EMPTY) moves--;
            const int promotion = (C == WHITE ? 0x70 : 0) + f;
            if (moves < distance(enemy_king, promotion)) race = std::min(race, moves);
            s.pstack->eval_flags |= EVAL_INEXACT;
        }
        sum += p;
    }
    return sum;
}

}  // namespace

namespace eval_detail {

int evaluate_passed_pawns(Searcher& s, const EvalState& e) {
    const PawnInfo& info = s.pawn_info;
    int race[2] = {7, 7};
    int sum[2];
    sum[WHITE] = passers<WHITE>(s, e, race[WHITE]);
    sum[BLACK] = passers<BLACK>(s, e, race[BLACK]);

    if (race[WHITE] < race[BLACK])
        sum[WHITE] += 600;
    else if (race[BLACK] < race[WHITE])
        sum[BLACK] += 600;

    if (s.material[WHITE] == 0 || s.material[BLACK] == 0) {
        const int centre = pawn_centre_file(info.white_files | info.black_files);
        const int cw = 7 - std::abs(centre - file_of(e.king[WHITE]));
        const int cb = 7 - std::abs(centre - file_of(e.king[BLACK]));
        // cw and cb lie in -1..7 and never differ by more than 7.
        if (cw > cb)
            sum[WHITE] += king_proximity[std::min(cw - cb, 7)];
        else
            sum[BLACK] += king_proximity[std::min(cb - cw, 7)];
    }

    for (int c = WHITE; c <= BLACK; c++) {
        const int o = 1 - c;
        if (s.pawn_count[c] > 0 && s.material[o] == 3 && s.man_count[6 * o + KNIGHT] == 1) {
            const uint8_t files = c == WHITE ? info.white_files : info.black_files;
            const int spread = (7 - std::countl_zero(files)) - std::countr_zero(files);
            const bool has_passer = (c == WHITE ? info.white_passed : info.black_passed) != 0;
            if (has_passer)
                sum[c] += spread > 2 ? 50 : 25;
            else
                sum[c] += spread > 2 ? 25 : 12;
        }
    }

    return sum[WHITE] - sum[BLACK];
}

}  // namespace eval_detail
