// The three modes of the evaluation and the lazy estimate that reuses the
// previous ply's evaluation, on positions right after set-up and on real
// play.
#include <functional>

#include "tests/eval_support.h"

using namespace eval_test;

namespace {

constexpr const char* italian = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -";
constexpr const char* bishop_knight = "4k3/8/8/8/4B3/8/8/4K1N1 w - -";

class EvalLazy : public ::testing::Test {
protected:
    void SetUp() override {
        init_eval_tests();
        clear_eval_tables(processors[0]);
    }
    Searcher& s = eval_searcher();

    void window(int alpha, int beta) {
        s.pstack->alpha = alpha;
        s.pstack->beta = beta;
    }
};

TEST_F(EvalLazy, QuickModeReturnsTheFirstBlend) {
    // Bishop and knight against the king: the first blend holds the square
    // values and the material rules only: W (810, 1260), B (-20, 0), p 6.
    ASSERT_TRUE(s.set_board(bishop_knight));
    const int full = s.full_evals, lazy = s.lazy_evals;
    EXPECT_EQ(evaluate(s, EVAL_QUICK), 1218);
    EXPECT_EQ(s.pstack->lazy_score, 1218);
    EXPECT_TRUE(s.pstack->eval_flags & EVAL_INEXACT);
    EXPECT_EQ(s.lazy_evals, lazy + 1);
    EXPECT_EQ(s.full_evals, full);
}

TEST_F(EvalLazy, FullModeNeverExitsButFillsTheLazyScore) {
    // No pawn terms here, so the second blend is still 1218 while the
    // mobility makes the score 1249.
    ASSERT_TRUE(s.set_board(bishop_knight));
    window(5000, 5001);  // a lazy evaluation would leave at once
    const int full = s.full_evals, lazy = s.lazy_evals;
    EXPECT_EQ(evaluate(s, EVAL_FULL), 1249);
    EXPECT_EQ(s.pstack->lazy_score, 1218);
    EXPECT_FALSE(s.pstack->eval_flags & EVAL_INEXACT);
    EXPECT_EQ(s.full_evals, full + 1);
    EXPECT_EQ(s.lazy_evals, lazy);
}

TEST_F(EvalLazy, LazyModeExitsOnlyFarOutsideTheWindow) {
    struct Row {
        const char* what;
        int alpha, beta;
        bool exits;
    } rows[] = {
        {"window around the score", 1200, 1300, false},
        {"blend more than 300 above beta", 900, 917, true},  // 1218 - 300 > 917
        {"blend exactly 300 above beta", 900, 918, false},
        {"blend more than 300 below alpha", 1519, 1600, true},  // 1218 + 300 < 1519
        {"blend exactly 300 below alpha", 1518, 1600, false},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(s.set_board(bishop_knight));
        clear_eval_tables(processors[0]);
        window(r.alpha, r.beta);
        const int lazy = s.lazy_evals;
        EXPECT_EQ(evaluate(s, EVAL_LAZY), r.exits ? 1218 : 1249) << r.what;
        EXPECT_EQ(s.lazy_evals, lazy + (r.exits ? 1 : 0)) << r.what;
        EXPECT_EQ(bool(s.pstack->eval_flags & EVAL_INEXACT), r.exits) << r.what;
    }
}

// The estimate E = L + (previous lazy_score - previous eval) is used only
// when the last two moves were made since set-up without check and the
// previous ply holds an exact evaluation of the parent position.
TEST_F(EvalLazy, EstimateOnRealPlay) {
    struct Row {
        const char* what;
        bool usable;
        std::function<void(Searcher&)> play;
    };
    const Row rows[] = {
        {"two quiet moves, parent evaluated", true,
         [](Searcher& g) {
             push_moves(g, {"g8f6"});
             evaluate(g, EVAL_FULL);
             push_moves(g, {"d2d3"});
         }},
        {"right after set-up", false, [](Searcher&) {}},
        {"one move after set-up", false,
         [](Searcher& g) {
             evaluate(g, EVAL_FULL);
             push_moves(g, {"g8f6"});
         }},
        {"game moves only (ply 0)", false,
         [](Searcher& g) {
             g.make_move(find_move(g, "g8f6"));
             g.make_move(find_move(g, "d2d3"));
         }},
        {"parent not evaluated", false,
         [](Searcher& g) {
             // Leave an evaluation of another position at ply 1 first.
             g.set_board("4k3/8/8/8/4B3/8/8/4K1N1 b - -");
             push_moves(g, {"e8d8"});
             evaluate(g, EVAL_FULL);
             g.set_board(italian);
             push_moves(g, {"g8f6", "d2d3"});
         }},
        {"parent evaluated lazily", false,
         [](Searcher& g) {
             push_moves(g, {"g8f6"});
             evaluate(g, EVAL_QUICK);
             push_moves(g, {"d2d3"});
         }},
        {"last move gives check", false,
         [](Searcher& g) {
             push_moves(g, {"g8f6"});
             evaluate(g, EVAL_FULL);
             push_moves(g, {"c4f7"});
         }},
        {"move before it gave check", false,
         [](Searcher& g) {
             push_moves(g, {"g8f6", "c4f7"});
             evaluate(g, EVAL_FULL);
             push_moves(g, {"e8f7"});
         }},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(s.set_board(italian));
        r.play(s);
        const int remainder = s.ply > 0 ? s.pstack[-1].lazy_score - s.pstack[-1].eval : 0;
        clear_eval_tables(processors[0]);
        const int e = evaluate(s, EVAL_QUICK);
        const int l = s.pstack->lazy_score;
        if (r.usable) {
            ASSERT_NE(remainder, 0) << r.what << ": the row would show nothing";
            EXPECT_EQ(e, l + remainder) << r.what;
        } else {
            EXPECT_EQ(e, l) << r.what;
        }
        EXPECT_TRUE(s.pstack->eval_flags & EVAL_INEXACT) << r.what;
    }
}

// In lazy mode a usable estimate is tested with the check's own margin,
// 300 at the first check, before the blend is.
TEST_F(EvalLazy, LazyModeTestsTheEstimate) {
    auto play = [&] {
        ASSERT_TRUE(s.set_board(italian));
        push_moves(s, {"g8f6"});
        evaluate(s, EVAL_FULL);
        push_moves(s, {"d2d3"});
        clear_eval_tables(processors[0]);
    };
    play();
    const int estimate = evaluate(s, EVAL_QUICK);
    const int blend = s.pstack->lazy_score;
    ASSERT_NE(estimate, blend);

    play();
    window(estimate - 302, estimate - 301);  // estimate - 300 > beta
    const int lazy = s.lazy_evals;
    EXPECT_EQ(evaluate(s, EVAL_LAZY), estimate);
    EXPECT_EQ(s.lazy_evals, lazy + 1);
    EXPECT_EQ(s.pstack->lazy_score, blend);
}

}  // namespace
