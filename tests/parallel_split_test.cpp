// Split points on the real functions: when a node splits, what the merge
// and the cutoff signal do to the split point, and whole searches with
// several threads in this process (counters, mates, aborts, what is left
// in use afterwards).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "search_support.h"

namespace {

const char* const middlegame = "r1bq1rk1/pp3ppp/2nbpn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";

// Processors 1..n marked idle without threads behind them: a split hands
// them worker searchers that nobody runs, so the test can look at them.
void fake_idle_processors(int n) {
    n_processors = n + 1;
    for (int i = 1; i <= n; i++) processors[i].set_state(PROC_IDLE);
    n_idle = n;
}

struct ParallelSplit : ::testing::Test {
    Searcher& s = searcher_blocks[0];  // the root searcher
    void SetUp() override {
        init_search_tests();
        init_processors();
        set_depth_limit(8);
        thinking.pvstyle = 1;
        clear_hash();
    }
    void TearDown() override {
        for (int i = 1; i < MAX_PROCESSORS; i++)
            if (processors[i].eval_table == nullptr) {  // a fake one
                processors[i].set_state(PROC_GONE);
                processors[i].searcher = nullptr;
            }
        init_processors();  // ends the real threads too
        thinking.pvstyle = 0;
    }
    // The root searcher at ply 1 of `fen` (no move made: only the split
    // fields matter here), its node after a first move at `plies` depth.
    void node_at_ply_1(const char* fen, int plies) {
        ASSERT_TRUE(setup(main_searcher, fen));
        s.copy_position(main_searcher);
        s.ply = 1;
        s.pstack = &s.plystack[1];
        s.stop_ply = 0;
        s.stop = 0;
        s.splits = s.bad_splits = 0;
        s.nodes = SPLIT_MIN_NODES;  // what its first move took
        PlyState& e = *s.pstack;
        e.entry_nodes = 0;
        e.depth = plies * 8;
        e.stage = 2;
        e.state = MOVE_LOOP;
        e.best_score = 10;
        e.best_move = find_move(s, "e3e4");
        e.alpha = 10;
        e.beta = 100;
        e.bound = EXACT;
        e.legal_moves = 1;
        e.pv_length = 2;
    }
};

TEST_F(ParallelSplit, WhenANodeSplits) {
    struct Case {
        const char* name;
        int plies, idle, stage, stop_ply, stopped, free_blocks;
        bool worker, splits;
        int starving = 0;  // processors that have waited long for work
        uint64_t searched = SPLIT_MIN_NODES;  // nodes the node has taken so far
    } cases[] = {
        {"five plies with an idle processor", 5, 1, 2, 0, 0, 127, false, true},
        {"four plies never", 4, 1, 2, 0, 0, 127, false, false},
        {"no idle processor", 8, 0, 2, 0, 0, 127, false, false},
        {"losing captures", 8, 1, 6, 0, 0, 127, false, false},
        {"quiet moves", 8, 1, 5, 0, 0, 127, false, true},
        {"a worker at the node its work began at", 8, 1, 2, 1, 0, 127, true, false},
        {"a worker below it", 8, 1, 2, 0, 0, 127, true, true},
        {"the root searcher at its first node", 8, 1, 2, 1, 0, 127, false, true},
        {"stopped from above", 8, 1, 2, 0, 1, 127, false, false},
        {"two free blocks: one helper", 8, 3, 2, 0, 0, 2, false, true},
        {"one free block: none", 8, 1, 2, 0, 0, 1, false, false},
        {"three plies while a processor starves", 3, 1, 2, 0, 0, 127, false, true, 1},
        {"two plies never", 2, 1, 2, 0, 0, 127, false, false, 1},
        {"three plies otherwise never", 3, 1, 2, 0, 0, 127, false, false, 0},
        {"a node that has cost too few nodes never", 8, 1, 2, 0, 0, 127, false, false, 1,
         SPLIT_MIN_NODES - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_processors();
        node_at_ply_1(middlegame, c.plies);
        fake_idle_processors(c.idle);
        s.pstack->stage = c.stage;
        s.stop_ply = c.stop_ply;
        s.stop = c.stopped;
        // Only the field matters: the split point is never merged here.
        s.master = c.worker ? &searcher_blocks[MAX_SEARCHER_BLOCKS - 1] : nullptr;
        n_starving = c.starving;
        s.nodes = c.searched;
        {
            std::lock_guard<SpinLock> guard(split_lock);
            while (free_block_count() > c.free_blocks) take_block(0);
        }
        const int used = blocks_in_use();
        EXPECT_EQ(try_split(s), c.splits);
        if (c.splits) {
            EXPECT_EQ(s.splits, 1);
            EXPECT_EQ(s.n_workers, std::min(c.idle, c.free_blocks - 1) + 1);
            EXPECT_EQ(blocks_in_use(), used + s.n_workers);
            Searcher* w = processors[0].searcher;
            ASSERT_NE(w, &s);
            EXPECT_EQ(w->master, &s);
            EXPECT_EQ(w->stop_ply, 1);
            EXPECT_EQ(w->processor_id, 0);
            EXPECT_EQ(w->plystack[1].best_move, 0u);
            EXPECT_EQ(w->plystack[1].alpha, 10);
            EXPECT_EQ(processors[1].load_state(), PROC_WORKING);
            EXPECT_EQ(processors[1].searcher->processor_id, 1);
        } else {
            EXPECT_EQ(s.splits, 0);
            EXPECT_EQ(s.n_workers, 0);
            EXPECT_EQ(processors[0].searcher, &s);
            EXPECT_EQ(blocks_in_use(), used);
        }
        s.master = nullptr;
        n_starving = 0;
        for (int i = 1; i < MAX_PROCESSORS; i++) {
            processors[i].set_state(PROC_GONE);
            processors[i].searcher = nullptr;
        }
        processors[0].searcher = &s;
    }
}

TEST(IdleWait, CountsAsStarvingFromItsWaitLimitUntilItEnds) {
    ASSERT_EQ(n_starving, 0);
    {
        IdleWait first, second;
        first.tick();
        second.tick();
        first.tick();  // at once: not yet
        EXPECT_EQ(n_starving, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(4 * STARVING_WAIT_US));
        first.tick();
        first.tick();  // counted once
        EXPECT_TRUE(first.starving());
        EXPECT_EQ(n_starving, 1);
        second.tick();
        EXPECT_EQ(n_starving, 2);
        second.end();  // a job came
        EXPECT_EQ(n_starving, 1);
        second.tick();  // a new wait starts its clock again
        EXPECT_FALSE(second.starving());
    }
    EXPECT_EQ(n_starving, 0);
}

TEST_F(ParallelSplit, AtMostFourHelpersJoinASplit) {
    node_at_ply_1(middlegame, 8);
    fake_idle_processors(7);
    ASSERT_TRUE(try_split(s));
    int working = 0, idle = 0;
    for (int i = 1; i < MAX_PROCESSORS; i++) {
        working += processors[i].load_state() == PROC_WORKING;
        idle += processors[i].load_state() == PROC_IDLE;
    }
    EXPECT_EQ(working, 4);
    EXPECT_EQ(idle, 3);
    EXPECT_EQ(s.n_workers, 5);
}

// A split point with two workers (processor 0 and 1), merged one at a time.
TEST_F(ParallelSplit, MergeFoldsResultsIntoTheSplitPoint) {
    struct Case {
        const char* name;
        int score, bound;
        int score_after, bound_after;
        bool line_copied, killers_copied;
    } cases[] = {
        // The worker's move becomes the best one: its killers come too.
        {"a fail high gives LOWER with its score", 250, LOWER, 250, LOWER, false, true},
        {"a worse result leaves the split point", 5, UPPER, 10, EXACT, false, false},
        {"a better exact result brings its line", 40, EXACT, 40, EXACT, true, true},
    };
    constexpr Move move = 0x1234, reply = 0x2345, killer = 0x3456;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_processors();
        node_at_ply_1(middlegame, 8);
        s.nodes = 1000;
        fake_idle_processors(1);
        ASSERT_TRUE(try_split(s));
        Searcher& w = *processors[1].searcher;
        Searcher& other = *processors[0].searcher;
        PlyState& we = w.plystack[1];
        we.best_score = c.score;
        we.bound = c.bound;
        we.best_move = move;
        we.pv[1] = move;
        we.pv[2] = reply;
        we.pv_length = 3;
        w.plystack[5].killers[0] = killer;
        w.nodes = 300;
        w.bad_splits = 1;
        {
            std::lock_guard<SpinLock> guard(split_lock);
            std::lock_guard<SpinLock> m_guard(s.lock);
            merge_worker(w, s);
        }
        EXPECT_EQ(s.pstack->best_score, c.score_after);
        EXPECT_EQ(s.pstack->bound, c.bound_after);
        EXPECT_EQ(s.pstack->best_move == move, c.score > 10);
        EXPECT_EQ(s.pstack->pv_length == 3 && s.pstack->pv[2] == reply, c.line_copied);
        EXPECT_EQ(s.plystack[5].killers[0] == killer, c.killers_copied);
        EXPECT_EQ(s.n_workers, 1);
        EXPECT_EQ(std::count(std::begin(s.workers), std::end(s.workers), &w), 0);
        EXPECT_EQ(std::count(std::begin(s.workers), std::end(s.workers), &other), 1);
        other.nodes = 700;
        {
            std::lock_guard<SpinLock> guard(split_lock);
            std::lock_guard<SpinLock> m_guard(s.lock);
            merge_worker(other, s);
        }
        EXPECT_EQ(s.nodes, 1000u + 300u + 700u);  // its own and every worker's
        EXPECT_EQ(s.bad_splits, 1);
        EXPECT_EQ(s.n_workers, 0);
        processors[1].set_state(PROC_GONE);
        processors[1].searcher = nullptr;
        processors[0].searcher = &s;
    }
}

TEST_F(ParallelSplit, CutoffStopsEveryWorkerBelowOnce) {
    node_at_ply_1(middlegame, 10);
    fake_idle_processors(3);
    ASSERT_TRUE(try_split(s));  // workers on processors 0 to 3
    // Processor 1's worker splits in its turn, to processor 4.
    Searcher& w1 = *processors[1].searcher;
    w1.ply = 2;
    w1.pstack = &w1.plystack[2];
    w1.plystack[2] = w1.plystack[1];
    w1.plystack[2].entry_nodes = 0;
    w1.nodes = SPLIT_MIN_NODES;  // the node below has cost enough to split
    n_processors = 5;
    processors[4].set_state(PROC_IDLE);
    n_idle = 1;
    ASSERT_TRUE(try_split(w1));
    Searcher& below = *processors[4].searcher;
    ASSERT_EQ(below.master, &w1);

    signal_cutoff(s);
    signal_cutoff(s);  // a second fail high at the same split point
    EXPECT_EQ(s.bad_splits, 1);
    EXPECT_EQ(s.stop, 0);  // the split point itself goes on
    for (Searcher* w : s.workers)
        if (w) {
            EXPECT_EQ(w->stop, 1);
        }
    EXPECT_EQ(below.stop, 1);
    for (int i = 1; i <= 4; i++) {
        processors[i].set_state(PROC_GONE);
        processors[i].searcher = nullptr;
    }
}

// Two live split points, the root searcher's at 8 plies and one below it
// at 6 (processor 1's worker split again): an idle processor joins the one
// with more depth left that is still open, or none.
TEST_F(ParallelSplit, LateJoinTakesTheDeepestOpenSplitPoint) {
    struct Case {
        const char* name;
        bool stop_upper, cutoff_upper, close_upper, close_lower;
        int joins;  // 0 none, 1 the upper split point, 2 the lower one
    } cases[] = {
        {"the deeper one", false, false, false, false, 1},
        {"not when stopped from above", true, false, false, false, 2},
        {"not after a fail high, nor below it", false, true, false, false, 0},
        {"not when its picker is dry", false, false, true, false, 2},
        {"none open", false, false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init_processors();
        node_at_ply_1(middlegame, 8);
        fake_idle_processors(2);
        ASSERT_TRUE(try_split(s));  // workers on processors 0, 1 and 2
        Searcher& w1 = *processors[1].searcher;
        w1.ply = 2;
        w1.pstack = &w1.plystack[2];
        w1.plystack[2] = w1.plystack[1];
        w1.plystack[2].depth = 6 * 8;
        w1.plystack[2].entry_nodes = 0;
        w1.nodes = SPLIT_MIN_NODES;
        n_processors = 5;
        processors[3].set_state(PROC_IDLE);
        n_idle = 1;
        ASSERT_TRUE(try_split(w1));  // workers on processors 1 and 3
        processors[4].set_state(PROC_IDLE);
        if (c.stop_upper) s.stop = 1;
        if (c.cutoff_upper) signal_cutoff(s);
        // A worker that finds the picker dry closes the split point.
        if (c.close_upper) s.split_closed = 1;
        if (c.close_lower) w1.split_closed = 1;

        const bool joined = late_join(processors[4]);
        EXPECT_EQ(joined, c.joins != 0);
        Searcher* late = processors[4].searcher;
        if (c.joins) {
            Searcher& m = c.joins == 1 ? s : w1;
            ASSERT_NE(late, nullptr);
            EXPECT_EQ(late->master, &m);
            EXPECT_EQ(late->stop_ply, m.ply);
            EXPECT_EQ(late->processor_id, 4);
            EXPECT_EQ(late->plystack[m.ply].alpha, m.plystack[m.ply].alpha);
            EXPECT_EQ(processors[4].load_state(), PROC_WORKING);
            EXPECT_EQ(std::count(std::begin(m.workers), std::end(m.workers), late), 1);
            // A fail high at its split point stops the late joiner too.
            signal_cutoff(m);
            EXPECT_EQ(late->stop, 1);
        } else {
            EXPECT_EQ(late, nullptr);
            EXPECT_EQ(processors[4].load_state(), PROC_IDLE);
        }
        s.stop = 0;
        for (int i = 1; i <= 4; i++) {
            processors[i].set_state(PROC_GONE);
            processors[i].searcher = nullptr;
        }
        processors[0].searcher = &s;
    }
}

// A late joiner that comes when the split point has just given its last
// move finds none, joins, and leaves the split point to its other worker.
TEST_F(ParallelSplit, ALateJoinerAfterTheLastMoveJoinsAtOnce) {
    node_at_ply_1("6k1/8/8/8/8/8/8/K6R w - - 0 1", 8);
    s.pstack->stage = 0;
    s.pstack->hash_move = 0;
    fake_idle_processors(1);
    ASSERT_TRUE(try_split(s));
    Searcher& first = *processors[0].searcher;
    Searcher& other = *processors[1].searcher;
    processors[2].set_state(PROC_IDLE);
    n_processors = 3;
    ASSERT_TRUE(late_join(processors[2]));
    Searcher& late = *processors[2].searcher;
    while (get_split_move(first)) {
    }
    EXPECT_EQ(s.split_closed, 1);
    EXPECT_FALSE(get_split_move(late));
    EXPECT_EQ(join_split(processors[2], late), nullptr);
    EXPECT_EQ(processors[2].load_state(), PROC_IDLE);
    EXPECT_FALSE(late_join(processors[2]));  // closed now
    EXPECT_EQ(join_split(processors[0], first), nullptr);
    EXPECT_EQ(join_split(processors[1], other), &s);
    EXPECT_EQ(blocks_in_use(), 1);
    for (int i = 1; i <= 2; i++) {
        processors[i].set_state(PROC_GONE);
        processors[i].searcher = nullptr;
    }
    s.processor_id = 0;
    processors[0].searcher = &s;
    processors[0].set_state(PROC_WORKING);
}

TEST_F(ParallelSplit, TheLastWorkerToJoinContinuesTheSplitPoint) {
    node_at_ply_1(middlegame, 8);
    fake_idle_processors(1);
    ASSERT_TRUE(try_split(s));
    Searcher& first = *processors[0].searcher;  // the splitter finishes first
    Searcher& last = *processors[1].searcher;
    EXPECT_EQ(join_split(processors[0], first), nullptr);
    EXPECT_EQ(processors[0].load_state(), PROC_IDLE);
    EXPECT_EQ(processors[0].searcher, nullptr);
    EXPECT_EQ(first.in_use, 0);
    EXPECT_EQ(join_split(processors[1], last), &s);
    EXPECT_EQ(processors[1].searcher, &s);
    EXPECT_EQ(s.processor_id, 1);
    EXPECT_EQ(blocks_in_use(), 1);
    processors[1].set_state(PROC_GONE);
    processors[1].searcher = nullptr;
    s.processor_id = 0;
    processors[0].searcher = &s;
    processors[0].set_state(PROC_WORKING);
}

// A worker's copy holds what its search reads, even in a block that held
// another game before: the game's repetitions since the last pawn move, the
// split node's and its parent's fields, and the killers below.
TEST_F(ParallelSplit, AWorkersCopyKeepsWhatItsSearchReads) {
    auto play = [](Searcher& p, const char* fen, std::initializer_list<const char*> moves) {
        ASSERT_TRUE(setup(p, fen));
        for (const char* m : moves) {
            const Move move = find_move(p, m);
            ASSERT_NE(move, 0u) << m;
            p.make_move(move);
        }
    };
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    Searcher& w = searcher_blocks[MAX_SEARCHER_BLOCKS - 1];
    play(main_searcher, middlegame, {"a2a3", "a7a6", "b2b3", "b7b6", "h2h3", "h7h6", "a3a4", "a6a5"});
    w.copy_position(main_searcher);  // an older game's records in the block
    play(main_searcher, start,
         {"e2e4", "e7e5", "d2d4", "d7d5", "c2c4", "c7c6", "g1f3", "b8d7", "c1d2", "d8e7", "d2c1", "e7d8"});
    s.copy_position(main_searcher);
    s.push_move(find_move(s, "f3g1"));
    s.plystack[0].eval = 17;
    s.plystack[1].eval = -23;
    s.plystack[3].killers[0] = find_move(s, "d7b8");
    w.copy_for_split(s);
    EXPECT_EQ(w.hash_key, s.hash_key);
    EXPECT_EQ(w.pstack, &w.plystack[1]);
    EXPECT_EQ(w.plystack[0].eval, 17);
    EXPECT_EQ(w.plystack[1].eval, -23);
    EXPECT_EQ(w.plystack[3].killers[0], s.plystack[3].killers[0]);
    // Back to the position after c7c6, eight plies before.
    w.push_move(find_move(w, "d7b8"));
    EXPECT_TRUE(w.is_draw());
    w.pop_move();
    EXPECT_EQ(w.hash_key, s.hash_key);
}

// A worker that fails high at the root searcher's first node, split there
// as the root does it, in the node's move loop or in its internal iterative
// deepening pass: its result reaches the split point, whose continuation
// ends the node (or the pass, with the worker's move as the table move and
// bound LOWER). The worker runs on this thread as processor 0 (the other
// worker, of a fake processor 1, joins at once); every move of a quiet
// middlegame fails high over a window far below its score.
TEST_F(ParallelSplit, AWorkersFailHighReachesTheSplitPoint) {
    for (const int state : {MOVE_LOOP, IID_LOOP}) {
        SCOPED_TRACE(state == IID_LOOP ? "iid pass" : "move loop");
        init_processors();
        // The worker enters the node afresh here: no table cutoff from the
        // case before.
        clear_hash();
        node_at_ply_1(middlegame, 5);
        s.stop_ply = 1;  // the root searcher's work begins at ply 1
        PlyState& e = *s.pstack;
        e.state = state;
        e.saved_depth = 6 * 8;
        e.alpha = e.saved_alpha = -501;
        e.beta = e.saved_beta = -500;
        e.node_type = CUT_NODE;
        e.next_node_type = ALL_NODE;
        e.best_score = -600;  // the first move's, below the window
        e.bound = UPPER;
        e.stage = 0;  // the picker starts again (the first move comes again: harmless)
        e.hash_move = 0;
        e.hash_result = 0;
        e.mate_threat = 0;
        fake_idle_processors(1);
        ASSERT_TRUE(try_split(s));
        n_idle = 0;
        EXPECT_EQ(join_split(processors[1], *processors[1].searcher), nullptr);
        processors[1].set_state(PROC_GONE);
        processors[1].searcher = nullptr;
        time_control.untimed_search = true;
        thinking.abort_search = false;

        run_search(processors[0]);
        time_control.untimed_search = false;
        ASSERT_EQ(processors[0].searcher, &s);
        if (state == IID_LOOP) {
            EXPECT_EQ(e.hash_result, LOWER);
            EXPECT_NE(e.hash_move, 0u);
        }
        EXPECT_EQ(e.bound, LOWER);
        EXPECT_GE(e.best_score, -500);
        EXPECT_NE(e.best_move, 0u);
        EXPECT_EQ(blocks_in_use(), 1);
    }
}

// ---------------------------------------------------------------- whole searches

struct ParallelSearch : ParallelSplit {
    Move search_with(int threads, const char* fen, int depth) {
        set_processors(threads);
        set_depth_limit(depth);
        EXPECT_TRUE(setup(main_searcher, fen)) << fen;
        root_searcher->copy_position(main_searcher);
        return root_searcher->search();
    }
    void expect_all_parked() {
        EXPECT_EQ(blocks_in_use(), 1);
        EXPECT_EQ(processors[0].searcher, root_searcher);
        EXPECT_EQ(processors[0].load_state(), PROC_WORKING);
        for (int i = 1; i < n_processors; i++) EXPECT_EQ(processors[i].load_state(), PROC_PARKED) << i;
    }
    static bool legal(const char* fen, Move m) {
        Searcher& game = main_searcher;
        game.set_board(fen);
        const int n = game.gen_legal();
        return std::find(game.pstack->moves, game.pstack->moves + n, m) != game.pstack->moves + n;
    }
};

TEST_F(ParallelSearch, SplitsAndCountersWithSeveralThreads) {
    const char* fens[] = {middlegame,
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"};
    for (int threads : {2, 4}) {
        int splits = 0;
        for (const char* fen : fens) {
            SCOPED_TRACE(fen);
            Move m = search_with(threads, fen, 9);
            EXPECT_TRUE(legal(fen, m));
            EXPECT_LE(root_searcher->bad_splits, root_searcher->splits);
            EXPECT_GT(root_searcher->nodes, 0u);
            splits += root_searcher->splits;
            expect_all_parked();
        }
        EXPECT_GT(splits, 0) << threads << " threads";
    }
}

TEST_F(ParallelSearch, MatesKeepTheirScores) {
    const char* fens[] = {
        "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",             // mate in one
        "2r3k1/5ppp/8/8/8/8/3R1PPP/3R2K1 w - - 0 1",         // mate in two
        "3r2k1/5ppp/8/8/8/8/3r1PPP/6K1 b - - 0 1",           // mate in two for Black
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        search_with(1, fen, 8);
        const int one = root_searcher->plystack[0].best_score;
        search_with(4, fen, 8);
        EXPECT_EQ(root_searcher->plystack[0].best_score, one);
        EXPECT_GT(std::abs(one), MATE_RANGE);
    }
}

// Positions with one clearly best move, which the shallow iterations do not
// yet put first: later root moves raise alpha while the root is split among
// the threads. Four threads play one thread's move and keep its score's sign.
TEST_F(ParallelSearch, TheSplitRootFindsTheBestMoveLikeOneThread) {
    const char* fens[] = {
        "4k2r/2p2pp1/2p2n2/4q1Bp/Pp2pQb1/8/1PP3P1/3RK2R b k - 0 1",
        "2kr2r1/ppp1pN1p/6p1/5b2/2B2n2/2P1N3/PP1bKPPP/R6R w - - 0 1",
        "rn1q1r1k/pp4pp/2p2p1n/5b2/1PBPp3/P1N1P1bP/1B3PP1/R2QK2R w KQ - 0 1",
        "5rk1/pp3pbp/nqn3p1/2pNp3/Q1P5/P2b2PP/1P1B1PB1/1R3RK1 b - - 0 1",
        "r5k1/1pn3bp/2p1N1p1/p7/P1Q2B2/2P3P1/1P3PBP/3q2K1 w - - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const Move one = search_with(1, fen, 9);
        const int one_score = root_searcher->plystack[0].best_score;
        const Move four = search_with(4, fen, 9);
        EXPECT_EQ(four, one);
        EXPECT_EQ(root_searcher->plystack[0].best_score > 0, one_score > 0);
        expect_all_parked();
    }
}

TEST_F(ParallelSearch, AbortsLeaveNothingInUse) {
    std::mt19937 random(9);
    const char* fens[] = {middlegame, "r1b2rk1/2q1bppp/p1nppn2/1p6/3NPP2/P1N1B3/1PP1B1PP/R2Q1RK1 w - - 0 12"};
    set_processors(8);
    for (int i = 0; i < 40; i++) {
        const char* fen = fens[i % 2];
        const int delay = int(random() % 30);
        root_searcher->nodes = 0;
        std::thread aborter([delay] {
            // Not before the search has cleared the flag at its start.
            while (root_searcher->nodes == 0) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            thinking.abort_search = true;
        });
        Move m = search_with(8, fen, 30);
        aborter.join();
        EXPECT_TRUE(legal(fen, m)) << i;
        expect_all_parked();
    }
}

}  // namespace
