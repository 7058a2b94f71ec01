// Move ordering: capture scores, static exchange evaluation, the stages of
// the main picker and the quiescence picker, history and killers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search_support.h"

namespace {

struct SearchPicker : ::testing::Test {
    Searcher& s = searcher_blocks[1];
    void SetUp() override {
        init_search_tests();
    }
    void start_node() {
        s.pstack->stage = 0;
        s.pstack->hash_move = 0;
        s.pstack->killers[0] = s.pstack->killers[1] = 0;
        s.pstack->qcheck_depth = 0;
    }
};

TEST(SearchOrdering, CaptureScores) {
    struct Case {
        Move m;
        int score;
    } cases[] = {
        {make_move_word(0x34, 0x43, WPAWN, BQUEEN), (0 * 2 + 900) * 16 - 100},
        {make_move_word(0x03, 0x43, WQUEEN, BPAWN), 1600 - 900},
        {make_move_word(0x64, 0x74, WPAWN, 0, WQUEEN), (900 * 2) * 16 - 100},
        {make_move_word(0x64, 0x73, WPAWN, BROOK, WKNIGHT), (300 * 2 + 500) * 16 - 100},
        {make_move_word(0x04, 0x14, WKING, BKNIGHT), 300 * 16 - 9900},
    };
    for (const auto& c : cases) EXPECT_EQ(capture_score(c.m), c.score);
}

TEST_F(SearchPicker, StaticExchange) {
    struct Case {
        const char* fen;
        const char* move;
        int see;
    } cases[] = {
        // A queen takes a pawn that a pawn defends: the early result.
        {"4k3/8/4p3/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 100 - 900 + 100},
        // An undefended victim.
        {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 100},
        {"4k3/8/8/3n4/8/8/8/3QK3 w - - 0 1", "d1d5", 300},
        // Bishop for knight, the pawn recaptures: even.
        {"4k3/8/2p5/3n4/8/8/6B1/4K3 w - - 0 1", "g2d5", 0},
        // A knight defends the pawn: the rook is lost for a pawn (early result).
        {"4k3/8/8/3p4/8/4n3/8/3RK3 w - - 0 1", "d1d5", 100 - 500 + 300},
        // The king defends: the exchange ends with the rook lost.
        {"8/8/8/3pk3/8/8/8/3RK3 w - - 0 1", "d1d5", -400},
        // A rook behind the mover joins the exchange.
        {"3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 100},
        // A queen behind the defending rook joins after it has taken.
        {"3qk3/3r4/8/3p4/8/5B2/8/3RK3 w - - 0 1", "d1d5", -200},
        // Quiet promotions: onto a defended square, and onto a free one.
        {"r6k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", -100},
        {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", 0},
        // Pawn takes a defended queen: the queen's worth less the pawn.
        {"4k3/8/4p3/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 800},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(setup(s, c.fen)) << c.fen;
        Move m = find_move(s, c.move);
        ASSERT_NE(m, 0u) << c.fen << " " << c.move;
        EXPECT_EQ(s.see(m), c.see) << c.fen << " " << c.move;
    }
}

// The stages in order: table move, captures that do not lose (most valuable
// victim first), killers, castling and quiet moves, losing captures; every
// legal move exactly once.
TEST_F(SearchPicker, StagesComeInOrderAndEveryMoveOnce) {
    // White: Qd1 can take a pawn defended by a pawn (losing), Nc3xd5 wins a
    // knight, e4xd5 takes it too; castling is possible.
    ASSERT_TRUE(setup(s, "r3k2r/pp3ppp/2p5/3n4/4P3/2N2N2/PPP2PPP/R2QK2R w KQkq - 0 1"));
    const Move table = find_move(s, "a2a3");
    const Move killer0 = find_move(s, "h2h3");
    const Move killer1 = find_move(s, "a2a3");  // equal to the table move: not added again
    const Move castle = find_move(s, "e1g1");
    const Move pawn_takes = find_move(s, "e4d5");
    const Move knight_takes = find_move(s, "c3d5");
    ASSERT_TRUE(table && killer0 && castle && pawn_takes && knight_takes);
    start_node();
    s.pstack->hash_move = table;
    s.pstack->killers[0] = killer0;
    s.pstack->killers[1] = killer1;

    std::vector<Move> order;
    std::vector<int> stages;
    while (Move m = s.next_move()) {
        order.push_back(m);
        stages.push_back(s.pstack->stage);
        EXPECT_EQ(s.pstack->current_move, m);
    }
    // Every legal move once.
    std::vector<Move> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_TRUE(setup(main_searcher, "r3k2r/pp3ppp/2p5/3n4/4P3/2N2N2/PPP2PPP/R2QK2R w KQkq - 0 1"));
    EXPECT_EQ(order.size(), size_t(main_searcher.perft(1)));

    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(order[0], table);
    EXPECT_EQ(stages[0], 2);
    // Captures: the pawn takes the knight before the knight does (less
    // valuable attacker), both before any quiet move.
    EXPECT_EQ(order[1], pawn_takes);
    EXPECT_EQ(order[2], knight_takes);
    EXPECT_EQ(stages[1], 3);
    size_t k = std::find(order.begin(), order.end(), killer0) - order.begin();
    EXPECT_EQ(stages[k], 4);
    EXPECT_EQ(order[k + 1], castle);  // castling leads the quiet moves
    EXPECT_EQ(stages[k + 1], 5);
    // The losing queen capture comes last.
    EXPECT_EQ(order.back(), find_move(s, "d1d5"));
    EXPECT_EQ(stages.back(), 6);
    for (size_t i = 1; i < stages.size(); i++) EXPECT_LE(stages[i - 1], stages[i]);
}

TEST_F(SearchPicker, EvasionsComeAllWithTheTableMoveFirst) {
    // Black king in check from the bishop on b5.
    ASSERT_TRUE(setup(s, "rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2"));
    const Move table = find_move(s, "b8d7");
    const Move killer = find_move(s, "c7c6");
    start_node();
    s.pstack->hash_move = table;
    s.pstack->killers[0] = killer;
    std::vector<Move> order;
    while (Move m = s.next_move()) order.push_back(m);
    ASSERT_EQ(order.size(), 5u);  // c6, Nc6, Nd7, Bd7, Qd7
    EXPECT_EQ(order[0], table);
    EXPECT_EQ(order[1], killer);
    EXPECT_EQ(s.pstack->stage, 7);
    EXPECT_EQ(s.pstack->count, 5);
}

TEST_F(SearchPicker, QuiescenceTakesWinningCapturesAndChecksOnlyWithBudget) {
    // White can take a free pawn with the knight (kept), defended pawns
    // with the knight or the rook (dropped), and check with the rook.
    const char* fen = "3rk3/8/2p5/3p4/1N6/8/8/3RK2R w - - 0 1";
    ASSERT_TRUE(setup(s, fen));
    auto collect = [&](int budget) {
        start_node();
        s.pstack->qcheck_depth = budget;
        std::vector<Move> v;
        while (Move m = s.next_qmove()) v.push_back(m);
        return v;
    };
    std::vector<Move> no_checks = collect(0);
    std::vector<Move> with_checks = collect(8);
    EXPECT_EQ(std::count(no_checks.begin(), no_checks.end(), find_move(s, "d1d5")), 0);
    EXPECT_EQ(std::count(with_checks.begin(), with_checks.end(), find_move(s, "h1h8")), 1);
    EXPECT_EQ(std::count(no_checks.begin(), no_checks.end(), find_move(s, "h1h8")), 0);
    for (Move m : no_checks) EXPECT_TRUE(move_captured(m) || move_promotion(m));

    EXPECT_EQ(std::count(no_checks.begin(), no_checks.end(), find_move(s, "b4c6")), 1);
    EXPECT_EQ(std::count(no_checks.begin(), no_checks.end(), find_move(s, "b4d5")), 0);
    // A knight that takes a rook is searched even when it is then lost.
    ASSERT_TRUE(setup(s, "4k3/8/4p3/3r4/8/4N3/8/4K3 w - - 0 1"));
    start_node();
    std::vector<Move> v;
    while (Move m = s.next_qmove()) v.push_back(m);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], find_move(s, "e3d5"));
}

TEST_F(SearchPicker, CutoffUpdatesHistoryAndKillers) {
    ASSERT_TRUE(setup(s, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    std::fill(&history_table[0][0], &history_table[0][0] + 2 * 4096, 0);
    const Move a = find_move(s, "g1f3"), b = find_move(s, "e2e4");
    start_node();
    s.pstack->depth = 5 * 8 + 7;  // five whole plies
    s.cutoff_update(a);
    EXPECT_EQ(history_table[WHITE][history_index(a)], 25);
    EXPECT_EQ(s.pstack->killers[0], a);
    s.cutoff_update(a);  // the same move does not push killer 1 out
    EXPECT_EQ(s.pstack->killers[1], 0u);
    s.cutoff_update(b);
    EXPECT_EQ(s.pstack->killers[0], b);
    EXPECT_EQ(s.pstack->killers[1], a);
    // Passing 2^23 - 1 halves both colours' tables.
    history_table[BLACK][7] = 1001;
    history_table[WHITE][history_index(a)] = HISTORY_LIMIT - 10;
    s.cutoff_update(a);
    EXPECT_EQ(history_table[WHITE][history_index(a)], (HISTORY_LIMIT + 15) >> 1);
    EXPECT_EQ(history_table[BLACK][7], 500);
    EXPECT_EQ(history_table[WHITE][history_index(b)], 12);
}

}  // namespace
