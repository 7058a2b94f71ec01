// Shared set-up of the search tests: tables, processor 0 bound to the root
// searcher, quiet fixed-depth limits.
#pragma once

#include "board/board.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "parallel/parallel.h"
#include "search/search.h"

inline void init_search_tests() {
    static bool done = false;
    if (done) return;
    done = true;
    init_vector_table();
    init_bitboards();
    init_piece_square_tables();
    init_processors();
    if (!root_searcher) root_searcher = &searcher_blocks[0];
    searcher_blocks[0].in_use = 1;
    searcher_blocks[0].processor_id = 0;
    processors[0].searcher = root_searcher;
    processors[0].state = PROC_WORKING;
    resize_hash(1 << 12);
}

// Limits of an "sd" search that no clock can stop.
inline void set_depth_limit(int depth) {
    time_control.untimed_search = 0;
    time_control.ponder_phase = 0;
    time_control.move_time = NO_MOVE_TIME;
    time_control.max_depth = depth;
    time_control.search_time = NO_MOVE_TIME;
    time_control.max_time = NO_MOVE_TIME;
}

// Sets s to fen; false on a rejected text.
inline bool setup(Searcher& s, const char* fen) { return s.set_board(fen); }
