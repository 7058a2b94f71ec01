// Line tests shared by the attack tests and make_move, kept inline so that
// make_move's check computation compiles into it. Internal to board/.
#pragma once

#include <cstdlib>

#include "board/board.h"

namespace board_lines {

// piece_key by 0x88 square, filled by init_bitboards.
extern HashKey piece_key88[14][128];

// Whether no man stands strictly between x and y (0x88 squares on a line).
inline bool line_open(const Board& b, int x, int y) { return !(between[sq64(x)][sq64(y)] & b.all_bb); }

// First man beyond `start` (exclusive) along d; 0 when the ray leaves the board.
inline int first_man(const int* board, int start, int d, int& s) {
    s = start + d;
    while (board[s] == EMPTY) s += d;
    return board[s] == OFF_BOARD ? 0 : board[s];
}

// The slider of `color` uncovered towards the king on k when the man on
// `from` leaves the line (0 when none); `s` gets its square.
inline int uncovered_slider(const Board& b, int from, int k, int color, int& s) {
    const int d = vector_table[from - k].step;
    if (d == 0 || !line_open(b, from, k)) return 0;
    const int c = first_man(b.board, from, d, s);
    return c && piece_color[c] == color && (piece_mask[c] & vector_table[s - k].attack_mask) ? c : 0;
}

// The slider of `color` that an en passant capture from `from`, taking the
// pawn on `captured_sq`, uncovers towards the king on k (0 when none).
inline int ep_uncovered_slider(const Board& b, int from, int captured_sq, int k, int color, int& s) {
    const int h = vector_table[captured_sq - k].step;
    if (h == 0 || h == 16 || h == -16) return 0;
    int near = captured_sq, far = captured_sq;
    if (h == 1 || h == -1) {  // king on the rank of both pawns: both squares empty out
        const bool from_nearer = std::abs(file_of(from) - file_of(k)) < std::abs(file_of(captured_sq) - file_of(k));
        near = from_nearer ? from : captured_sq;
        far = from_nearer ? captured_sq : from;
    }
    if (!line_open(b, near, k)) return 0;
    const int c = first_man(b.board, far, h, s);
    return c && piece_color[c] == color && (piece_mask[c] & vector_table[s - k].attack_mask) ? c : 0;
}

// The check a move of side C gives, as check_status below.
template <int C>
__attribute__((always_inline)) inline int check_status_for(const Board& b, Move m, int& checker) {
    constexpr int dir = C == WHITE ? 16 : -16;
    const int from = move_from(m), to = move_to(m);
    const int k = b.plist[6 * (C ^ 1) + KING]->sq;
    const int p = move_promotion(m) ? move_promotion(m) : move_piece(m);
    int result = 0;
    checker = 0;
    // A second discovered checker makes a double check even without a
    // direct one (an en passant capture can uncover two lines at once).
    auto discovered = [&](int s) {
        if (result & 2) {
            result = 3;
        } else {
            result |= 2;
            checker = s;
        }
    };

    // 1. Direct check by the man arriving on `to`.
    if (p == 6 * C + PAWN) {
        const int d = k - to;
        if (d == dir + 1 || d == dir - 1) result = 1;
    } else if (piece_mask[p] & vector_table[k - to].attack_mask) {
        const int t = piece_type[p];
        if (t == KING || t == KNIGHT) {
            result = 1;
        } else if (move_promotion(m) && vector_table[to - from].step == vector_table[to - k].step) {
            // Promoting along the line to the king: the pawn's own square,
            // still occupied in all_bb, lies between.
            if (line_open(b, from, k)) result = 1;
        } else if (line_open(b, to, k)) {
            result = 1;
        }
    }

    // 2. Discovered check by the man leaving `from`.
    const int d = vector_table[from - k].step;
    if (d != 0 && std::abs(d) != std::abs(vector_table[to - from].step)) {
        int s;
        if (uncovered_slider(b, from, k, C, s)) discovered(s);
    }

    if (m & (FLAG_CASTLE | FLAG_EP)) {
        if (m & FLAG_CASTLE) {
            // 3. The rook's check from its new square.
            const int r = to > from ? to - 1 : to + 1;
            constexpr int rook = 6 * C + ROOK;
            if (piece_mask[rook] & vector_table[r - k].attack_mask) {
                const bool open = rank_of(r) == rank_of(k) ? line_open(b, from, k) : line_open(b, r, k);
                if (open) discovered(r);
            }
        } else {
            // 4. Lines opened by the removal of the captured pawn.
            int s;
            if (ep_uncovered_slider(b, from, to - dir, k, C, s)) discovered(s);
        }
    }
    return result;
}

// Check status a move of the side to move gives (0 none, 1 direct,
// 2 discovered, 3 both or two discovered lines), on the position before
// the move; `checker` gets the square of the discovered checker.
inline int check_status(const Board& b, Move m, int& checker) {
    return b.player == WHITE ? check_status_for<WHITE>(b, m, checker) : check_status_for<BLACK>(b, m, checker);
}

}  // namespace board_lines
