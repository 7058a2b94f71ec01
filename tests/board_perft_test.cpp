// Legal-tree counts over the generators and the legality tests against
// published perft counts (and, for the positions set up in check, counts
// from an independent program). MORVANE_DEEP_PERFT=1 adds deeper rows.
#include <cstdlib>

#include "tests/board_support.h"

namespace {

using namespace board_test;

// counts[d - 1] holds the tree size at depth d. quick_depth is inclusive and may be smaller than
// counts.size(); the rows beyond it run only in deep mode.
struct PerftCase {
    const char* name;
    const char* fen;
    std::vector<uint64_t> counts;  // depth 1, 2, ...
    int quick_depth;               // deepest depth run by default
};

// Each name becomes part of a test name, so it must be unique and use only letters, digits and
// underscores. position4 and position4_mirrored are the same position with colours exchanged, so
// their counts must stay identical. In double_check the knight on d3 and the rook on h1 both
// attack e1, so only king moves help, and d2 and e2 are the 2 counted at depth 1.
const std::vector<PerftCase> perft_cases = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     {20, 400, 8902, 197281, 4865609, 119060324}, 4},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603, 193690690}, 3},
    {"position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624, 11030083}, 5},
    {"position4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 422333, 15833292}, 3},
    {"position4_mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
     {6, 264, 9467, 422333, 15833292}, 3},
    {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487, 89941194}, 3},
    {"position6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594, 164075551}, 3},
    {"promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", {24, 496, 9483, 182838, 3605103}, 4},
    // Set up with the side to move in check.
    {"check_bishop", "rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2",
     {5, 173, 3980, 135212, 3476284}, 4},
    {"double_check", "4k3/8/8/8/8/3n4/8/4K2r w - - 0 1", {2, 54, 239, 5876, 30381}, 5},
    {"pawn_check_ep_reply", "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", {9, 50, 379, 2369, 17879}, 5},
    {"check_ep_block_exposes_rank", "5b1k/8/8/2KpP2r/8/8/8/8 w - d6 0 1", {5, 98, 601, 12637, 79450}, 5},
    {"ep_double_discovery", "B3R3/8/8/3pP3/4k3/8/8/7K w - d6 0 1", {16, 97, 1759, 12145, 241885}, 5},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PerftCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const PerftCase& c, std::ostream* os) { *os << c.name; }

class BoardPerftTest : public ::testing::TestWithParam<PerftCase> {};

TEST_P(BoardPerftTest, MatchesPublishedCounts) {
    const PerftCase& c = GetParam();
    // Only the presence of the variable counts: setting it to 0 or to nothing also turns the deep
    // rows on.
    const bool deep = std::getenv("MORVANE_DEEP_PERFT") != nullptr;
    auto s = make_searcher(c.fen);
    const Snapshot before(*s);
    for (size_t d = 1; d <= c.counts.size(); d++) {
        // Depths rise, so the first one past the limit ends the loop. For "start" the default run
        // stops after depth 4 (197281) and leaves out 4865609.
        if (!deep && int(d) > c.quick_depth) break;
        EXPECT_EQ(count_legal(*s, int(d)), c.counts[d - 1]) << c.name << " depth " << d;
    }
    EXPECT_TRUE(Snapshot(*s) == before) << "the tree walk changed the position";
}

INSTANTIATE_TEST_SUITE_P(Positions, BoardPerftTest, ::testing::ValuesIn(perft_cases),
                         [](const ::testing::TestParamInfo<PerftCase>& i) { return std::string(i.param.name); });

// The first position is checkmate and the second stalemate. Depth 3 is asked for as well, because
// a root without moves must give 0 leaves at greater depths too, not just at depth 1.
TEST(BoardPerft, MatedAndStalematedSidesHaveNoMoves) {
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        auto s = make_searcher(fen);
        EXPECT_EQ(count_legal(*s, 1), 0u) << fen;
        EXPECT_EQ(count_legal(*s, 3), 0u) << fen;
    }
}

}  // namespace
