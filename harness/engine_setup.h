// Start-up pieces shared by the tests and the benchmarks: the board and
// evaluation tables, and the limits of a fixed-depth search.
#pragma once

#include "board/board.h"
#include "engine/engine.h"
#include "eval/eval.h"

namespace test_support {

// The move-vector, bitboard and piece-square tables, built once.
inline void init_tables() {
    static bool done = false;
    if (done) return;
    done = true;
    init_vector_table();
    init_bitboards();
    init_piece_square_tables();
}

// Limits of an "sd" search that no clock can stop.
inline void set_depth_limit(int depth) {
    time_control.untimed_search = false;
    time_control.ponder_phase = false;
    time_control.move_time = NO_MOVE_TIME;
    time_control.max_depth = depth;
    time_control.search_time = NO_MOVE_TIME;
    time_control.max_time = NO_MOVE_TIME;
}

}  // namespace test_support
