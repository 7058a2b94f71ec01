// Shared set-up of the evaluation tests: tables built once, processor 0
// with its hash tables, and a searcher of the tests' own on processor 0.
// In a namespace of its own: the search tests, linked into the same
// program, have a find_move of another kind (any generated move, legal or
// not), and two inline functions of one name must not differ.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "harness/engine_setup.h"
#include "harness/move_lists.h"
#include "parallel/parallel.h"
#include "searcher/searcher.h"

namespace eval_test {

inline void init_eval_tests() {
    static bool done = false;
    if (done) return;
    done = true;
    test_support::init_tables();
    if (!processors[0].eval_table) resize_eval_hash(processors[0], 0);
    if (!processors[0].pawn_table) resize_pawn_hash(processors[0], 0);
}

inline Searcher& eval_searcher() {
    static Searcher* s = new Searcher;  // too large for the stack, built once
    s->processor_id = 0;
    return *s;
}

// Sets the position and evaluates it with both tables of processor 0 empty.
inline int cold_eval(Searcher& s, const char* fen, int mode = EVAL_FULL) {
    EXPECT_TRUE(s.set_board(fen)) << fen;
    clear_eval_tables(processors[0]);
    return evaluate(s, mode);
}

// The first four fields of every line with at least four fields.
inline std::vector<std::string> read_epd_positions(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[4];
        if (!(fields >> f[0] >> f[1] >> f[2] >> f[3])) continue;
        if (f[0][0] == '#') continue;
        out.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3]);
    }
    return out;
}

// The legal moves of the position, in generation order.
using test_support::legal_moves;

// The legal move written in coordinates ("e2e4", "e7e8q"), 0 when none.
inline Move find_move(Searcher& s, const char* text) {
    char buffer[8] = {};
    for (int i = 0; i < 7 && text[i]; i++) buffer[i] = text[i];
    Move partial = text_to_move(buffer);
    if (!partial) return 0;
    if (move_promotion(partial)) partial += Move(6 * s.player) << 24;
    for (Move m : legal_moves(s))
        if ((m & MOVE_TEXT_MASK) == partial) return m;
    return 0;
}

// Plays the moves as search moves (ply advances with each).
inline void push_moves(Searcher& s, std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
        Move m = find_move(s, text);
        ASSERT_NE(m, 0u) << text;
        s.push_move(m);
    }
}

}  // namespace eval_test
