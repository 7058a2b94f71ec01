// "runeval" and "runsearch" over EPD files with the awkward lines files have:
// comments, CRLF ends, over-long lines, a last line without a newline,
// malformed positions.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_session.h"
#include "text_match.h"
#include "transcript_util.h"

namespace {

using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

std::vector<std::string> output_lines(const std::string& script) {
    RunFolder run;
    Transcript t = run_morvane(run, script);
    EXPECT_TRUE(t.clean()) << t.err;
    EXPECT_EQ(t.status, 0);
    std::vector<std::string> lines = t.lines();
    // Drop the start-up lines.
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].find(" : pid ") != std::string::npos)
            return std::vector<std::string>(lines.begin() + long(i) + 1, lines.end());
    return lines;
}

std::vector<std::string> matching(const std::vector<std::string>& lines, const char* pattern) {
    std::vector<std::string> result;
    for (const std::string& l : lines)
        if (text_match::matches(l, pattern)) result.push_back(l);
    return result;
}

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(RunEval, EveryPositionOnce) {
    std::vector<std::string> lines =
        output_lines("runeval " TEST_DATA_DIR "/epd_runner.epd\nd\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "******************************************");
    // Positions 1, 2, 4 and 5; the third has no kings and is reported instead.
    std::vector<std::string> results = matching(lines, "*%d* %d");
    ASSERT_EQ(results.size(), 4u);
    const char* counters[] = {"*1* ", "*2* ", "*4* ", "*5* "};
    for (int i = 0; i < 4; i++) EXPECT_EQ(results[size_t(i)].rfind(counters[i], 0), 0u) << results[size_t(i)];
    EXPECT_TRUE(matching(lines, "%*WRONG RESULT%*").empty());
    EXPECT_EQ(matching(lines, "%*8/8/8/8/8/8/8/8%*").size(), 1u);  // the error line
    EXPECT_EQ(lines.back(), start_fen);                            // the game is back at the start
}

// Files no suite should be: a line longer than any position (its start is
// used, the rest skipped with one line), a large file without a newline,
// old Mac line ends, and files that are no text (a NUL byte ends them, so
// that even an endless one ends). The engine answers afterwards.
TEST(RunEval, FilesOfAnyShape) {
    const std::string king_and_king = "4k3/8/8/8/8/8/8/4K3 w - -";
    const std::string pawns = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -";
    const char* const too_long =
        "Warning: line 1 of f.epd is longer than 65536 characters, the rest of it is skipped";
    struct Case {
        const char* name;
        const char* file;
        std::string text;  // of f.epd
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a line longer than any", "f.epd",
         king_and_king + " c0 \"" + std::string(100000, 'x') + "\";\n" + pawns + "\n",
         {too_long, "*1* %d", "*2* %d"}},
        {"no newline in a large file", "f.epd", std::string(200000, 'x'), {too_long}},
        {"old Mac line ends", "f.epd", king_and_king + "\r" + pawns + "\r", {"*1* %d", "*2* %d"}},
        {"a NUL byte", "f.epd", king_and_king + "\n" + '\0' + pawns + "\n",
         {"*1* %d", "Warning: f.epd holds a NUL byte in line 2, it is no text: reading stops"}},
        {"endless", "/dev/zero", "",
         {"Warning: /dev/zero holds a NUL byte in line 1, it is no text: reading stops"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        run.write("f.epd", c.text);
        Transcript t = run_morvane(run, std::string("runeval ") + c.file + "\nname X\n");
        EXPECT_TRUE(t.clean()) << t.err;
        std::vector<std::string> reported;
        for (const std::string& l : t.lines())
            if (l.rfind("Warning", 0) == 0 || text_match::matches(l, "*%d* %d")) reported.push_back(l);
        ASSERT_EQ(reported.size(), c.expected.size()) << t.out.substr(0, 3000);
        for (size_t i = 0; i < reported.size(); i++)
            EXPECT_TRUE(text_match::matches(reported[i], c.expected[i].c_str())) << reported[i];
        EXPECT_EQ(t.lines().back(), "Hello X!");
    }
}

TEST(RunEval, MissingFile) {
    std::vector<std::string> lines = output_lines("runeval /nonexistent/file.epd\nname X\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"epd file not found!", "Hello X!"}));
}

TEST(RunSearch, StarLinesOrTable) {
    std::vector<std::string> lines =
        output_lines("sd 2\nrunsearch " TEST_DATA_DIR "/mate_in_one.epd\n");
    EXPECT_EQ(matching(lines, "********** %d ************"),
              (std::vector<std::string>{"********** 1 ************", "********** 2 ************",
                                        "********** 3 ************"}));
    EXPECT_EQ(matching(lines, "no moves").size(), 1u);
    // The back-rank and two-rook mates are found.
    EXPECT_FALSE(matching(lines, "%d %d %d %d %*Ra1-a8%*").empty());
    EXPECT_FALSE(matching(lines, "%d %d %d %d %*Rb6-b8%*").empty());

    lines = output_lines("sd 2\npvstyle 1\nrunsearch " TEST_DATA_DIR "/mate_in_one.epd\n");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "\t\tNodes     Time      NPS      splits     bad");
    EXPECT_EQ(lines[2], "\t\t=====     ====      ===      ======     ===");
    EXPECT_TRUE(matching(lines, "********** %d ************").empty());
    EXPECT_EQ(matching(lines, "%_%d%_%f%_%d%_%d%_%d").size(), 2u);
}

// Input typed during the run reaches the search; the game is at the start
// position afterwards.
TEST(RunSearch, InputDuringTheRun) {
    RunFolder run;
    session::Session engine(run);
    engine.send("st 30");
    engine.send("runsearch " TEST_DATA_DIR "/mate_in_one.epd");
    engine.expect_line("********** 1 ************");
    engine.expect_match("%d %d %d %d %*");  // a thinking line of the second position
    engine.send("?");                               // ends that search long before 30 s
    engine.expect_line("********** 2 ************");
    engine.send("?");
    engine.expect_line("********** 3 ************");
    engine.send("d");
    engine.expect_line(start_fen);
    engine.send("quit");
    engine.expect_line("Bye Bye");
    EXPECT_EQ(engine.finish(), 0);
}

// A run reads its positions from a file, so it goes on when standard input
// has ended, as when a suite is piped in: "st 1" makes each search poll the
// input, which is at its end from the start.
TEST(RunSearch, CompletesAfterTheEndOfInput) {
    RunFolder run;
    run.write("two.epd",
              "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Bb5;\n"
              "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n");
    Transcript t = run_morvane(run, "st 1\nrunsearch two.epd\n");
    EXPECT_TRUE(t.clean()) << t.err;
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.has_line("********** 1 ************")) << t.out;
    EXPECT_TRUE(t.has_line("********** 2 ************")) << t.out;
    // Both searched on after their first poll: each reached depth 4.
    EXPECT_GE(matching(t.lines(), "4 %d %d %d %*").size(), 2u) << t.out;
}

}  // namespace
