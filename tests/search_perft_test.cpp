// perft walks the legal move tree through the search's staged picker, so the
// published counts check the picker (table move, killers, deferred captures,
// evasions) together with the board.
#include <gtest/gtest.h>

#include <cstdlib>

#include "search_support.h"

namespace {

struct PerftCase {
    const char* fen;
    int depth;
    uint64_t count;
    bool slow;  // only with MORVANE_SLOW_TESTS set (ASan builds take long)
};

const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const char* POSITION3 = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";

const PerftCase cases[] = {
    {START, 1, 20, false},
    {START, 2, 400, false},
    {START, 3, 8902, false},
    {START, 4, 197281, false},
    {START, 5, 4865609, true},
    {KIWIPETE, 1, 48, false},
    {KIWIPETE, 2, 2039, false},
    {KIWIPETE, 3, 97862, false},
    {KIWIPETE, 4, 4085603, true},
    {POSITION3, 1, 14, false},
    {POSITION3, 2, 191, false},
    {POSITION3, 3, 2812, false},
    {POSITION3, 4, 43238, false},
    {POSITION3, 5, 674624, false},
    // Promotions, castling through attacked squares, and positions 5 and 6.
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467, false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333, false},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379, false},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890, false},
    // Set up with the side to move in check (counts from stockfish): a
    // bishop check, a double check, a queen check with castling rights, a
    // rook check next to the king, and a pawn check answered en passant.
    {"rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2", 4, 135212, false},
    {"4k3/8/8/8/1b6/8/8/R3K2r w Q - 0 1", 4, 21393, false},
    {"r3k2r/p1pp1pb1/bn2Qnp1/2qPN3/1p2P3/2N5/PPPBBPPP/R3K2R b KQkq - 3 2", 3, 11766, false},
    {"r3k2r/p1pp1pb1/bn2Qnp1/2qPN3/1p2P3/2N5/PPPBBPPP/R3K2R b KQkq - 3 2", 4, 563603, true},
    {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", 4, 12032, false},
    {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", 5, 17879, false},
};

struct SearchPerft : ::testing::Test {
    void SetUp() override {
        init_search_tests();
    }
};

TEST_F(SearchPerft, PublishedCounts) {
    const bool slow = std::getenv("MORVANE_SLOW_TESTS") != nullptr;
    Searcher& s = main_searcher;
    for (const auto& c : cases) {
        if (c.slow && !slow) continue;
        ASSERT_TRUE(setup(s, c.fen)) << c.fen;
        EXPECT_EQ(s.perft(c.depth), c.count) << c.fen << " depth " << c.depth;
        EXPECT_EQ(s.ply, 0);
    }
}

TEST_F(SearchPerft, CountStartsAfreshAndLeavesThePositionAlone) {
    Searcher& s = main_searcher;
    ASSERT_TRUE(setup(s, KIWIPETE));
    const HashKey key = s.hash_key;
    const int hply = s.hply;
    EXPECT_EQ(s.perft(3), 97862u);
    EXPECT_EQ(s.perft(3), 97862u);
    EXPECT_EQ(s.hash_key, key);
    EXPECT_EQ(s.hply, hply);
    EXPECT_EQ(s.ply, 0);
}

TEST_F(SearchPerft, DepthZeroAndPositionsWithoutMoves) {
    Searcher& s = main_searcher;
    ASSERT_TRUE(setup(s, START));
    EXPECT_EQ(s.perft(0), 20u);
    EXPECT_EQ(s.perft(-3), 20u);
    const char* none[] = {
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",  // mated
        "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",                                 // stalemated
    };
    for (const char* fen : none) {
        ASSERT_TRUE(setup(s, fen)) << fen;
        for (int depth : {0, 1, 3}) EXPECT_EQ(s.perft(depth), 0u) << fen << " " << depth;
    }
}

// Table moves and killers left on the stack by a search must not change
// the count: the picker validates them and never yields a move twice.
TEST_F(SearchPerft, StaleTableMovesAndKillersAreHarmless) {
    Searcher& s = main_searcher;
    ASSERT_TRUE(setup(s, KIWIPETE));
    uint64_t clean = s.perft(3);
    for (auto& ps : s.plystack) {
        ps.killers[0] = make_move_word(sq88(12), sq88(28), WPAWN);  // e2e4, impossible here
        ps.killers[1] = make_move_word(sq88(4), sq88(6), WKING, 0, 0, FLAG_CASTLE);
    }
    EXPECT_EQ(s.perft(3), clean);
}

}  // namespace
