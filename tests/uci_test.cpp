// The UCI front end as GUIs drive it: handshake and options, positions from
// moves and FENs, every kind of search limit, stop, infinite, ponder with
// hit and stop, new games, mates and stalemates, quit during a search, and
// bad input, which is answered with one "info string" line and changes
// nothing. Every "go" is answered with exactly one "bestmove".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_session.h"

namespace {

using session::Session;
using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}
int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += starts_with(l, prefix);
    return n;
}
// Lines matching a text_match pattern ("%d" a number, "%*" any text).
int count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
    int n = 0;
    for (const std::string& l : lines) n += text_match::matches(l, pattern.c_str());
    return n;
}

// Scholar's mate: White to move mates with h5f7.
const char* const scholar = "position startpos moves e2e4 e7e5 d1h5 b8c6 f1c4 g8f6";

// A session that has said "uci" and counts its "go" commands, so that the
// end can check one "bestmove" for each.
class Uci : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.send("uci");
        engine_.expect_line("uciok");
    }

    void send(const std::string& line) {
        if (starts_with(line, "go")) gos_++;
        engine_.send(line);
    }
    std::string bestmove(int timeout_ms = 30000) {
        return engine_.expect_prefix("bestmove ", timeout_ms);
    }
    // The lines that answer `line`, up to the "readyok" of an "isready" sent
    // after it.
    std::vector<std::string> replies(const std::string& line) {
        send(line);
        engine_.send("isready");
        engine_.expect_line("readyok");
        return engine_.skipped();
    }
    // The best move of a short search of the position in force.
    std::string search(const std::string& limits = "go depth 3") {
        send(limits);
        return bestmove();
    }
    void quit() {
        engine_.send("quit");
        EXPECT_EQ(engine_.finish(), 0);
        EXPECT_EQ(count_prefix(lines(), "bestmove "), gos_) << engine_.output();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::string out = engine_.output();
        for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(out.substr(start, end - start));
        return result;
    }

    RunFolder run_;
    Session engine_{run_};
    int gos_ = 0;
};

TEST(UciHandshake, IdentityOptionsAndTheSettingsInForce) {
    RunFolder run;
    run.write("morvane.ini", "pht 1\neht 2\nmove_overhead 100\n");
    // The start-up file and the command line still run first.
    Session engine(run, {"ht", "16"});
    engine.send("uci");
    engine.expect_line("uciok");
    const std::vector<std::string> expected = {
        "id name Morvane 2.5 beta QZ (Cluster)",
        "id author the Morvane developers",
        "option name Hash type spin default 16 min 1 max 4096",
        "option name Threads type spin default 1 min 1 max 8",
        "option name Ponder type check default false",
        "option name OwnBook type check default false",
        "option name Clear Hash type button",
        "option name Pawn Hash type spin default 1 min 1 max 2048",
        "option name Eval Hash type spin default 2 min 1 max 2048",
        "option name Move Overhead type spin default 100 min 0 max 5000",
        "option name UCI_AnalyseMode type check default false",
        "option name MultiPV type spin default 1 min 1 max 64",
    };
    std::vector<std::string> got;
    for (const std::string& l : engine.skipped())
        if (starts_with(l, "id ") || starts_with(l, "option ")) got.push_back(l);
    EXPECT_EQ(got, expected) << engine.output();
    engine.send("isready");
    engine.expect_line("readyok");
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

// "uci" decides only as the first command: later it is no xboard command.
TEST(UciHandshake, OnlyTheFirstCommandSwitches) {
    RunFolder run;
    Transcript t = run_morvane(run, "xboard\nuci\nquit\n");
    EXPECT_TRUE(t.has_line("Error (unknown command): uci")) << t.out;
    EXPECT_FALSE(t.has_line("uciok")) << t.out;
    EXPECT_TRUE(t.has_line("Bye Bye"));
}

// After "uci" nothing of the xboard dialogue reaches the GUI: the engine's
// own lines come as "info string".
TEST_F(Uci, EveryLineIsUci) {
    send("setoption name Hash value 2");
    send("position startpos moves e2e4");
    search("go wtime 1000 btime 1000");
    send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    search();
    engine_.send("bogus");
    quit();
    std::vector<std::string> all = lines();
    size_t i = 0;
    while (i < all.size() && !starts_with(all[i], "id name")) i++;
    ASSERT_LT(i, all.size());
    for (; i < all.size(); i++) {
        const std::string& l = all[i];
        EXPECT_TRUE(starts_with(l, "id ") || starts_with(l, "option ") || l == "uciok" ||
                    l == "readyok" || starts_with(l, "bestmove ") || starts_with(l, "info "))
            << l;
    }
}

TEST_F(Uci, PositionsFromMovesAndFens) {
    send(scholar);
    EXPECT_EQ(search(), "bestmove h5f7");
    // Mate in one, then mated in one, from FENs, with the score in moves.
    send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    EXPECT_EQ(search(), "bestmove a1a8");
    EXPECT_GE(count_matching(engine_.skipped(), "info depth 3 seldepth %d score mate 1 %*"), 1)
        << engine_.output();
    send("position fen k7/6p1/1K6/8/8/8/8/3R4 b - - 0 1");
    search("go depth 4");
    EXPECT_GE(count_matching(engine_.skipped(), "info depth 4 seldepth %d score mate -1 %*"), 1)
        << engine_.output();
    // A FEN with moves after it; a promotion in lower case.
    send("position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8q e8d7 e1d2");
    send("go depth 3");
    std::string move = bestmove();
    EXPECT_NE(move, "bestmove 0000");
    // The whole line: the deepest ply reached, the window's bound when the
    // score lies outside it, the variation in UCI notation.
    EXPECT_GE(count_matching(engine_.skipped(),
                             "info depth 3 seldepth %d score cp %d nodes %d nps %d time %d "
                             "hashfull %d tbhits %d pv %*"),
              1)
        << engine_.output();
    for (const std::string& l : engine_.skipped()) {
        if (!starts_with(l, "info depth")) continue;
        EXPECT_TRUE(text_match::matches(
            l, "info depth %d seldepth %d score %* nodes %d nps %d time %d hashfull %d tbhits %d "
               "pv %*"))
            << l;
        EXPECT_EQ(l.find("="), std::string::npos) << l;  // no long algebraic text
    }

    // The fool's mate, then a game that shares its first move and goes on
    // differently (two moves taken back), then the first game again.
    send("position startpos moves f2f3 e7e5 g2g4");
    EXPECT_EQ(search(), "bestmove d8h4");
    send("position startpos moves f2f3 e7e5 g2g4 d8h4");
    EXPECT_EQ(search(), "bestmove 0000");  // mated
    send("position startpos moves f2f3 e7e6 g2g4");
    EXPECT_EQ(search(), "bestmove d8h4");
    send("position startpos moves f2f3 e7e5 g2g4");
    EXPECT_EQ(search(), "bestmove d8h4");

    // A stalemate: no move and no search.
    send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(search(), "bestmove 0000");
    // A single legal move is played at once.
    send("position fen k7/8/1K6/8/8/8/8/7R b - - 0 1");
    EXPECT_EQ(search("go wtime 60000 btime 60000"), "bestmove a8b8");
    quit();
}

// A game of 400 plies comes as one line of about 2,000 characters.
TEST_F(Uci, LongMoveLists) {
    std::string line = "position startpos moves";
    for (int i = 0; i < 100; i++) line += " g1f3 g8f6 f3g1 f6g8";
    send(line + " f2f3 e7e5 g2g4");
    EXPECT_EQ(search(), "bestmove d8h4");
    // The same during a search: it stops the search and is set up after it.
    send("position startpos");
    send("go infinite");
    engine_.expect_prefix("info depth");
    send(line + " f2f3 e7e6 g2g4");
    bestmove();
    EXPECT_EQ(search(), "bestmove d8h4");
    // Beyond 64 KB a line is not cut into a shorter command but dropped.
    std::string huge = "position startpos moves";
    while (huge.size() < 70000) huge += " g1f3 g8f6 f3g1 f6g8";
    std::vector<std::string> answer = replies(huge);
    ASSERT_EQ(answer.size(), 1u) << engine_.output();
    EXPECT_TRUE(starts_with(answer[0], "info string line too long, ignored: ")) << answer[0];
    EXPECT_EQ(search(), "bestmove d8h4");
    quit();
}

// The clocks map onto the allocation of xboard play: the side to move's
// clock less the move overhead (30 ms unless set), its increment, and the
// moves to go.
TEST_F(Uci, ClocksIncrementsAndMovesToGo) {
    // A fresh position doubles the first allocation, as after "new".
    send("position startpos");
    send("go wtime 300000 btime 1000 movestogo 40");
    engine_.expect_line("info string [st = 14174ms, mt = 149235ms , hply = 0 , moves_left 40]");
    send("stop");
    bestmove();
    // The game goes on: no longer fresh. Black's clock, with its increment.
    send("position startpos moves e2e4");
    send("go wtime 300000 btime 120000 winc 0 binc 12000");
    engine_.expect_line("info string [st = 15384ms, mt = 59235ms , hply = 1 , moves_left 35]");
    send("stop");
    bestmove();
    send("position startpos moves e2e4 e7e5");
    send("go wtime 300000 btime 300000 movestogo 2");
    engine_.expect_line("info string [st = 141773ms, mt = 223852ms , hply = 2 , moves_left 2]");
    send("stop");
    bestmove();
    // Sudden death; then a clock that has run out still gives a move.
    send("go wtime 300000 btime 300000");
    engine_.expect_line("info string [st = 7461ms, mt = 74617ms , hply = 2 , moves_left 40]");
    send("stop");
    bestmove();
    send("go wtime -50 btime 1000");
    EXPECT_NE(bestmove(), "bestmove 0000");
    // A larger overhead: 1,530 ms off the clock.
    send("setoption name Move Overhead value 1530");
    send("go wtime 300000 btime 300000");
    engine_.expect_line("info string [st = 7424ms, mt = 74242ms , hply = 2 , moves_left 40]");
    send("stop");
    bestmove();
    quit();
}

TEST_F(Uci, MoveTimeDepthNodesAndMate) {
    send("position startpos moves d2d4");
    send("go movetime 300");
    engine_.expect_line("info string [st = 240ms, mt = 240ms , hply = 1]");
    bestmove();

    send("go depth 4");
    engine_.expect_line("info string [sd = 4 , hply = 1]");
    bestmove();
    EXPECT_GE(count_prefix(engine_.skipped(), "info depth 4 "), 1) << engine_.output();
    EXPECT_EQ(count_prefix(engine_.skipped(), "info depth 5 "), 0) << engine_.output();

    send("go nodes 30000");
    std::string stats = engine_.expect_prefix("info string nodes = ");
    long long nodes = std::stoll(stats.substr(20));
    EXPECT_GE(nodes, 30000);
    EXPECT_LT(nodes, 40000);
    bestmove();

    // A mate in one found with "mate 1", a search of two plies.
    send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    send("go mate 1");
    engine_.expect_line("info string [sd = 2 , hply = 0]");
    EXPECT_EQ(bestmove(), "bestmove a1a8");
    quit();
}

TEST_F(Uci, StopInfiniteAndIsReadyDuringASearch) {
    send("position startpos");
    // Stop right behind go.
    send("go wtime 600000 btime 600000");
    send("stop");
    EXPECT_NE(bestmove(), "bestmove 0000");

    // An infinite search answers isready and waits for stop, also when it
    // has nothing left to search (a single legal move).
    send("go infinite");
    engine_.expect_prefix("info depth");
    engine_.send("isready");
    engine_.expect_line("readyok");
    EXPECT_EQ(count_prefix(engine_.lines_for(500), "bestmove"), 0);
    send("stop");
    bestmove();
    send("position fen k7/8/1K6/8/8/8/8/7R b - - 0 1");
    send("go infinite");
    EXPECT_EQ(count_prefix(engine_.lines_for(500), "bestmove"), 0);
    engine_.send("isready");
    engine_.expect_line("readyok");
    send("stop");
    EXPECT_EQ(bestmove(), "bestmove a8b8");
    // Late stops and ponderhits change nothing.
    engine_.send("stop");
    EXPECT_EQ(replies("ponderhit").size(), 0u);
    quit();
}

TEST_F(Uci, PonderHitAndPonderStop) {
    send("position startpos moves e2e4");
    send("go wtime 1000 btime 1000");
    std::string first = bestmove();
    size_t at = first.find(" ponder ");
    ASSERT_NE(at, std::string::npos) << first;
    std::string ours = first.substr(9, at - 9), expected = first.substr(at + 8);

    // Pondering: no best move until ponderhit; then the clock runs.
    send("position startpos moves e2e4 " + ours + " " + expected);
    send("go ponder wtime 2000 btime 2000");
    engine_.expect_prefix("info depth");
    EXPECT_EQ(count_prefix(engine_.lines_for(700), "bestmove"), 0);
    engine_.send("ponderhit");
    engine_.expect_prefix("info string [st = ");
    bestmove(10000);

    // A ponder miss: the GUI stops, takes the best move and sets up the
    // real position.
    send("go ponder wtime 30000 btime 30000");
    engine_.expect_prefix("info depth");
    send("stop");
    bestmove();
    EXPECT_EQ(count_prefix(engine_.skipped(), "info string [st = "), 0) << engine_.output();

    // A ponder search that has ended by itself still waits for ponderhit.
    send("position fen k7/8/1K6/8/8/8/8/7R b - - 0 1");
    send("go ponder wtime 2000 btime 2000");
    EXPECT_EQ(count_prefix(engine_.lines_for(500), "bestmove"), 0);
    engine_.send("ponderhit");
    EXPECT_EQ(bestmove(), "bestmove a8b8");
    quit();
}

TEST_F(Uci, NewGamesAndOptions) {
    send(scholar);
    EXPECT_EQ(search(), "bestmove h5f7");
    send("ucinewgame");
    send("position startpos");
    // A new game is a fresh position again: twice the sudden-death share.
    send("go wtime 300000 btime 300000");
    engine_.expect_line("info string [st = 14922ms, mt = 74617ms , hply = 0 , moves_left 40]");
    send("stop");
    bestmove();

    // Settings with their xboard replies; those that replace tables wait
    // for the search to end.
    EXPECT_EQ(replies("setoption name Hash value 1"),
              std::vector<std::string>{"info string ht 16384 X 64 = 1MB"});
    EXPECT_EQ(replies("setoption name pawn hash value 1"),
              std::vector<std::string>{"info string pht 43690 X 24 = 0MB"});
    EXPECT_EQ(replies("setoption name OwnBook value true"),
              std::vector<std::string>{"info string Book stays off: no book.dat could be opened"});
    EXPECT_EQ(replies("setoption name Clear Hash").size(), 0u);
    EXPECT_EQ(replies("setoption name Ponder value true").size(), 0u);
    send("go infinite");
    engine_.expect_prefix("info depth");
    for (const std::string& l : replies("setoption name Eval Hash value 1"))
        EXPECT_TRUE(starts_with(l, "info depth ")) << l;
    send("stop");
    engine_.expect_line("info string eht 65536 X 16 = 1MB");
    bestmove();
    engine_.send("uci");
    engine_.expect_line("option name Hash type spin default 1 min 1 max 4096");
    engine_.expect_line("option name Ponder type check default true");
    engine_.expect_line("uciok");
    quit();
}

TEST_F(Uci, QuitDuringASearch) {
    send("position startpos");
    send("go infinite");
    engine_.expect_prefix("info depth");
    quit();
}

// A new position and search sent while a search runs (without "stop")
// end it and run after its best move, in order, whatever the number of
// threads still finishing: the second answer is Black's, in the new position.
TEST_F(Uci, LinesDuringASearchRunInOrderAfterIt) {
    const std::vector<std::string> black_moves = {"g8f8", "g8h8", "f7f6", "f7f5",
                                                  "g7g6", "g7g5", "h7h6", "h7h5"};
    for (int threads : {1, 4, 8}) {
        SCOPED_TRACE(threads);
        send("setoption name Threads value " + std::to_string(threads));
        for (int round = 0; round < 4; round++) {
            send("position startpos moves e2e4 d7d5 e4d5 d8d5 b1c3");
            send("go infinite");
            engine_.expect_prefix("info depth");
            engine_.lines_for(300);  // deep enough for the threads to share the work
            // Both lines in one write, so that both are waiting at the input
            // check that sees the first.
            gos_++;
            engine_.send("position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 0 1\ngo depth 2");
            bestmove();
            const std::string second = bestmove();
            const std::string move = second.substr(9, 4);
            EXPECT_NE(std::find(black_moves.begin(), black_moves.end(), move), black_moves.end())
                << second;
        }
    }
    quit();
}

// Also a search on a clock of two hours: the GUI that went away waits for
// no move, so the engine answers at once and ends.
TEST(UciEndOfInput, EndsTheSessionAlsoWhileSearching) {
    for (const char* go : {"go infinite", "go wtime 7200000 btime 7200000"}) {
        SCOPED_TRACE(go);
        RunFolder run;
        Session engine(run);
        engine.send("uci");
        engine.send("position startpos");
        engine.send(go);
        engine.expect_prefix("info depth");
        EXPECT_EQ(engine.finish(), 0);
        EXPECT_NE(engine.output().find("\nbestmove "), std::string::npos);
    }
}

// Bad input: one "info string" line each; the position stays (Scholar's
// mate in one for White) and the engine goes on answering.
TEST_F(Uci, BadInputIsNamedAndChangesNothing) {
    const char* const bad[] = {
        "bogus",
        "bogus words and more",
        "setoption name Foo value 3",
        "setoption name Hash value lots",
        "setoption name Hash value 0",
        "setoption name Threads value 9",
        "setoption name Ponder value maybe",
        "setoption Hash 3",
        "position",
        "position somewhere",
        "position fen",
        "position fen 8/8/8 w - - 0 1",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 1 1",
        "position startpos e2e4",
        "position startpos moves e2e5",
        "position startpos moves e2e4 e2e4",
        "position startpos moves e7e5",
        "position startpos moves e2e4 e7e5 e1g1",
        "position startpos moves e2e4 0000",
        "position startpos moves e2e4x",
        "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8",
        "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8k",
    };
    send(scholar);
    for (const char* line : bad) {
        std::vector<std::string> answer = replies(line);
        ASSERT_EQ(answer.size(), 1u) << line << "\n" << engine_.output();
        EXPECT_TRUE(starts_with(answer[0], "info string ")) << line << ": " << answer[0];
    }
    EXPECT_EQ(search(), "bestmove h5f7");

    // A go line with faults still searches, with what it could read.
    const char* const bad_go[] = {"go depth",           "go depth x",
                                  "go depth 0",         "go wtime 1e3 depth 2",
                                  "go florp 3 depth 2", "go searchmoves e2e4 depth 2",
                                  "go btime 5000"};
    for (const char* line : bad_go) {
        send(line);
        engine_.expect_prefix("info string go: ");
        EXPECT_EQ(engine_.skipped().size(), 0u) << line << "\n" << engine_.output();
        if (std::string(line).find("depth 2") == std::string::npos) send("stop");
        EXPECT_EQ(bestmove(), "bestmove h5f7") << line;
    }
    quit();
}

}  // namespace
