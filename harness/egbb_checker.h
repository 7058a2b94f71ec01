// One ply of play against the bitbase library's answers, with a move
// generator of its own: a position's value must be the best of its moves'
// values seen one ply further (mated or stalemate where there is no move).
// Captures and promotions lead into the smaller tables; a double step that
// can be taken en passant is valued with that capture. Used by the tests
// (random positions) and by bench/egbb_verify (every position).
#pragma once

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

namespace test_support {

// A position in the library's terms: engine piece codes (K1 Q2 R3 B4 N5 P6,
// black + 6), squares a1 = 0 .. h8 = 63, unused slots (0, 0).
struct EgbbPosition {
    int stm, wk, bk;
    int piece[3] = {0, 0, 0};
    int square[3] = {0, 0, 0};
};

using EgbbProbeFn = int (*)(int, int, int, int, int, int, int, int, int);

struct Board {
    std::array<int, 64> at{};  // engine piece codes, 0 empty
    int stm = 0;
};

inline int colour(int piece) { return piece > 6 ? 1 : 0; }
inline int kind(int piece) { return piece > 6 ? piece - 6 : piece; }
inline bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

inline bool attacked(const Board& b, int sq, int by) {
    int f = sq & 7, r = sq >> 3;
    static const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (auto& j : knight)
        if (on_board(f + j[0], r + j[1])) {
            int p = b.at[(r + j[1]) * 8 + f + j[0]];
            if (p && colour(p) == by && kind(p) == 5) return true;
        }
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr) {
            if (!df && !dr) continue;
            for (int n = 1, ff = f + df, rr = r + dr; on_board(ff, rr); ++n, ff += df, rr += dr) {
                int p = b.at[rr * 8 + ff];
                if (!p) continue;
                if (colour(p) == by) {
                    int k = kind(p);
                    bool diagonal = df && dr;
                    if (k == 2 || (k == 3 && !diagonal) || (k == 4 && diagonal)) return true;
                    if (n == 1 && k == 1) return true;
                    if (n == 1 && k == 6 && diagonal && dr == (by == 0 ? -1 : 1)) return true;
                }
                break;
            }
        }
    return false;
}

inline int king_square(const Board& b, int c) {
    for (int s = 0; s < 64; ++s)
        if (b.at[s] == 1 + 6 * c) return s;
    return -1;
}

inline EgbbPosition position_of(const Board& b) {
    EgbbPosition p{};
    p.stm = b.stm;
    int n = 0;
    for (int s = 0; s < 64; ++s) {
        int piece = b.at[s];
        if (piece == 1)
            p.wk = s;
        else if (piece == 7)
            p.bk = s;
        else if (piece) {
            p.piece[n] = piece;
            p.square[n++] = s;
        }
    }
    return p;
}

// One ply further: a value of the side to move from its opponent's.
inline int back_one_ply(int v) { return v > 0 ? -v + 40 : v < 0 ? -v - 40 : 0; }

struct EgbbChecker {
    EgbbProbeFn probe_fn;
    std::string failure;
    int ep_changes = 0;  // double steps whose value the capture en passant changed

    int probe(const Board& b) {
        EgbbPosition p = position_of(b);
        int v = probe_fn(p.stm, p.wk, p.bk, p.piece[0], p.square[0], p.piece[1], p.square[1], p.piece[2],
                         p.square[2]);
        if (v == 99999 && failure.empty()) failure = "a legal position refused";
        return v;
    }

    // The value of the side to move after the move that made b, knowing
    // that the pawn on ep_pawn (or -1) has just made a double step.
    int value_after(const Board& b, int ep_pawn) {
        int v = probe(b);
        if (ep_pawn < 0) return v;
        int dir = b.stm == 0 ? 8 : -8;
        for (int side : {-1, 1}) {
            int f = (ep_pawn & 7) + side;
            if (f < 0 || f > 7) continue;
            int from = ep_pawn - (ep_pawn & 7) + f;
            if (b.at[from] != 6 + 6 * b.stm) continue;
            Board c = b;
            c.at[from] = 0, c.at[ep_pawn] = 0, c.at[ep_pawn + dir] = 6 + 6 * b.stm;
            c.stm = 1 - b.stm;
            if (attacked(c, king_square(c, b.stm), c.stm)) continue;
            int with_capture = std::max(v, back_one_ply(probe(c)));
            ep_changes += with_capture != v;
            v = with_capture;
        }
        return v;
    }

    // The best value over the moves of b; no legal move: mated or stalemate.
    int best_of_moves(const Board& b) {
        int best = -100000;
        bool any = false;
        auto play = [&](int from, int to, int promote, bool double_step) {
            Board c = b;
            c.at[to] = promote ? promote : b.at[from];
            c.at[from] = 0;
            c.stm = 1 - b.stm;
            if (attacked(c, king_square(c, b.stm), c.stm)) return;
            any = true;
            best = std::max(best, back_one_ply(value_after(c, double_step ? to : -1)));
        };
        for (int s = 0; s < 64; ++s) {
            int p = b.at[s];
            if (!p || colour(p) != b.stm) continue;
            int f = s & 7, r = s >> 3, k = kind(p);
            auto target = [&](int ff, int rr) {
                if (!on_board(ff, rr)) return false;
                int t = rr * 8 + ff;
                if (b.at[t] && colour(b.at[t]) == b.stm) return false;
                play(s, t, 0, false);
                return b.at[t] == 0;
            };
            if (k == 6) {
                int dir = b.stm == 0 ? 1 : -1, last = b.stm == 0 ? 7 : 0;
                auto pawn_to = [&](int t) {
                    if ((t >> 3) == last)
                        for (int q = 2; q <= 5; ++q) play(s, t, q + 6 * b.stm, false);
                    else
                        play(s, t, 0, false);
                };
                int t = s + 8 * dir;
                if (!b.at[t]) {
                    pawn_to(t);
                    if (r == (b.stm == 0 ? 1 : 6) && !b.at[t + 8 * dir]) play(s, t + 8 * dir, 0, true);
                }
                for (int df : {-1, 1})
                    if (on_board(f + df, r + dir)) {
                        int c = (r + dir) * 8 + f + df;
                        if (b.at[c] && colour(b.at[c]) != b.stm) pawn_to(c);
                    }
                continue;
            }
            if (k == 5) {
                static const int jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
                for (auto& j : jumps) target(f + j[0], r + j[1]);
                continue;
            }
            for (int df = -1; df <= 1; ++df)
                for (int dr = -1; dr <= 1; ++dr) {
                    if (!df && !dr) continue;
                    bool diagonal = df && dr;
                    if ((k == 3 && diagonal) || (k == 4 && !diagonal)) continue;
                    for (int n = 1; target(f + n * df, r + n * dr) && k != 1; ++n) {
                    }
                }
        }
        if (!any) return attacked(b, king_square(b, b.stm), 1 - b.stm) ? -10000 : 0;
        return best;
    }

    // Empty when the position agrees with its moves.
    std::string check(const Board& b) {
        int v = probe(b), best = best_of_moves(b);
        if (!failure.empty()) return failure;
        if (v == best) return "";
        std::ostringstream s;
        s << "stm " << b.stm << ":";
        for (int sq = 0; sq < 64; ++sq)
            if (b.at[sq]) s << " " << b.at[sq] << "@" << sq;
        s << " answers " << v << ", its moves " << best;
        return s.str();
    }
};

}  // namespace test_support
