// The search state machine and the root driver on real positions: mate,
// stalemate, mate distance, draws, table cutoffs, trivial roots, fixed-depth
// iterations and reproducible node counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search_support.h"

namespace {

struct SearchNode : ::testing::Test {
    Searcher& s = searcher_blocks[2];
    void SetUp() override {
        init_search_tests();
        set_depth_limit(4);
        thinking.pvstyle = 1;  // no thinking lines
        clear_hash();
    }
    void TearDown() override {
        processors[0].searcher = root_searcher;
        thinking.pvstyle = 0;
        root_move_reporter = nullptr;
    }
    // Searches the position of s as a node at ply `at` of the given window,
    // depth (eighths) and type; returns its score.
    int search_node(int at, int alpha, int beta, int depth, int type) {
        s.ply = at;
        s.pstack = &s.plystack[at];
        if (at > 0) s.plystack[at - 1].eval_flags = 1;
        PlyState* ps = s.pstack;
        ps->alpha = alpha;
        ps->beta = beta;
        ps->depth = depth;
        ps->node_type = type;
        ps->extended = 0;
        ps->reduction = 0;
        ps->state = TRY_NULL;
        s.processor_id = 0;
        s.master = nullptr;
        s.stop = 0;
        s.nodes = 0;
        s.poll_mark = 1u << 30;
        s.message_mark = 1u << 30;
        thinking.abort_search = false;
        processors[0].searcher = &s;
        processors[0].state = PROC_WORKING;
        run_search(processors[0]);
        int score = ps->best_score;
        EXPECT_EQ(s.ply, at);
        s.ply = 0;
        s.pstack = s.plystack;
        return score;
    }
    // Marks the node of key in marks (4096 words) as searched by process owner.
    static void mark_busy(uint64_t* marks, HashKey key, int owner) {
        marks[uint32_t(key >> 32) & 4095] = (key & ~uint64_t(0xFFFF)) | uint64_t(owner + 1);
    }
    Move search_root_of(const char* fen) {
        EXPECT_TRUE(setup(main_searcher, fen)) << fen;
        root_searcher->copy_position(main_searcher);
        return root_searcher->search();
    }
};

TEST_F(SearchNode, MateStalemateAndMateDistance) {
    struct Case {
        const char* fen;
        int ply, alpha, beta, depth, type, score;
    } cases[] = {
        // Mated at ply 5, whatever the depth: -20000 + 40 * 6.
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 5, -30000, 30000, 24, PV_NODE, -19760},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 5, -100, -99, 24, CUT_NODE, -19760},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 3, -30000, 30000, 0, PV_NODE, -19840},  // quiescence
        // Stalemate.
        {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 5, -30000, 30000, 24, PV_NODE, 0},
        // Mate distance: alpha above 20000 - 40 * 10 at ply 10 returns alpha.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 10, 19601, 19602, 24,
         CUT_NODE, 19601},
        // The fifty-move rule: a draw unless the side to move is mated.
        {"k7/8/1K6/8/8/8/8/1Q6 b - - 100 80", 2, -30000, 30000, 24, PV_NODE, 0},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 100 80", 2, -30000, 30000, 24, PV_NODE, -19880},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(setup(s, c.fen)) << c.fen;
        EXPECT_EQ(search_node(c.ply, c.alpha, c.beta, c.depth, c.type), c.score)
            << c.fen << " ply " << c.ply << " depth " << c.depth;
    }
}

TEST_F(SearchNode, RepetitionsCountOnlyMovesMadeSinceTheSetUp) {
    Searcher& g = main_searcher;
    ASSERT_TRUE(setup(g, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    for (const char* t : {"g1f3", "g8f6", "f3g1", "f6g8"}) g.make_move(find_move(g, t));
    s.copy_position(g);
    EXPECT_TRUE(s.is_draw());
    EXPECT_EQ(search_node(0, -30000, 30000, 24, PV_NODE), 0);
    // The same placement set up afresh, with a half-move clock that reaches
    // back over the stale records of the game above: no repetition.
    ASSERT_TRUE(setup(g, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 10 3"));
    s.copy_position(g);
    EXPECT_FALSE(s.is_draw());
    // One move pair after the set-up does not repeat it either, two do.
    for (const char* t : {"g1f3", "g8f6"}) s.make_move(find_move(s, t));
    EXPECT_FALSE(s.is_draw());
    for (const char* t : {"f3g1", "f6g8"}) s.make_move(find_move(s, t));
    EXPECT_TRUE(s.is_draw());
    // A pawn move resets the clock: older positions no longer count.
    ASSERT_TRUE(setup(s, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"));
    for (const char* t : {"e1d1", "e8d8", "d1e1", "d8e8"}) s.make_move(find_move(s, t));
    EXPECT_TRUE(s.is_draw());
    s.make_move(find_move(s, "e2e3"));
    EXPECT_FALSE(s.is_draw());
    for (const char* t : {"e8d8", "e1d1", "d8e8", "d1e1"}) s.make_move(find_move(s, t));
    EXPECT_TRUE(s.is_draw());
    EXPECT_EQ(s.fifty, 4);
}

TEST_F(SearchNode, TableCutsOffOnlyOutsidePrincipalVariations) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    ASSERT_TRUE(setup(s, fen));
    const Move m = find_move(s, "f1b5");
    store_hash(s.player, s.hash_key, 6, 0, EXACT, 345, m, 0);
    EXPECT_EQ(search_node(0, 0, 1, 24, CUT_NODE), 345);
    EXPECT_EQ(s.nodes, 1u);
    EXPECT_EQ(s.plystack[0].best_move, m);
    EXPECT_EQ(s.plystack[0].pv_length, 1);
    search_node(0, -30000, 30000, 24, PV_NODE);
    EXPECT_GT(s.nodes, 1u);
    // A table move that is impossible here is dropped.
    ASSERT_TRUE(setup(s, fen));
    clear_hash();
    store_hash(s.player, s.hash_key, 6, 0, EXACT, 345, make_move_word(0x00, 0x44, WQUEEN), 0);
    EXPECT_EQ(search_node(0, 0, 1, 24, CUT_NODE), 345);
    EXPECT_EQ(s.plystack[0].best_move, 0u);
}

// The null move shows that Black mates at once after a pass (Ra1): the node
// keeps the threat and stores it with its table entry. A principal
// variation node never tries the null move.
TEST_F(SearchNode, NullMoveFindsMateThreats) {
    const char* fen = "r5k1/5ppp/8/7N/8/8/5PPP/6K1 w - - 0 1";
    for (int type : {CUT_NODE, PV_NODE}) {
        clear_hash();
        ASSERT_TRUE(setup(s, fen));
        for (auto& ps : s.plystack) ps.state = 0;
        const HashKey key = s.hash_key;
        search_node(2, -2001, -2000, 24, type);
        EXPECT_EQ(s.plystack[2].mate_threat, type == CUT_NODE ? 1 : 0);
        const HashEntry* e = find_hash_entry(WHITE, key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ((e->flags >> 2) & 1, type == CUT_NODE ? 1 : 0);
    }
}

TEST_F(SearchNode, TrivialRoots) {
    // A single legal move returns at once.
    Move m = search_root_of("k7/8/8/8/8/8/1r6/K7 w - - 0 1");
    EXPECT_EQ(m, find_move(main_searcher, "a1b2"));
    EXPECT_EQ(root_searcher->nodes, 0u);
    EXPECT_EQ(root_searcher->plystack[0].pv_length, 1);
    // Mated and stalemated roots have no move.
    EXPECT_EQ(search_root_of("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"), 0u);
    EXPECT_EQ(search_root_of("k7/8/1Q6/8/8/8/8/7K b - - 0 1"), 0u);
}

TEST_F(SearchNode, FixedDepthSearches) {
    // "sd 1" searches one iteration of two plies.
    set_depth_limit(1);
    Move m = search_root_of("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    EXPECT_NE(m, 0u);
    EXPECT_EQ(thinking.search_depth, 2);
    EXPECT_EQ(root_searcher->ply, 0);
    // A mate in one is found and scored as a mate.
    set_depth_limit(3);
    m = search_root_of("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
    EXPECT_EQ(m, find_move(main_searcher, "d1d8"));
    EXPECT_EQ(thinking.root_score, 20000 - 80);
    EXPECT_EQ(display_score(thinking.root_score, 0), 9998);
    const PlyState& r = root_searcher->plystack[0];
    EXPECT_EQ(r.pv_length, 1);
    // The same with the king in the corner, searched deeper.
    set_depth_limit(6);
    m = search_root_of("k7/8/1K6/8/8/8/8/7R w - - 0 1");
    EXPECT_EQ(m, find_move(main_searcher, "h1h8"));
    EXPECT_EQ(thinking.root_score, 20000 - 80);
}

TEST_F(SearchNode, NodeCountsAreReproducible) {
    const char* fens[] = {
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    set_depth_limit(5);
    for (const char* fen : fens) {
        uint64_t counts[2];
        Move moves[2];
        for (int run = 0; run < 2; run++) {
            clear_hash();
            moves[run] = search_root_of(fen);
            counts[run] = root_searcher->nodes;
        }
        EXPECT_EQ(counts[0], counts[1]) << fen;
        EXPECT_EQ(moves[0], moves[1]) << fen;
        EXPECT_GT(counts[0], 100u) << fen;
    }
}

// Busy marks of processes that share the table: a move after the first into
// a node another process has marked is searched after the node's other
// moves; none is lost (all of them put off still come, in their order),
// this process's own marks put nothing off, and its marks go when its nodes
// end. Two mates in one after a capture the picker tries first: the mate
// found first is the best move, so the order shows.
TEST_F(SearchNode, MovesIntoBusyNodesComeLast) {
    static uint64_t marks[4096];
    const char* fen = "7k/6pp/8/p7/1P6/8/5PPP/2RR2K1 w - - 0 1";
    ASSERT_TRUE(setup(s, fen));
    const Move c8 = find_move(s, "c1c8"), d8 = find_move(s, "d1d8");
    ASSERT_TRUE(c8 && d8);
    auto child_key = [&](Move m) {
        s.push_move(m);
        const HashKey k = s.hash_key;
        s.pop_move();
        return k;
    };
    auto mark = [&](Move m, int owner) {
        mark_busy(marks, child_key(m), owner);
    };
    auto best_with = [&](std::initializer_list<std::pair<Move, int>> busy) {
        std::fill(std::begin(marks), std::end(marks), 0);
        clear_hash();
        adopt_busy_marks(marks, 4096);
        for (auto [m, owner] : busy) mark(m, owner);
        // Just short of the depth of an internal deepening pass, whose best
        // move would come first.
        const int score = search_node(0, -INFINITE_SCORE, INFINITE_SCORE, 4 * PLY - 1, PV_NODE);
        adopt_busy_marks(nullptr, 0);
        EXPECT_EQ(score, MATE_SCORE - 2 * MATE_STEP);
        // Only the other process's marks are left.
        for (uint64_t w : marks) EXPECT_TRUE(w == 0 || (w & 0xFFFF) == 2);
        return s.plystack[0].best_move;
    };
    const Move first = best_with({});
    ASSERT_TRUE(first == c8 || first == d8);
    const Move second = first == c8 ? d8 : c8;
    EXPECT_EQ(best_with({{first, 1}}), second);
    // Both put off and both still marked when their turn comes: each goes
    // behind the other once, and both are searched in their order.
    EXPECT_EQ(best_with({{first, 1}, {second, 1}}), first);
    EXPECT_EQ(best_with({{first, 0}}), first);  // this process's own mark
}

// A worker process's own search of the root position gives the root's moves
// the root's depths (the first move one ply less, a later quiet move two,
// checks, captures and pawn pushes one, no extension, no other reduction),
// so that the host finds their entries at the depths its own root asks for.
TEST_F(SearchNode, WorkerRootMovesTakeTheRootsDepths) {
    constexpr int D = 6;
    auto child_depths = [&](const char* fen, int process) {
        EXPECT_TRUE(setup(s, fen));
        clear_hash();
        s.stop_ply = 0;
        host_id = process;
        search_node(0, -INFINITE_SCORE, INFINITE_SCORE, D * PLY, PV_NODE);
        host_id = 0;
        std::vector<std::pair<int, bool>> depths;  // per root move: entry depth, quiet
        const int n = s.gen_legal();
        std::vector<Move> moves(s.pstack->moves, s.pstack->moves + n);
        for (Move m : moves) {
            s.push_move(m);
            const bool quiet = s.hstack[s.hply - 1].checks == 0 && !move_captured(m) &&
                               s.pawn_push_class(m) == 0;
            const HashEntry* e = find_hash_entry(s.player, s.hash_key);
            s.pop_move();
            EXPECT_TRUE(e) << "no entry after a root move";
            depths.push_back({e ? e->depth : -1, quiet});
        }
        return depths;
    };
    // Checks and pawn pushes beside quiet moves; then only quiet king moves,
    // where the first move searched must still have the full depth.
    const struct {
        const char* fen;
        bool all_quiet;
    } cases[] = {{"4k3/3pp3/8/8/8/8/3PP3/R3K3 w - - 0 1", false},
                 {"8/8/4k3/8/2p5/2P5/8/2K5 w - - 0 1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        int first_quiet = 0;
        for (auto [depth, quiet] : child_depths(c.fen, 1)) {
            if (quiet && depth == D - 1) {
                first_quiet++;  // only the first move searched, if it is quiet
            } else {
                EXPECT_EQ(depth, quiet ? D - 2 : D - 1);
            }
        }
        if (c.all_quiet) {
            EXPECT_EQ(first_quiet, 1);
        } else {
            EXPECT_LE(first_quiet, 1);
        }
        // The rule of other nodes, on the host: quiet moves 2 to 10 at full depth.
        int full_quiet = 0;
        for (auto [depth, quiet] : child_depths(c.fen, 0)) full_quiet += quiet && depth == D - 1;
        EXPECT_GT(full_quiet, 1);
    }
}

// The host's root, sharing a table with other processes: a root move after
// the first whose node another process has marked is searched after the
// others (in the first iteration deep enough for marks: in the later ones
// this test's mark is gone, taken over by the host's own search of that
// node); none is lost, the first is never put off.
TEST_F(SearchNode, HostRootPutsOffBusyRootMoves) {
    static uint64_t marks[4096];
    static std::vector<std::pair<int, Move>> order;  // iteration, root move
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    root_move_reporter = [](Searcher&, Move m, int) {
        order.push_back({thinking.search_depth, m});
    };
    auto search_with = [&](Move busy) {
        order.clear();
        std::fill(std::begin(marks), std::end(marks), 0);
        clear_hash();
        adopt_busy_marks(marks, 4096);
        if (busy) {
            EXPECT_TRUE(setup(main_searcher, fen));
            main_searcher.push_move(busy);
            mark_busy(marks, main_searcher.hash_key, 1);
        }
        search_root_of(fen);
        adopt_busy_marks(nullptr, 0);
        std::vector<Move> deepest;
        for (auto [depth, m] : order)
            if (depth == BUSY_MIN_DEPTH + 1) deepest.push_back(m);
        return deepest;
    };
    set_depth_limit(BUSY_MIN_DEPTH + 1);
    const std::vector<Move> plain = search_with(0);
    ASSERT_GT(plain.size(), 3u);
    const Move busy = plain[1];
    const std::vector<Move> put_off = search_with(busy);
    ASSERT_EQ(put_off.size(), plain.size());
    EXPECT_EQ(put_off.front(), plain.front());
    EXPECT_EQ(put_off.back(), busy);
    EXPECT_TRUE(std::is_permutation(put_off.begin(), put_off.end(), plain.begin()));
}

// When every process of the job shares the table, another process's exact
// root entry for the iteration the host is in ends that iteration: the host
// takes its move, score and a line of the table's moves. Not in a process
// of its own, not for a bound, not with several variations. The entry is
// stored as the last iteration's first root move starts, and a poll forced.
TEST_F(SearchNode, HostTakesAnIterationAnotherProcessFinished) {
    const char* fen = "4k3/8/8/3q4/8/8/5PPP/3R2K1 w - - 0 1";
    constexpr int D = 5;
    static Move stored, reply;
    static int stored_bound;
    static HashKey root_key;
    root_move_reporter = [](Searcher& r, Move, int index) {
        if (thinking.search_depth != D || index != 0) return;
        store_hash(r.player, root_key, D, 0, stored_bound, 123, stored, 0);
        r.push_move(stored);
        store_hash(r.player, r.hash_key, D - 1, 1, EXACT, -123, reply, 0);
        r.pop_move();
        r.poll_mark = 0;
    };
    ASSERT_TRUE(setup(s, fen));
    root_key = s.hash_key;
    stored = find_move(s, "g1f1");
    s.push_move(stored);
    reply = find_move(s, "d5d1");
    s.pop_move();
    const Move best = find_move(s, "d1d5");
    ASSERT_TRUE(stored && reply && best);
    set_depth_limit(D);
    struct Case {
        const char* what;
        bool shared;
        int bound, lines;
        bool taken;
    } cases[] = {
        {"shared, exact", true, EXACT, 1, true},
        {"a process of its own", false, EXACT, 1, false},
        {"a bound only", true, LOWER, 1, false},
        {"two variations", true, EXACT, 2, false},
    };
    for (const Case& c : cases) {
        job_shares_table = c.shared;
        stored_bound = c.bound;
        root_request.lines = c.lines;
        clear_hash();
        const Move m = search_root_of(fen);
        job_shares_table = false;
        root_request.lines = 1;
        const PlyState& r = root_searcher->plystack[0];
        EXPECT_EQ(m, c.taken ? stored : best) << c.what;
        EXPECT_FALSE(thinking.abort_search) << c.what;
        EXPECT_EQ(thinking.search_depth, D) << c.what;
        if (c.taken) {
            EXPECT_EQ(r.best_score, 123) << c.what;
            ASSERT_GE(r.pv_length, 2) << c.what;
            EXPECT_EQ(r.pv[1], reply) << c.what;
        }
    }
}

}  // namespace
