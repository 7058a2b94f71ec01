// Clocks and time-control settings, and their translation into the soft and
// hard limits of one search.
#include <algorithm>
#include <climits>

#include "engine/engine.h"
#include "engine/game_control.h"

TimeControl time_control;

// Milliseconds kept in hand under a fixed time per move.
constexpr int FIXED_TIME_MARGIN = 150;

int clamp_int(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

// Soft limit search_time and hard limit max_time for a search at game ply h.
// Every product and sum is taken in 64 bits, so that no clock or increment
// the interface can send wraps a limit around to the other sign.
void TimeControl::set_search_time(int h) {
    if (move_time != NO_MOVE_TIME) {
        // A GUI that gives a fixed time per move flags the engine the moment
        // it is used up, so the search stops a little before it: the last
        // poll, unwinding and the announcement must fit in what is left.
        int margin = move_time > 0 ? std::min(move_time / 5, FIXED_TIME_MARGIN) : 0;
        search_time = max_time = move_time - margin;
        if (thinking.pvstyle != 1)
            print("[st = %dms, mt = %dms , hply = %d]\n", search_time, max_time, h);
        return;
    }
    if (max_depth != NO_DEPTH_LIMIT) {
        search_time = max_time = NO_MOVE_TIME;
        if (thinking.pvstyle != 1) print("[sd = %d , hply = %d]\n", max_depth, h);
        return;
    }

    // The move overhead comes off a clock that has time left; a clock that
    // has run out is read as it is.
    const int clock = engine_time > 0 ? std::max(0, engine_time - std::max(move_overhead, 0))
                                      : engine_time;

    // The budget keeps 1.5 s in hand, or 30% of a clock that is shorter.
    // The product is taken at extended precision, so that 1000 ms gives 699.
    long long t;
    if (clock <= 1500)
        t = (long long)((long double)clock * 0.7);
    else
        t = (long long)clock - 1500;
    if (ponder_phase) t /= 4;

    // A negative move count means nothing sensible; it is read as a base
    // time for the whole game, which can only spend less.
    int moves = control_moves < 0 ? 0 : control_moves;
    long long soft, hard;
    int moves_left;
    if (moves != 0) {
        int ply = h < 0 ? 0 : h;
        moves_left = moves_to_go > 0 ? moves_to_go : moves - (ply / 2) % moves;
        soft = t / moves_left;
        switch (moves_left) {
            case 1: hard = t; break;
            case 2: hard = 3 * t / 4; break;
            case 3: hard = 2 * t / 3; break;
            default: hard = moves_left <= 8 ? t / 4 : t / 2; break;
        }
        if (moves_left != 1) soft = (long long)(double(soft) * 0.95);
    } else if (increment != 0) {
        soft = t / 35 + increment;
        hard = t / 2;
        moves_left = 35;
    } else {
        soft = t / 40;
        hard = t / 4;
        moves_left = 40;
    }
    if (fresh_position) soft *= 2;
    if (clock >= 0 && clock < TINY_CLOCK) {
        // The move must arrive within half of a clock this short, the last
        // poll, the unwinding and the announcement included: they, and the
        // whole milliseconds of get_time, get the reserve.
        hard = std::min<long long>(hard, std::max(0, clock / 2 - TINY_CLOCK_RESERVE));
        soft = std::min(soft, hard);
    }

    search_time = clamp_int(soft);
    max_time = clamp_int(hard);
    if (thinking.pvstyle != 1)
        print("[st = %dms, mt = %dms , hply = %d , moves_left %d]\n", search_time, max_time, h,
              moves_left);
}
