// The bitbase library's answers against one ply of play, with a move
// generator of the test's own: a position's value must be the best of its
// moves' values seen one ply further (mates and stalemates where there is no
// move). Captures and promotions lead into the smaller tables, a double step
// that can be taken en passant is valued with that capture. Random positions
// of every table, and in KPKP every position where a double step next to the
// other pawn is possible.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/egbb_library.h"

using test_support::EgbbLibrary;
using test_support::EgbbPosition;

namespace {

struct Board {
    std::array<int, 64> at{};  // engine piece codes, 0 empty
    int stm = 0;
};

int colour(int piece) { return piece > 6 ? 1 : 0; }
int kind(int piece) { return piece > 6 ? piece - 6 : piece; }
bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

bool attacked(const Board& b, int sq, int by) {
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

int king_square(const Board& b, int c) {
    for (int s = 0; s < 64; ++s)
        if (b.at[s] == 1 + 6 * c) return s;
    return -1;
}

EgbbPosition position_of(const Board& b) {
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
int back_one_ply(int v) { return v > 0 ? -v + 40 : v < 0 ? -v - 40 : 0; }

struct Checker {
    const EgbbLibrary& lib;
    std::string failure;
    int ep_changes = 0;  // double steps whose value the capture en passant changed

    int probe(const Board& b) {
        int v = lib.probe(position_of(b));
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

std::vector<int> pieces_of(const std::string& name) {
    std::vector<int> pieces;
    int c = -1;
    for (char ch : name) {
        if (ch == 'k') {
            ++c;
            continue;
        }
        pieces.push_back(int(std::string(" kqrbnp").find(ch)) + 6 * c);
    }
    return pieces;
}

const char* const TABLES[] = {"kqk",  "krk",  "kbk",  "knk",  "kpk",  "kqqk", "kqrk", "kqbk", "kqnk",
                              "krrk", "krbk", "krnk", "kbbk", "kbnk", "knnk", "kqkq", "kqkr", "kqkb",
                              "kqkn", "krkr", "krkb", "krkn", "kbkb", "kbkn", "knkn", "kqpk", "krpk",
                              "kbpk", "knpk", "kqkp", "krkp", "kbkp", "knkp", "kppk", "kpkp"};

}  // namespace

TEST(EgbbConsistency, RandomPositionsOfEveryTableAgreeWithTheirMoves) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    std::mt19937 rng(11);
    for (const char* name : TABLES) {
        std::vector<int> pieces = pieces_of(name);
        int checked = 0, failures = 0;
        while (checked < 2000) {
            Board b;
            b.stm = int(rng() % 2);
            bool ok = true;
            auto put = [&](int piece) {
                int s = int(rng() % 64);
                if (b.at[s] || (kind(piece) == 6 && (s < 8 || s > 55))) ok = false;
                b.at[s] = piece;
            };
            put(1), put(7);
            for (int p : pieces) put(p);
            if (!ok || lib.probe(position_of(b)) == 99999) continue;
            ++checked;
            Checker c{lib, ""};
            std::string e = c.check(b);
            if (!e.empty() && failures++ < 3) ADD_FAILURE() << name << ": " << e;
        }
        EXPECT_EQ(failures, 0) << name;
    }
}

TEST(EgbbConsistency, DoubleStepsBesideTheOtherPawnInKpkpAgreeWithTheirMoves) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    int checked = 0, failures = 0, ep_changes = 0;
    for (int stm = 0; stm < 2; ++stm)
        for (int file = 0; file < 8; ++file)
            for (int side : {-1, 1}) {
                if (file + side < 0 || file + side > 7) continue;
                // The side to move has a pawn on its second rank, the other
                // pawn stands beside the square of its double step.
                int own = stm == 0 ? 8 + file : 48 + file;
                int other = stm == 0 ? 24 + file + side : 32 + file + side;
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk) {
                        Board b;
                        b.stm = stm;
                        if (wk == bk || wk == own || wk == other || bk == own || bk == other) continue;
                        b.at[wk] = 1, b.at[bk] = 7;
                        b.at[own] = 6 + 6 * stm, b.at[other] = 12 - 6 * stm;
                        int v = lib.probe(position_of(b));
                        if (v == 99999) continue;
                        ++checked;
                        Checker c{lib, ""};
                        std::string e = c.check(b);
                        if (!e.empty() && failures++ < 5) ADD_FAILURE() << "kpkp: " << e;
                        ep_changes += c.ep_changes;
                    }
            }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 50000);
    // The capture must matter somewhere, or the check proves nothing.
    std::printf("kpkp: %d positions checked, %d double steps valued by the capture en passant\n", checked,
                ep_changes);
    EXPECT_GT(ep_changes, 100);
}
