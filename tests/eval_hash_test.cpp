// The evaluation hash and the pawn hash give back exactly what a fresh
// evaluation computes, whatever was stored before, at every table size.
#include <cstring>

#include "tests/eval_support.h"

using namespace eval_test;

namespace {

struct Result {
    int eval, lazy, flags;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "eval " << r.eval << " lazy " << r.lazy << " flags " << r.flags;
}

Result evaluate_here(Searcher& s) {
    evaluate(s, EVAL_FULL);
    return {s.pstack->eval, s.pstack->lazy_score, s.pstack->eval_flags};
}

Result cold(Searcher& s, const std::string& fen) {
    EXPECT_TRUE(s.set_board(fen.c_str())) << fen;
    clear_eval_tables(processors[0]);
    return evaluate_here(s);
}

Result warm(Searcher& s, const std::string& fen) {
    EXPECT_TRUE(s.set_board(fen.c_str())) << fen;
    return evaluate_here(s);
}

// The test file's positions, their mirror images, and the positions of a
// few random moves played from each (a fixed generator, so always the same).
const std::vector<std::string>& many_positions() {
    static std::vector<std::string> out;
    if (!out.empty()) return out;
    Searcher& s = eval_searcher();
    uint32_t seed = 12345;
    char fen[128];
    for (const std::string& start : read_epd_positions(TEST_DATA_DIR "/symmetry.epd")) {
        for (int mirrored = 0; mirrored < 2; mirrored++) {
            if (!s.set_board(start.c_str())) continue;
            if (mirrored) s.mirror_board();
            for (int i = 0; i < 6; i++) {
                s.get_fen(fen);
                out.push_back(fen);
                std::vector<Move> moves = legal_moves(s);
                if (moves.empty()) break;
                seed = seed * 1103515245u + 12345u;
                s.make_move(moves[(seed >> 16) % moves.size()]);
            }
        }
    }
    return out;
}

class EvalHash : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_eval_tests(); }
    void TearDown() override {
        resize_eval_hash(processors[0], EVAL_HASH_PRESET);
        resize_pawn_hash(processors[0], PAWN_HASH_PRESET);
    }
    Searcher& s = eval_searcher();
};

TEST_F(EvalHash, WarmTablesGiveTheFreshResults) {
    const std::vector<std::string>& positions = many_positions();
    ASSERT_GT(positions.size(), 2000u);
    std::vector<Result> fresh;
    for (const std::string& fen : positions) fresh.push_back(cold(s, fen));

    // Table sizes: the preset, large ones, and the pawn count that "pht 1"
    // gives (not a power of two), with a tiny evaluation hash.
    const struct {
        uint32_t eval_count, pawn_count;
    } sizes[] = {{EVAL_HASH_PRESET, PAWN_HASH_PRESET}, {1 << 16, 1 << 16}, {2, 43690}, {1, 1}};
    for (const auto& size : sizes) {
        ASSERT_TRUE(resize_eval_hash(processors[0], size.eval_count));
        ASSERT_TRUE(resize_pawn_hash(processors[0], size.pawn_count));
        SCOPED_TRACE(testing::Message() << "eval " << size.eval_count << " pawn " << size.pawn_count);
        for (int pass = 0; pass < 2; pass++) {
            for (size_t i = 0; i < positions.size(); i++) {
                ASSERT_EQ(warm(s, positions[i]), fresh[i]) << "pass " << pass << ": " << positions[i];
                // At once again: from the evaluation hash.
                int eval, lazy, flags;
                ASSERT_TRUE(probe_eval_hash(s, eval_hash_key(s), eval, lazy, flags));
                ASSERT_EQ(evaluate_here(s), fresh[i]) << "hit: " << positions[i];
            }
        }
    }
}

// Sequences whose neighbours share a key of one table and differ in what
// that table's entry depends on.
TEST_F(EvalHash, SequencesSharingKeys) {
    const struct {
        const char* what;
        std::vector<const char*> fens;
    } sequences[] = {
        {"same pawns, a king moves (shelter recomputed)",
         {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQ -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1K1R w - -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
          "r1bq1r1k/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 b - -"}},
        {"same pawns, queens come and go (attack flags switch)",
         {"r1b2rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1B2RK1 w - -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1B2RK1 w - -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
          "r1b2rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
          "r1b2rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1B2RK1 w - -",
          "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -"}},
        {"same pawns, no pieces then a queen against a bare wing",
         {"6k1/5ppp/8/8/8/8/5PPP/6K1 w - -", "6k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - -",
          "3r2k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - -", "3q2k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - -",
          "3q2k1/5ppp/8/8/8/8/5PPP/3Q3K w - -"}},
        {"same placement, the other side to move (pawn race)",
         {"6k1/8/8/8/1P6/8/8/K7 w - -", "6k1/8/8/8/1P6/8/8/K7 b - -", "6k1/8/8/8/1P6/8/8/K7 w - -"}},
        {"no pawns: the zero pawn key hits an empty slot",
         {"4k3/8/8/8/4B3/8/8/4K1N1 w - -", "q1kr4/8/8/8/8/8/8/4K3 w - -",
          "q1kr4/8/8/8/8/8/8/4K2Q w - -"}},
    };
    for (const auto& seq : sequences) {
        std::vector<Result> fresh;
        for (const char* fen : seq.fens) fresh.push_back(cold(s, fen));
        clear_eval_tables(processors[0]);
        for (size_t i = 0; i < seq.fens.size(); i++)
            EXPECT_EQ(warm(s, seq.fens[i]), fresh[i]) << seq.what << ": " << seq.fens[i];
        // And backwards, each entry now made by another position.
        for (size_t i = seq.fens.size(); i-- > 0;)
            EXPECT_EQ(warm(s, seq.fens[i]), fresh[i]) << seq.what << " (back): " << seq.fens[i];
    }
    // The race position is worth far more with White to move.
    EXPECT_EQ(cold(s, "6k1/8/8/8/1P6/8/8/K7 w - -").eval, 219);
    EXPECT_EQ(warm(s, "6k1/8/8/8/1P6/8/8/K7 b - -").eval, -69);
}

TEST_F(EvalHash, SlotsStayBelowTheEntryCount) {
    uint64_t key = 0x9E3779B97F4A7C15ull;
    const uint32_t counts[] = {1, 3, 24, 43690, 699050, 89478485, 0xFFFFFFFFu};
    for (int i = 0; i < 100000; i++) {
        key ^= key << 13;
        key ^= key >> 7;
        key ^= key << 17;
        for (uint32_t count : counts) ASSERT_LT(pawn_hash_slot(key, count), count);
        ASSERT_LT(eval_hash_slot(key, 1u << 16), 1u << 16);
    }
    EXPECT_EQ(pawn_hash_slot(0, 43690), 0u);
    EXPECT_EQ(pawn_hash_slot(0xFFFFFFFFull, 43690), 43689u);
}

TEST_F(EvalHash, ResizeKeepsCountsUsable) {
    // The evaluation hash keeps a power of two; 0 keeps the count in force.
    ASSERT_TRUE(resize_eval_hash(processors[0], 1000));
    EXPECT_EQ(eval_hash_count(), 512u);
    ASSERT_TRUE(resize_eval_hash(processors[0], 0));
    EXPECT_EQ(eval_hash_count(), 512u);
    ASSERT_TRUE(resize_pawn_hash(processors[0], 43690));
    EXPECT_EQ(pawn_hash_count(), 43690u);
    ASSERT_TRUE(resize_pawn_hash(processors[0], 0));
    EXPECT_EQ(pawn_hash_count(), 43690u);

    // A resize leaves an empty table: the slot of a stored position misses.
    s.set_board("r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -");
    evaluate(s, EVAL_FULL);
    int eval, lazy, flags;
    ASSERT_TRUE(probe_eval_hash(s, eval_hash_key(s), eval, lazy, flags));
    ASSERT_TRUE(resize_eval_hash(processors[0], 0));
    EXPECT_FALSE(probe_eval_hash(s, eval_hash_key(s), eval, lazy, flags));
}

TEST_F(EvalHash, ClearingASlotMakesThePositionCold) {
    const Result fresh = cold(s, "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQ -");
    int eval, lazy, flags;
    uint32_t score;
    PawnInfo info;
    ASSERT_TRUE(probe_eval_hash(s, eval_hash_key(s), eval, lazy, flags));
    ASSERT_TRUE(probe_pawn_hash(s, s.pawn_hash_key, score, info));
    // A hit counts as a full evaluation.
    const int full = s.full_evals, lazy_count = s.lazy_evals;
    EXPECT_EQ(evaluate_here(s), fresh);
    EXPECT_EQ(s.full_evals, full + 1);
    EXPECT_EQ(s.lazy_evals, lazy_count);

    clear_eval_slots(s);
    EXPECT_FALSE(probe_eval_hash(s, eval_hash_key(s), eval, lazy, flags));
    EXPECT_FALSE(probe_pawn_hash(s, s.pawn_hash_key, score, info));
    EXPECT_EQ(evaluate_here(s), fresh);
}

TEST_F(EvalHash, KeyHoldsTheSideToMove) {
    s.set_board("6k1/8/8/8/1P6/8/8/K7 w - -");
    const HashKey white = eval_hash_key(s);
    EXPECT_EQ(white, s.hash_key);
    s.set_board("6k1/8/8/8/1P6/8/8/K7 b - -");
    EXPECT_EQ(s.hash_key, white);  // the board key has no side
    EXPECT_NE(eval_hash_key(s), white);
}

// A searcher whose processor has no tables evaluates without them.
TEST_F(EvalHash, ProcessorWithoutTables) {
    Searcher& t = eval_searcher();
    const int fresh = cold(t, "4k3/8/8/8/4B3/8/8/4K1N1 w - -").eval;
    t.processor_id = 5;  // never given tables
    ASSERT_EQ(processors[5].eval_table, nullptr);
    EXPECT_EQ(evaluate(t, EVAL_FULL), fresh);
    EXPECT_EQ(evaluate(t, EVAL_FULL), fresh);
    t.processor_id = 0;
}

}  // namespace
