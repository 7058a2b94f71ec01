// What the search prints: the thinking line and the statistics lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "search_support.h"

namespace {

// Runs f with standard output going to a file; returns what it printed.
template <class F>
std::string capture_stdout(F f) {
    std::fflush(stdout);
    char name[] = "/tmp/morvane_search_outXXXXXX";
    int fd = mkstemp(name);
    int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    unlink(name);
    return text;
}

struct SearchOutput : ::testing::Test {
    void SetUp() override {
        init_search_tests();
        SKIP_WITHOUT_BOARD();
        pvstyle = 0;
    }
};

TEST_F(SearchOutput, ThinkingLineShowsDepthScoreTimeNodesAndVariation) {
    Searcher& s = searcher_blocks[3];
    ASSERT_TRUE(setup(s, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    PlyState& r = s.plystack[0];
    r.pv[0] = find_move(s, "g1f3");
    s.make_move(r.pv[0]);
    r.pv[1] = find_move(s, "d7d5");
    s.unmake_move();
    r.pv_length = 2;
    s.nodes = 12345;
    search_depth = 7;
    search_start = get_time();
    std::string line = capture_stdout([&] { print_thinking_line(s, 19995); });
    EXPECT_TRUE(std::regex_match(line, std::regex("7 10000 0 12345  Ng1-f3 d7-d5\n"))) << line;
    line = capture_stdout([&] { print_thinking_line(s, -19960); });
    EXPECT_TRUE(std::regex_match(line, std::regex("7 -9999 0 12345  Ng1-f3 d7-d5\n"))) << line;
    r.pv_length = 0;
    line = capture_stdout([&] { print_thinking_line(s, 31); });
    EXPECT_EQ(line, "7 31 0 12345 \n");
    pvstyle = 1;
    EXPECT_EQ(capture_stdout([&] { print_thinking_line(s, 31); }), "");
}

TEST_F(SearchOutput, StatisticsLinesOfBothStyles) {
    set_depth_limit(3);
    ASSERT_TRUE(setup(main_searcher, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    root_searcher->copy_position(main_searcher);
    std::string out = capture_stdout([] { root_searcher->search(); });
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        out, m,
        std::regex("nodes = (\\d+) <(\\d+) qnodes> time = (\\d+)ms nps = (\\d+)\n"
                   "lazy_eval = (\\d+) splits = 0 badsplits = 0 egbb_probes = 0\n$")))
        << out;
    EXPECT_EQ(std::stoull(m[1]), root_searcher->nodes);
    EXPECT_LE(std::stoi(m[2]), 100);
    EXPECT_LE(std::stoi(m[5]), 100);
    // Thinking lines of the iterations 2 and 3 come before.
    EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)2 -?\\d+ \\d+ \\d+  [A-Za-z]")));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n3 -?\\d+ \\d+ \\d+  [A-Za-z]")));

    pvstyle = 1;
    root_searcher->copy_position(main_searcher);
    out = capture_stdout([] { root_searcher->search(); });
    EXPECT_TRUE(std::regex_match(out, std::regex(" {0,19}\\d+ +\\d+\\.\\d\\d +\\d+ +0 +0\n"))) << out;
    EXPECT_EQ(out.size(), 60u);  // " %20lld %8.2f %10d %8d %8d\n" at their widths
    pvstyle = 0;
}

}  // namespace
