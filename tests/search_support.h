// Shared set-up of the search tests: tables, processor 0 bound to the root
// searcher, quiet fixed-depth limits.
#pragma once

#include <string>

#include "engine/engine.h"
#include "eval/eval.h"
#include "harness/engine_setup.h"
#include "parallel/parallel.h"
#include "search/search.h"
#include "searcher/searcher.h"

inline void init_search_tests() {
    static bool done = false;
    if (done) return;
    done = true;
    test_support::init_tables();
    init_processors();
    if (!root_searcher) root_searcher = &searcher_blocks[0];
    searcher_blocks[0].in_use = 1;
    searcher_blocks[0].processor_id = 0;
    processors[0].searcher = root_searcher;
    processors[0].state = PROC_WORKING;
    resize_hash(1 << 12);
}

using test_support::set_depth_limit;

// Sets s to fen; false on a rejected text.
inline bool setup(Searcher& s, const char* fen) { return s.set_board(fen); }

// The generated move of s with the coordinate text (e2e4, e7e8q), or 0.
inline Move find_move(Searcher& s, const char* text) {
    int saved = s.pstack->count;
    s.pstack->count = 0;
    s.gen_all();
    Move found = 0;
    for (int i = 0; i < s.pstack->count && !found; i++) {
        char buffer[16];
        move_to_text(s.pstack->moves[i], buffer);
        for (char* c = buffer; *c; c++)
            if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
        if (std::string(buffer) == text) found = s.pstack->moves[i];
    }
    s.pstack->count = saved;
    return found;
}
