// Time allocation for every kind of clock, and the commands that set the clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "engine/engine.h"

namespace {

// The tables fill this by position, so the order of the fields matters. A row may stop early and
// leave the remaining fields at their defaults.
struct Clock {
    int control_moves = 0;
    int increment = 0;
    int engine_time = 0;
    int move_time = NO_MOVE_TIME;
    int max_depth = NO_DEPTH_LIMIT;
    int ponder_phase = 0;
    int fresh = 0;
    int move_overhead = 0;
};

// The rows give h in half-moves: with 40 moves per control, 78 means 39 moves made by each side
// and one left, and 80 starts the next control.
struct Allocation {
    const char* name;
    Clock clock;
    int h;
    int search_time;
    int max_time;
};

// fresh_position and thinking.pvstyle are globals, so they are set before set_search_time and put
// back to false and 0 after it; otherwise later tests would inherit them.
TimeControl allocate(const Clock& c, int h) {
    TimeControl tc;
    tc.control_moves = c.control_moves;
    tc.increment = c.increment;
    tc.engine_time = c.engine_time;
    tc.move_time = c.move_time;
    tc.max_depth = c.max_depth;
    tc.ponder_phase = c.ponder_phase;
    tc.move_overhead = c.move_overhead;
    fresh_position = c.fresh;
    thinking.pvstyle = 1;  // no allocation line
    tc.set_search_time(h);
    fresh_position = false;
    thinking.pvstyle = 0;
    return tc;
}

// In the 300000 ms rows 1500 ms are held back, leaving 298500. Sudden death takes a fortieth as
// soft limit, 7462, and a quarter as hard limit, 74625; pondering divides both by four, and a
// fresh position doubles the soft limit alone. On the last move of a control both limits are the
// full 298500. With 30 ms overhead the same steps start from 299970: 298470 / 40 = 7461 and 298470
// / 4 = 74617. A huge increment can lift the soft limit above the hard one.
const Allocation allocations[] = {
    // moves per control, increment, clock, fixed time, depth, ponder, fresh
    {"40 moves in 5 min, first move", {40, 0, 300000}, 0, 7088, 149250},
    {"40 moves, last move of the control", {40, 0, 300000}, 78, 298500, 298500},
    {"40 moves, two moves left", {40, 0, 300000}, 76, 141787, 223875},
    {"40 moves, three moves left", {40, 0, 300000}, 74, 94525, 199000},
    {"40 moves, eight moves left", {40, 0, 300000}, 64, 35446, 74625},
    {"40 moves, second control", {40, 0, 300000}, 80, 7088, 149250},
    {"increment", {0, 12000, 120000}, 0, 15385, 59250},
    {"sudden death", {0, 0, 300000}, 0, 7462, 74625},
    {"1000 ms left", {1, 0, 1000}, 0, 699, 699},
    {"1500 ms left", {1, 0, 1500}, 0, 1049, 1049},
    {"1501 ms left", {1, 0, 1501}, 0, 1, 1},
    {"pondering takes a quarter", {0, 0, 300000, NO_MOVE_TIME, NO_DEPTH_LIMIT, 1}, 0, 1865, 18656},
    {"fresh position doubles the soft limit",
     {0, 0, 300000, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 1}, 0, 14924, 74625},
    {"fixed time ignores the clocks, keeping 150 ms in hand", {40, 0, 100, 5000}, 12, 4850, 4850},
    {"one second per move keeps a fifth in hand", {40, 0, 100, 1000}, 12, 850, 850},
    {"no time per move", {40, 0, 100, 0}, 12, 0, 0},
    {"depth limit", {40, 0, 300000, NO_MOVE_TIME, 6}, 12, NO_MOVE_TIME, NO_MOVE_TIME},
    {"fixed time wins over a depth limit", {0, 0, 300000, 2000, 6}, 0, 1850, 1850},
    // Under 50 ms the move must come within half of the clock; 2 ms of the
    // half are kept for the last poll, the unwinding and the announcement.
    {"10 ms left, last move of the control", {1, 0, 10}, 0, 3, 3},
    {"49 ms left, last move of the control", {1, 0, 49}, 0, 22, 22},
    {"50 ms left is no tiny clock", {1, 0, 50}, 0, 34, 34},
    {"4 ms left", {2, 0, 4}, 0, 0, 0},
    // Clocks a GUI may send after a time loss or by mistake.
    {"negative move count counts as sudden death", {-40, 0, 300000}, 10, 7462, 74625},
    {"empty clock", {40, 0, 0}, 0, 0, 0},
    {"negative clock", {0, 0, -2000}, 0, -34, -349},
    {"huge increment saturates", {0, INT_MAX, 300000}, 0, INT_MAX, 149250},
    {"huge clock, last move", {1, 0, INT_MAX}, 0, INT_MAX - 1500, INT_MAX - 1500},
    {"huge clock, two moves left", {2, 0, INT_MAX}, 0, 1020054019, 1610611610},
    // The move overhead comes off the clock first; not off a fixed time per
    // move (which keeps its own margin), nor off a clock that has run out.
    {"sudden death, 30 ms overhead", {0, 0, 300000, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 0, 30}, 0,
     7461, 74617},
    {"1030 ms left, 30 ms overhead", {1, 0, 1030, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 0, 30}, 0, 699,
     699},
    {"tiny clock after the overhead", {1, 0, 40, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 0, 30}, 0, 3, 3},
    {"overhead above the clock", {1, 0, 20, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 0, 30}, 0, 0, 0},
    {"fixed time keeps its own margin", {40, 0, 100, 5000, NO_DEPTH_LIMIT, 0, 0, 30}, 12, 4850, 4850},
    {"negative clock with overhead", {0, 0, -2000, NO_MOVE_TIME, NO_DEPTH_LIMIT, 0, 0, 30}, 0, -34,
     -349},
};

TEST(SetSearchTime, WorkedAllocations) {
    for (const Allocation& a : allocations) {
        TimeControl tc = allocate(a.clock, a.h);
        EXPECT_EQ(tc.search_time, a.search_time) << a.name;
        EXPECT_EQ(tc.max_time, a.max_time) << a.name;
    }
}

// Whatever the clock and the move count, the hard limit keeps a margin of
// what is on the clock: 1.5 s, or 30% of a shorter clock.
TEST(SetSearchTime, HardLimitNeverReachesTheClock) {
    // 1500 and 1501 lie on both sides of the switch between the two margins, and 1 << 30 tests the
    // arithmetic with a large int.
    const int clocks[] = {1, 10, 100, 350, 999, 1500, 1501, 2000, 3100, 10000, 60000, 1 << 30};
    const int moves[] = {-7, 0, 1, 2, 3, 5, 8, 9, 40, 1000};
    const int increments[] = {0, 1000};
    for (int clock : clocks)
        for (int m : moves)
            for (int inc : increments)
                for (int h = 0; h < 200; h += 7)
                    for (int ponder = 0; ponder < 2; ponder++) {
                        TimeControl tc = allocate({m, inc, clock, NO_MOVE_TIME, NO_DEPTH_LIMIT, ponder}, h);
                        // For 1000 ms the margin is 1000 - 700 = 300, so the hard limit may be at
                        // most 700. For 1501 ms it is 1500, which leaves 1 ms.
                        long long margin = clock <= 1500 ? clock - (long long)(clock * 0.7) : 1500;
                        EXPECT_LE(tc.max_time, clock - margin) << clock << " " << m << " " << h;
                        EXPECT_GE(tc.max_time, 0);
                        EXPECT_GE(tc.search_time, 0);
                    }
}

TEST(SetSearchTime, TinyClocksLeaveHalfTheClock) {
    for (int clock = 0; clock < 50; clock++)
        for (int m : {0, 1, 2, 3, 10, 40})
            for (int inc : {0, 1000})
                for (int h : {0, 2, 4, 18, 78})
                    for (int ponder = 0; ponder < 2; ponder++)
                        for (int fresh = 0; fresh < 2; fresh++) {
                            TimeControl tc = allocate(
                                {m, inc, clock, NO_MOVE_TIME, NO_DEPTH_LIMIT, ponder, fresh}, h);
                            // At 49 ms the bound is 49 / 2 - 2 = 22 ms; below 4 ms the difference
                            // is negative and max turns it into 0.
                            EXPECT_LE(tc.max_time, std::max(0, clock / 2 - 2)) << clock << " " << m;
                            // Even the doubling for a fresh position must not lift the soft limit
                            // past the hard one here.
                            EXPECT_LE(tc.search_time, tc.max_time) << clock << " " << m;
                            EXPECT_GE(tc.search_time, 0);
                        }
}

// Runs one command line through the interpreter.
void run(const char* line) {
    // strtok writes into its text, so the constant line is copied first. At most 255 characters
    // are copied, which leaves the last byte of the zeroed static buffer at 0. The tokens point
    // into this buffer, so the next call overwrites them.
    static char text[256];
    static char* tokens[MAX_TOKENS + 1];
    strncpy(text, line, sizeof text - 1);
    int n = 0;
    for (char* t = strtok(text, " "); t && n < MAX_TOKENS; t = strtok(nullptr, " ")) tokens[n++] = t;
    // A null pointer marks the end of the list; the array's extra element keeps room for it even
    // with MAX_TOKENS tokens.
    tokens[n] = nullptr;
    parse_commands(tokens);
}

struct ClockCommand {
    const char* line;
    int engine_time, opponent_time, control_moves, increment, move_time, max_depth;
};

TEST(ClockCommands, SetTheRecord) {
    // Each row begins with a "level" that takes effect and also clears a fixed time or depth
    // limit, so rows do not depend on one another. 2:05 is 125 s, or 125000 ms. "time" and "otim"
    // count hundredths of a second, so 12345 becomes 123450. Of "st" and "sd" the later one
    // cancels the other. Values too large saturate at the ends of int, and fractions of a
    // millisecond are cut off: 0.0255 s gives 25. A second "level" that is incomplete or malformed
    // leaves the first one's clock in place.
    const ClockCommand cases[] = {
        {"level 40 5 0", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 0:30 0", 30000, 30000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 2:05 3", 125000, 125000, 0, 3000, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 x:30 3", 0, 0, 0, 3000, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 st 5 sd 8", 300000, 300000, 40, 0, NO_MOVE_TIME, 8},
        {"level 40 5 0 sd 8 st 5", 300000, 300000, 40, 0, 5000, NO_DEPTH_LIMIT},
        {"level 40 5 0 time 12345 otim 678", 123450, 6780, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 time 99999999999 otim -99999999999", INT_MAX, INT_MIN, 40, 0,
         NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 99999999 99999999", INT_MAX, INT_MAX, 40, INT_MAX, NO_MOVE_TIME,
         NO_DEPTH_LIMIT},
        {"level 40 5 0 st 99999999", 300000, 300000, 40, 0, INT_MAX, NO_DEPTH_LIMIT},
        {"level 40 5 0 time", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 level 7 3", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        // Increments in seconds with a fraction; malformed ones change nothing.
        {"level 0 0:10 0.1", 10000, 10000, 0, 100, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 1.25", 10000, 10000, 0, 1250, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 2", 10000, 10000, 0, 2000, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 .5", 10000, 10000, 0, 500, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 2.", 10000, 10000, 0, 2000, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 +0.0255", 10000, 10000, 0, 25, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 0:10 -1.5", 10000, 10000, 0, -1500, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 0 5 99999999.9", 300000, 300000, 0, INT_MAX, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 sd 8 level 0 0:10 0.1x", 300000, 300000, 40, 0, NO_MOVE_TIME, 8},
        {"level 40 5 0 level 0 0:10 abc", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 level 0 0:10 .", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 level 0 0:10 1e3", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 level 0 0:10 1,5", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
        {"level 40 5 0 level 0 0:10 -", 300000, 300000, 40, 0, NO_MOVE_TIME, NO_DEPTH_LIMIT},
    };
    for (const ClockCommand& c : cases) {
        run(c.line);
        const TimeControl& tc = time_control;
        EXPECT_EQ(tc.engine_time, c.engine_time) << c.line;
        EXPECT_EQ(tc.opponent_time, c.opponent_time) << c.line;
        EXPECT_EQ(tc.control_moves, c.control_moves) << c.line;
        EXPECT_EQ(tc.increment, c.increment) << c.line;
        EXPECT_EQ(tc.move_time, c.move_time) << c.line;
        EXPECT_EQ(tc.max_depth, c.max_depth) << c.line;
    }
    // The clock is global, and the last row would otherwise leave 40 moves in 5 minutes to the
    // tests that follow.
    run("level 10 1 0");  // back to the start-up clock
}

// "move_overhead": milliseconds, kept to 0 .. 5000.
TEST(ClockCommands, MoveOverhead) {
    // The order of the rows matters: "x" comes right after a row that leaves 5000, so its 0 shows
    // that an unreadable number does not keep the old value. The last row leaves the global
    // overhead at 0 for later tests.
    const std::pair<const char*, int> cases[] = {
        {"move_overhead 250", 250}, {"move_overhead -5", 0}, {"move_overhead 99999999999", 5000},
        {"move_overhead x", 0},     {"move_overhead", 0},
    };
    for (const auto& [line, value] : cases) {
        run(line);
        EXPECT_EQ(time_control.move_overhead, value) << line;
    }
}

}  // namespace
