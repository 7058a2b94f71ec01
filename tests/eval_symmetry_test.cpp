// Colour symmetry: every position of tests/data/symmetry.epd evaluates the
// same as its mirror image (ranks flipped, colours and side to move
// exchanged), through the evaluation itself and through "runeval".
#include <cstdio>

#include "tests/eval_support.h"
#include "tests/transcript_util.h"

using namespace eval_test;

namespace {

const std::string epd_file = TEST_DATA_DIR "/symmetry.epd";

TEST(EvalSymmetry, EveryPositionEvaluatesAsItsMirror) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    const std::vector<std::string> positions = read_epd_positions(epd_file);
    ASSERT_GE(positions.size(), 300u);
    for (int warm = 0; warm < 2; warm++) {
        for (const std::string& fen : positions) {
            ASSERT_TRUE(s.set_board(fen.c_str())) << fen;
            if (!warm) clear_eval_tables(processors[0]);
            const int score = evaluate(s, EVAL_FULL);
            const int lazy = s.pstack->lazy_score;
            const int first_blend = evaluate(s, EVAL_QUICK);
            s.mirror_board();
            if (!warm) clear_eval_tables(processors[0]);
            EXPECT_EQ(evaluate(s, EVAL_FULL), score) << fen;
            EXPECT_EQ(s.pstack->lazy_score, lazy) << fen;
            EXPECT_EQ(evaluate(s, EVAL_QUICK), first_blend) << fen;
        }
    }
}

TEST(EvalSymmetry, RunevalReportsNoWrongResult) {
    const size_t count = read_epd_positions(epd_file).size();
    transcript::RunFolder run;
    transcript::Transcript t =
        transcript::run_morvane(run, "runeval " + epd_file + "\nquit\n", {}, {}, 120000);
    ASSERT_TRUE(t.clean()) << t.err;
    EXPECT_EQ(t.out.find("*****WRONG RESULT*****"), std::string::npos) << t.out;
    // One "*n* score" line per position, numbered from 1.
    size_t scored = 0;
    for (const std::string& line : t.lines()) {
        unsigned long n;
        int score, used = 0;
        if (std::sscanf(line.c_str(), "*%lu* %d%n", &n, &score, &used) == 2 &&
            size_t(used) == line.size()) {
            scored++;
            EXPECT_EQ(n, scored) << line;
        }
    }
    EXPECT_EQ(scored, count);
}

}  // namespace

namespace {

// Positions whose counts pass the small tables: ten rooks on open files,
// six queens on the seventh, a storm of three pawns against a bare king.
// They must read no table past its end (the sanitizer build watches) and
// stay symmetric.
TEST(EvalSymmetry, CountsBeyondTheTables) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    const char* extremes[] = {
        "7k/8/8/8/8/8/RRRRRRRR/RRK5 b - -",
        "7k/QQQQQQ2/8/8/8/8/8/QQQ1K3 b - -",
        "7k/QQQQQQ2/8/8/8/8/8/RRRRK3 w - -",
        "q1kr4/8/8/8/8/5ppp/8/6K1 w - -",
        "6k1/8/5PPP/8/8/8/8/4KR1Q w - -",
    };
    for (const char* fen : extremes) {
        ASSERT_TRUE(s.set_board(fen)) << fen;
        clear_eval_tables(processors[0]);
        const int score = evaluate(s, EVAL_FULL);
        s.mirror_board();
        EXPECT_EQ(evaluate(s, EVAL_FULL), score) << fen;
        EXPECT_EQ(evaluate(s, EVAL_FULL), score) << fen << " (from the hash)";
    }
}

}  // namespace
