// The bitbase library's entry points through dlopen: answers and their
// values, what it refuses, the load types, the no-op switch, the probe
// counter, and probing from eight threads at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "support/egbb_library.h"

using test_support::EgbbLibrary;
using test_support::EgbbPosition;

namespace {

// White's codes run from 1 to 6 and black's from 7 to 12, so Q + BLACK is 8. Code 0 leaves a slot
// empty.
enum { K = 1, Q, R, B, N, P };
const int BLACK = 6;

// Positions list the side to move (0 for white), the white king, the black king, then piece codes
// and their squares slot by slot.
struct ProbeCase {
    const char* what;
    EgbbPosition position;
    int expected;
};

// Squares by name.
constexpr int sq(const char* s) { return (s[1] - '1') * 8 + (s[0] - 'a'); }

}  // namespace

TEST(EgbbProbe, AnswersAndRefusals) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    // Values are from the side to move's view: 0 is a draw, -10000 is mated, and each ply to the
    // mate takes 40 off the size, so a mate in one ply is 9960 and a loss in two is -9920. 99999
    // is a refusal.
    const ProbeCase cases[] = {
        {"black mated", {1, sq("b6"), sq("a8"), {Q}, {sq("b7")}}, -10000},
        {"white mates in one", {0, sq("b6"), sq("a8"), {Q}, {sq("c7")}}, 10000 - 40},
        {"black to move loses in two plies", {1, sq("b6"), sq("a8"), {Q}, {sq("c6")}}, -(10000 - 80)},
        {"stalemate", {1, sq("b6"), sq("a8"), {Q}, {sq("c7")}}, 0},
        {"bare kings", {0, sq("e1"), sq("e8")}, 0},
        {"black queen, white to move, mated", {0, sq("a1"), sq("b3"), {Q + BLACK}, {sq("b2")}}, -10000},
        {"the piece in the last slot", {1, sq("b6"), sq("a8"), {0, 0, Q}, {0, 0, sq("b7")}}, -10000},
        {"kings on one square", {0, sq("e1"), sq("e1"), {Q}, {sq("d1")}}, 99999},
        {"a piece on a king", {0, sq("e1"), sq("e8"), {Q}, {sq("e8")}}, 99999},
        {"two pieces on one square", {0, sq("e1"), sq("e8"), {Q, R + BLACK}, {sq("d4"), sq("d4")}}, 99999},
        {"kings side by side", {0, sq("e1"), sq("e2"), {Q}, {sq("a4")}}, 99999},
        {"pawn on the first rank", {0, sq("e1"), sq("e8"), {P}, {sq("a1")}}, 99999},
        {"pawn on the last rank", {1, sq("e1"), sq("e8"), {P + BLACK}, {sq("a8")}}, 99999},
        {"side not to move in check", {0, sq("e1"), sq("e8"), {Q}, {sq("e4")}}, 99999},
        {"unused slot with a square", {0, sq("e1"), sq("e8"), {Q, 0}, {sq("d4"), 5}}, 99999},
        {"a king in a piece slot", {0, sq("e1"), sq("e8"), {K + BLACK}, {sq("a4")}}, 99999},
        {"piece code out of range", {0, sq("e1"), sq("e8"), {13}, {sq("a4")}}, 99999},
        {"square out of range", {0, sq("e1"), 64, {Q}, {sq("a4")}}, 99999},
        {"negative square", {0, sq("e1"), sq("e8"), {Q}, {-1}}, 99999},
        {"side to move out of range", {2, sq("e1"), sq("e8"), {Q}, {sq("a4")}}, 99999},
        {"five men", {0, sq("e1"), sq("e8"), {Q, R, R + BLACK}, {sq("a4"), sq("b4"), sq("c5")}}, 99999},
    };
    for (const ProbeCase& c : cases) EXPECT_EQ(lib.probe(c.position), c.expected) << c.what;
    // In check and to move is legal: answered.
    EXPECT_GT(lib.probe(1, sq("e1"), sq("e8"), Q, sq("e4")), -10000) << "black in check, to move";
}

// Every win stays above 5600 in size, whatever the distance: the longest
// 4-men mates (KRKP, black winning after its promotion) reach beyond 80 plies.
TEST(EgbbProbe, ValuesStayOutsideTheDrawBand) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    std::mt19937 rng(5);
    int answered = 0;
    for (int i = 0; i < 200000; ++i) {
        int s[4];
        // Squares are drawn blindly, so men may coincide or the pawn may stand on an end rank;
        // those come back as 99999 and are skipped below with the draws.
        for (int& x : s) x = int(rng() % 64);
        int v = lib.probe(int(rng() % 2), s[0], s[1], R, s[2], P + BLACK, s[3]);
        if (v == 99999 || v == 0) continue;
        ++answered;
        // The bound equals 110 plies (10000 - 110 * 40), so the longest distance that passes is
        // 109 plies, at 5640.
        ASSERT_GT(std::abs(v), 5600) << v;
        ASSERT_LE(std::abs(v), 10000);
        ASSERT_EQ(std::abs(v) % 40, 0);
    }
    // Keeps the loop from passing merely because nearly everything was refused or drawn.
    EXPECT_GT(answered, 10000);
}

TEST(EgbbProbe, LoadTypeZeroAndTheNoOpSwitchAnswerNothing) {
    EgbbLibrary& lib = EgbbLibrary::with_tables();
    const EgbbPosition mated{1, sq("b6"), sq("a8"), {Q}, {sq("b7")}};
    ASSERT_EQ(lib.probe(mated), -10000);
    // An empty switch or "0" leaves the library answering, just as an unset one does.
    struct {
        const char* noop;  // the switch's value, or null when unset
        int load_type;
        int expected;
    } cases[] = {{nullptr, 0, 99999}, {"1", 1, 99999}, {"yes", 3, 99999}, {"0", 1, -10000},
                 {"", 1, -10000},     {nullptr, 3, -10000}, {nullptr, 2, -10000}};
    // Checks in this loop are EXPECTs: an ASSERT would return early and skip the clean-up after
    // it, leaving the switch set.
    for (const auto& c : cases) {
        if (c.noop)
            setenv("MORVANE_EGBB_NOOP", c.noop, 1);
        else
            unsetenv("MORVANE_EGBB_NOOP");
        lib.load(EGBB_TABLES_DIR, c.load_type);
        EXPECT_EQ(lib.probe(mated), c.expected) << (c.noop ? c.noop : "unset") << ", load type " << c.load_type;
        // The count is 1 even in rows that answer 99999, and the previous row's probe is gone.
        EXPECT_EQ(lib.count(), 1) << "probes are counted from the load on";
    }
    // The switch has to go before the last load, or the shared library would stay silent for later
    // tests.
    unsetenv("MORVANE_EGBB_NOOP");
    lib.load(EGBB_TABLES_DIR, 1);
}

TEST(EgbbProbe, CountsEveryCall) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    // Earlier tests probe the same library, so the count is not zero here.
    lib.reset_count();
    lib.probe(0, sq("e1"), sq("e8"), Q, sq("d1"));  // answered
    lib.probe(0, sq("e1"), sq("e2"));               // refused
    lib.probe(0, sq("e1"), sq("e8"), Q, sq("a1"), R, sq("b1"), R + BLACK, sq("c8"));  // five men
    EXPECT_EQ(lib.count(), 3);
    lib.reset_count();
    EXPECT_EQ(lib.count(), 0);
}

// Eight threads probing the same positions at once get the answers of one
// thread alone.
TEST(EgbbProbe, EightThreadsAtOnceGetTheSameAnswers) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    std::mt19937 rng(8);
    const int pieces[][2] = {{Q, R + BLACK}, {R, N + BLACK}, {P, P + BLACK}, {B, N}, {Q, 0}};
    std::vector<EgbbPosition> positions;
    for (int i = 0; i < 40000; ++i) {
        const int* p = pieces[i % 5];
        // Squares 8 to 55 keep pawns off the end ranks. An empty second slot must have square 0,
        // since an unused slot with another square is refused.
        EgbbPosition pos{int(rng() % 2), int(rng() % 64), int(rng() % 64), {p[0], p[1]},
                         {int(8 + rng() % 48), p[1] ? int(8 + rng() % 48) : 0}};
        positions.push_back(pos);
    }
    // Taken before any thread starts; refusals are kept as expected answers too.
    std::vector<int> expected;
    for (const EgbbPosition& p : positions) expected.push_back(lib.probe(p));
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed.
    std::vector<int> differ(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Thread t starts 977 * t positions in (thread 7 at 6839) and wraps round, so threads
            // probe different positions side by side, yet each round covers all 40000.
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < positions.size(); ++i)
                    differ[size_t(t)] += lib.probe(positions[(i + size_t(t) * 977) % positions.size()]) !=
                                         expected[(i + size_t(t) * 977) % positions.size()];
        });
    // The threads use this function's locals by reference, so they must end before the totals are
    // read.
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(differ[size_t(t)], 0) << "thread " << t;
}
