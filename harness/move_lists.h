// Legal-move lists and a legal-tree counter for the tests and the
// benchmarks, in two independent forms: through the generators and the
// legality test, and by making every generated move and looking at the
// mover's king.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "searcher/searcher.h"

namespace test_support {

// Calls f(move) for every legal move in generation order: the evasions
// when in check, else every generated move that is_illegal lets through.
// The moves are generated into the list of the current ply.
template <class F>
inline void for_each_legal(Searcher& s, F&& f) {
    PlyState* ps = s.pstack;
    ps->count = 0;
    const bool check = s.in_check();
    if (check)
        s.gen_evasions();
    else
        s.gen_all();
    for (int i = 0; i < ps->count; i++) {
        const Move m = ps->moves[i];
        if (check || !s.is_illegal(m)) f(m);
    }
}

// Legal-tree leaf count; every leaf is made and taken back.
inline uint64_t count_legal(Searcher& s, int depth) {
    uint64_t n = 0;
    for_each_legal(s, [&](Move m) {
        if (depth <= 1) {
            s.make_move(m);
            s.unmake_move();
            n++;
        } else {
            s.push_move(m);
            n += count_legal(s, depth - 1);
            s.pop_move();
        }
    });
    return n;
}

// The legal moves in generation order, found without the legality test
// or the evasion generator: each generated move is made, kept when the
// mover's king is not attacked, and taken back.
inline std::vector<Move> legal_moves(Searcher& s) {
    PlyState& ps = *s.pstack;
    ps.count = 0;
    s.gen_all();
    Move generated[MAX_MOVES];
    const int count = std::min(ps.count, MAX_MOVES);
    for (int i = 0; i < count; i++) generated[i] = ps.moves[i];
    std::vector<Move> out;
    for (int i = 0; i < count; i++) {
        const Move m = generated[i];
        s.make_move(m);
        if (!s.attacked(s.player, s.king_square(s.opponent))) out.push_back(m);
        s.unmake_move();
    }
    return out;
}

}  // namespace test_support
