// What the search prints: the thinking line and the statistics lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "search_support.h"

namespace {

// Runs f with standard output going to a file; returns what it printed.
template <class F>
std::string capture_stdout(F f) {
    // Empties the stdio buffer first, or text printed before the call would land in the file.
    std::fflush(stdout);
    char name[] = "/tmp/morvane_search_outXXXXXX";
    int fd = mkstemp(name);
    int saved = dup(1);
    dup2(fd, 1);
    f();
    // This flush must come before descriptor 1 is restored, or buffered output of f would miss the
    // file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    // Descriptors made by dup2 share one file offset, which the writes left at the end, so reading
    // needs a rewind.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    unlink(name);
    return text;
}

// The first test leaves the global pvstyle at 1, so SetUp puts it back to 0 for each test.
struct SearchOutput : ::testing::Test {
    void SetUp() override {
        init_search_tests();
        thinking.pvstyle = 0;
    }
};

TEST_F(SearchOutput, ThinkingLineShowsDepthScoreTimeNodesAndVariation) {
    Searcher& s = searcher_blocks[3];
    ASSERT_TRUE(setup(s, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    PlyState& r = s.plystack[0];
    r.pv[0] = find_move(s, "g1f3");
    // find_move generates for the side to move, so d7d5 is found only after White's move is made.
    s.make_move(r.pv[0]);
    r.pv[1] = find_move(s, "d7d5");
    s.unmake_move();
    r.pv_length = 2;
    s.nodes = 12345;
    thinking.search_depth = 7;
    thinking.search_start = get_time();
    // A mate score loses one from 10000 per full 40 points short of 20000: 19995 is 5 short and
    // shows 10000, -19960 is 40 short and shows -9999.
    EXPECT_EQ(capture_stdout([&] { print_thinking_line(s, 19995); }),
              "7 10000 0 12345  Ng1-f3 d7-d5\n");
    EXPECT_EQ(capture_stdout([&] { print_thinking_line(s, -19960); }),
              "7 -9999 0 12345  Ng1-f3 d7-d5\n");
    std::string line;
    r.pv_length = 0;
    line = capture_stdout([&] { print_thinking_line(s, 31); });
    EXPECT_EQ(line, "7 31 0 12345 \n");
    thinking.pvstyle = 1;
    EXPECT_EQ(capture_stdout([&] { print_thinking_line(s, 31); }), "");
}

TEST_F(SearchOutput, StatisticsLinesOfBothStyles) {
    set_depth_limit(3);
    ASSERT_TRUE(setup(main_searcher, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    root_searcher->copy_position(main_searcher);
    std::string out = capture_stdout([] { root_searcher->search(); });
    // The two statistics lines end the output.
    size_t at = out.rfind("nodes = ");
    ASSERT_NE(at, std::string::npos) << out;
    long long nodes = -1;
    int q = -1, ms = -1, nps = -1, lazy = -1, splits = -1, bad = -1, probes = -1, used = 0;
    // %n stores the characters consumed but is not counted in the result, hence 8 for nine
    // pointers; used then shows whether anything follows.
    ASSERT_EQ(std::sscanf(out.c_str() + at,
                          "nodes = %lld <%d qnodes> time = %dms nps = %d\nlazy_eval = %d splits = "
                          "%d badsplits = %d egbb_probes = %d\n%n",
                          &nodes, &q, &ms, &nps, &lazy, &splits, &bad, &probes, &used),
              8)
        << out;
    EXPECT_EQ(at + size_t(used), out.size());
    EXPECT_EQ(uint64_t(nodes), root_searcher->nodes);
    EXPECT_TRUE(q >= 0 && q <= 100 && lazy >= 0 && lazy <= 100);
    EXPECT_EQ(splits + bad + probes, 0);
    // Thinking lines of the iterations 2 and 3 come before.
    EXPECT_NE(out.find("\n2 "), std::string::npos) << out;
    // The newline and the blank tie the 3 to a line's first field, the depth, so a 3 inside a
    // score or node count cannot match.
    EXPECT_NE(out.find("\n3 "), std::string::npos) << out;
    thinking.pvstyle = 1;
    root_searcher->copy_position(main_searcher);
    out = capture_stdout([] { root_searcher->search(); });
    long long row_nodes = -1;
    double seconds = -1;
    int row_nps = -1, row_splits = -1, row_bad = -1;
    EXPECT_EQ(std::sscanf(out.c_str(), " %lld %lf %d %d %d", &row_nodes, &seconds, &row_nps,
                          &row_splits, &row_bad),
              5)
        << out;
    EXPECT_EQ(uint64_t(row_nodes), root_searcher->nodes);
    // 21 + 9 + 11 + 9 + 9 and the newline make 60, so the row is the whole output, without
    // thinking lines.
    EXPECT_EQ(out.size(), 60u);  // " %20lld %8.2f %10d %8d %8d\n" at their widths
    thinking.pvstyle = 0;
}

}  // namespace
