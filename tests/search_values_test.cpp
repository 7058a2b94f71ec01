// The numbers of the search that do not need a position: table scores and
// probe results, display of mate scores, null-move and iterative-deepening
// depths, futility margins, reductions and aspiration windows.
#include <gtest/gtest.h>

#include "search_support.h"

namespace {

struct SearchTable : ::testing::Test {
    void SetUp() override {
        init_search_tests();
        hash_age = 0;
        ASSERT_TRUE(resize_hash(1 << 10));
    }
};

constexpr HashKey KEY = 0x123456789abcdef1ull;

TEST(SearchScores, MateScoresAreStoredRelativeToTheNode) {
    struct Case {
        int score, store_ply, read_ply, expected;
    } cases[] = {
        {19880, 3, 5, 19800},    // two plies further from the root: 80 lower
        {-19880, 3, 5, -19800},  // and 80 higher for the losing side
        {19880, 5, 3, 19960},
        {2500, 0, 9, 2500},  // not mate-range: unchanged at any ply
        {-2500, 7, 1, -2500},
        {3000, 2, 6, 3000},
        {3001, 0, 0, 3001},
        {mated_score(4), 4, 4, mated_score(4)},
    };
    for (const auto& c : cases) {
        int stored = score_to_hash(c.score, c.store_ply);
        EXPECT_EQ(score_from_hash(stored, c.read_ply), c.expected) << c.score;
    }
    // The root's mate scores fit the 16-bit slot.
    EXPECT_EQ(score_to_hash(mated_score(0), 0), -20000);
    EXPECT_EQ(score_to_hash(-mated_score(62), 62), 20000);
}

TEST_F(SearchTable, ProbeResultsFollowBoundDepthAndWindow) {
    struct Case {
        int bound, stored_depth, stored_score, probe_depth, alpha, beta, expected;
    } cases[] = {
        {UPPER, 7, 10, 10, 50, 51, AVOID_NULL},  // 7 >= 10 - 4, below beta
        {UPPER, 7, 10, 12, 50, 51, HASH_HIT},
        {UPPER, 7, 60, 10, 50, 51, HASH_HIT},    // not below beta: no null-move hint
        {UPPER, 9, 10, 9, 50, 51, UPPER},
        {UPPER, 9, 60, 9, 50, 51, HASH_HIT},     // neither at most alpha nor below beta
        {LOWER, 9, 120, 9, 99, 100, LOWER},
        {LOWER, 9, 120, 9, 129, 130, HASH_HIT},
        {LOWER, 8, 120, 9, 99, 100, HASH_HIT},
        {EXACT, 5, -40, 5, 0, 1, EXACT},
        {EXACT, 4, -40, 5, 0, 1, HASH_HIT},
        {PV_MOVE, 0, 0, 0, -30000, 30000, HASH_HIT},  // only a move, never a cutoff
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(resize_hash(0));
        store_hash(WHITE, KEY, c.stored_depth, 0, c.bound, c.stored_score, 0x1234, 0);
        const HashProbe h = probe_hash(WHITE, KEY, c.probe_depth, 0, c.alpha, c.beta);
        EXPECT_EQ(h.result, c.expected) << "bound " << c.bound << " depth " << c.stored_depth
                                        << " probe " << c.probe_depth;
        EXPECT_EQ(h.move, 0x1234u);
        EXPECT_EQ(h.depth, c.stored_depth);
    }
}

TEST_F(SearchTable, SidesAreSeparateTables) {
    store_hash(WHITE, KEY, 5, 0, EXACT, 77, 0x55, 0);
    HashProbe h = probe_hash(BLACK, KEY, 5, 0, 0, 1);
    EXPECT_EQ(h.result, HASH_MISS);
    // A miss delivers nothing.
    EXPECT_EQ(h.score, 0);
    EXPECT_EQ(h.depth, 0);
    EXPECT_EQ(h.move, 0u);
    EXPECT_EQ(h.mate_threat, 0);
    h = probe_hash(WHITE, KEY, 5, 0, 0, 1);
    EXPECT_EQ(h.result, EXACT);
    EXPECT_EQ(h.score, 77);
}

TEST_F(SearchTable, StoresKeepMovesAndMateThreats) {
    store_hash(BLACK, KEY, 6, 2, LOWER, 40, 0x777, 1);
    // A store without a move keeps the slot's move; the threat bit is ORed in.
    store_hash(BLACK, KEY, 8, 2, EXACT, 15, 0, 0);
    HashProbe h = probe_hash(BLACK, KEY, 8, 2, 0, 1);
    EXPECT_EQ(h.result, EXACT);
    EXPECT_EQ(h.move, 0x777u);
    EXPECT_EQ(h.score, 15);
    EXPECT_EQ(h.mate_threat, 0);
    store_hash(BLACK, KEY, 8, 2, EXACT, 15, 0, 1);
    h = probe_hash(BLACK, KEY, 8, 2, 0, 1);
    EXPECT_EQ(h.mate_threat, 1);

    // A principal-variation store of the same move changes nothing ...
    const HashEntry before = *find_hash_entry(BLACK, KEY);
    store_hash(BLACK, KEY, 0, 0, PV_MOVE, 0, 0x777, 0);
    const HashEntry* e = find_hash_entry(BLACK, KEY);
    EXPECT_EQ(e->depth, before.depth);
    EXPECT_EQ(e->score, before.score);
    EXPECT_EQ(e->flags, before.flags);
    // ... one of another move overwrites score and depth with its zeros.
    store_hash(BLACK, KEY, 0, 0, PV_MOVE, 0, 0x888, 0);
    e = find_hash_entry(BLACK, KEY);
    EXPECT_EQ(e->move, 0x888u);
    EXPECT_EQ(e->depth, 0);
    EXPECT_EQ(e->score, 0);
    EXPECT_EQ(e->flags & 3, PV_MOVE - 3);
}

TEST_F(SearchTable, ResizeWithZeroKeepsTheCountAndEmptiesTheTables) {
    ASSERT_TRUE(resize_hash(1 << 8));
    store_hash(WHITE, KEY, 5, 0, EXACT, 1, 1, 0);
    store_hash(BLACK, KEY, 5, 0, EXACT, 1, 1, 0);
    ASSERT_TRUE(resize_hash(0));
    EXPECT_EQ(hash_buckets(), 256u);
    EXPECT_EQ(find_hash_entry(WHITE, KEY), nullptr);
    EXPECT_EQ(find_hash_entry(BLACK, KEY), nullptr);
    ASSERT_TRUE(resize_hash(1000));  // not a power of two: rounded down
    EXPECT_EQ(hash_buckets(), 512u);
    store_hash(WHITE, KEY, 5, 0, EXACT, 1, 1, 0);
    clear_hash();
    EXPECT_EQ(find_hash_entry(WHITE, KEY), nullptr);
}

// Tables in memory that other processes map as well: stores land there, a
// resize to the same count empties them in place, another count gives the
// process tables of its own and leaves that memory alone.
TEST_F(SearchTable, AdoptedStorageIsUsedUntilAnotherSizeIsAsked) {
    static HashBucket shared[2 * 64];
    adopt_hash_storage(shared, 64);
    EXPECT_TRUE(hash_storage_adopted());
    EXPECT_EQ(hash_buckets(), 64u);
    store_hash(BLACK, KEY, 5, 0, EXACT, 7, 0x888, 0);
    HashBucket& black = shared[64 + (uint32_t(KEY) & 63)];
    EXPECT_EQ(black.slot[0].key, KEY);
    EXPECT_EQ(probe_hash(BLACK, KEY, 5, 0, -100, 100).result, EXACT);
    black.slot[0].score = int16_t(INFINITE_SCORE);  // written by another process
    EXPECT_EQ(probe_hash(BLACK, KEY, 5, 0, -100, 100).result, HASH_MISS);
    ASSERT_TRUE(resize_hash(64));
    EXPECT_TRUE(hash_storage_adopted());
    EXPECT_EQ(black.slot[0].key, 0u);
    store_hash(WHITE, KEY, 5, 0, EXACT, 7, 0x888, 0);
    ASSERT_TRUE(resize_hash(128));
    EXPECT_FALSE(hash_storage_adopted());
    EXPECT_EQ(find_hash_entry(WHITE, KEY), nullptr);
    EXPECT_EQ(shared[uint32_t(KEY) & 63].slot[0].key, KEY);  // not freed, not cleared
}

// Five keys of one bucket: the fifth replaces the least worth entry.
TEST_F(SearchTable, ReplacementKeepsDeepAndCurrentEntries) {
    const uint32_t n = hash_buckets();
    auto key = [n](int i) { return HashKey(7) + HashKey(n) * (i + 1) + (HashKey(i + 1) << 40); };
    hash_age = 3;
    store_hash(WHITE, key(0), 9, 0, EXACT, 0, 1, 0);
    store_hash(WHITE, key(1), 2, 0, EXACT, 0, 1, 0);
    store_hash(WHITE, key(2), 12, 0, EXACT, 0, 1, 0);
    hash_age = 4;  // a new search
    store_hash(WHITE, key(3), 1, 0, EXACT, 0, 1, 0);
    // The bucket is full: the shallowest entry of the old search goes.
    store_hash(WHITE, key(4), 1, 0, EXACT, 0, 1, 0);
    EXPECT_EQ(find_hash_entry(WHITE, key(1)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(0)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(2)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(3)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(4)), nullptr);
    // Old entries go before any current one, even a shallow current one.
    store_hash(WHITE, key(5), 1, 0, EXACT, 0, 1, 0);
    EXPECT_EQ(find_hash_entry(WHITE, key(0)), nullptr);
    store_hash(WHITE, key(6), 3, 0, EXACT, 0, 1, 0);
    EXPECT_EQ(find_hash_entry(WHITE, key(2)), nullptr);
    // All current: the shallowest goes, the lowest slot among equals
    // (slot 0 now holds key 5, slot 3 key 3, both of depth 1).
    store_hash(WHITE, key(7), 6, 0, EXACT, 0, 1, 0);
    EXPECT_EQ(find_hash_entry(WHITE, key(5)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(3)), nullptr);
    EXPECT_NE(find_hash_entry(WHITE, key(6)), nullptr);
}

TEST(SearchDisplay, MateScoresShowAsDistance) {
    struct Case {
        int score, ply, shown;
    } cases[] = {
        {19995, 0, 10000}, {-19960, 0, -9999}, {17440, 0, 17440}, {-17440, 3, -17440},
        {19920, 0, 9998},  {-19920, 0, -9998}, {19960, 1, 9998},  {250, 5, 250},
    };
    for (const auto& c : cases) EXPECT_EQ(display_score(c.score, c.ply), c.shown) << c.score;
}

TEST(SearchDepths, NullMoveAndIterativeDeepening) {
    struct Null {
        int depth, margin, child;
    } nulls[] = {
        {48, 100, 4},   // 48 - 32 - 12
        {40, 40, 12},   // 40 - 24 - 4
        {16, 0, -8},    // 16 - 24
        {41, 31, 9},    // 41 - 32 - 0
        {64, 128, 20},  // full 12 from a margin of 128
        {64, 5000, 20},
    };
    for (const auto& c : nulls) EXPECT_EQ(null_move_depth(c.depth, c.margin), c.child) << c.depth;

    struct Iid {
        int depth, type, iid;
    } iids[] = {
        {64, CUT_NODE, 32}, {64, ALL_NODE, 32}, {63, CUT_NODE, 0}, {72, ALL_NODE, 36},
        {32, PV_NODE, 16},  {31, PV_NODE, 0},   {40, PV_NODE, 24}, {40, CUT_NODE, 0},
    };
    for (const auto& c : iids) EXPECT_EQ(iid_depth(c.depth, c.type), c.iid) << c.depth;
}

TEST(SearchPruning, FutilityMargins) {
    struct Case {
        int d, legal_moves;
        bool pawn;
        int margin;
    } cases[] = {
        {7, 8, false, 800}, {6, 15, false, 400}, {6, 14, true, 800}, {5, 3, false, 400},
        {5, 15, false, 50}, {4, 3, true, 300},   {3, 3, false, 300}, {3, 3, true, 50},
        {2, 1, false, 150}, {2, 1, true, 50},    {2, 20, false, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(futility_margin(c.d, c.legal_moves, c.pawn), c.margin)
            << c.d << " " << c.legal_moves << " " << c.pawn;
}

TEST(SearchPruning, LateMoveReductions) {
    struct Case {
        int depth, legal_moves;
        bool pv;
        int reduced, reduction;
    } cases[] = {
        {48, 20, false, 32, 2}, {48, 30, false, 24, 3}, {56, 40, false, 24, 3},
        {32, 20, false, 16, 2}, {32, 12, false, 24, 1}, {48, 7, false, 40, 1},
        {48, 11, true, 40, 1},  {56, 40, true, 48, 1},  {16, 19, false, 8, 1},
        {24, 19, false, 8, 2},
    };
    for (const auto& c : cases) {
        int reduction = -1;
        EXPECT_EQ(reduced_depth(c.depth, c.legal_moves, c.pv, reduction), c.reduced)
            << c.depth << " " << c.legal_moves;
        EXPECT_EQ(reduction, c.reduction) << c.depth << " " << c.legal_moves;
    }
}

TEST(SearchRoot, AspirationWindows) {
    // The driver's sequence: first iteration around the first root score,
    // full windows through depth 3, then narrow windows that widen fourfold.
    struct Step {
        int score, depth;
        int alpha, beta, w, again;
    } steps[] = {
        {35, 2, -30000, 30000, 25, 0},
        {40, 3, -30000, 30000, 25, 0},
        {20, 4, 10, 30, 10, 0},
        {-50, 5, -90, 30, 40, -1},     // fail low: alpha = s - 4w, depth again
        {-200, 5, -360, 30, 160, -1},  // and again, wider
        {-100, 5, -110, -90, 10, 0},
        {-80, 6, -110, -40, 40, -1},   // fail high widens beta
        {1200, 7, -30000, 30000, 40, 0},  // mate range: full window
        {-29990, 8, -30000, 30000, 40, 0},
    };
    int alpha = 0, beta = 0, w = 25;
    for (const auto& st : steps) {
        int again = next_window(st.score, st.depth, false, alpha, beta, w);
        EXPECT_EQ(alpha, st.alpha) << st.score;
        EXPECT_EQ(beta, st.beta) << st.score;
        EXPECT_EQ(w, st.w) << st.score;
        EXPECT_EQ(again, st.again) << st.score;
    }
    alpha = -5, beta = 5, w = 10;
    EXPECT_EQ(next_window(-999, 9, false, alpha, beta, w), -1);
    EXPECT_EQ(alpha, -1039);
    alpha = -5, beta = 5;
    EXPECT_EQ(next_window(0, 9, true, alpha, beta, w), 0);
    EXPECT_EQ(alpha, -30000);
}

}  // namespace
