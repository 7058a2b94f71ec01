// Analysis as GUIs drive it. UCI: several variations (MultiPV), the moves
// to search (searchmoves), the move being searched (currmove), bitbase hits
// (tbhits) and bitbase results shown as mates, no book in UCI_AnalyseMode.
// xboard: moves left out of the analysis (exclude, include) and MultiPV set
// through "option".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_session.h"

namespace {

using session::Session;
using transcript::RunFolder;

bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// One UCI thinking line, taken apart.
struct Info {
    int depth = 0;
    int multipv = 0;  // 0: none given
    std::string score;  // "cp 35", "mate -3"
    bool bound = false;
    long long tbhits = -1;
    std::vector<std::string> pv;
};

bool parse_info(const std::string& line, Info& info) {
    if (!starts_with(line, "info depth ")) return false;
    std::istringstream words(line);
    std::string w;
    words >> w;
    while (words >> w) {
        if (w == "depth") words >> info.depth;
        else if (w == "multipv") words >> info.multipv;
        else if (w == "tbhits") words >> info.tbhits;
        else if (w == "lowerbound" || w == "upperbound") info.bound = true;
        else if (w == "score") {
            std::string kind, value;
            words >> kind >> value;
            info.score = kind + " " + value;
        } else if (w == "pv") {
            while (words >> w) info.pv.push_back(w);
        }
    }
    return true;
}

std::vector<Info> infos(const std::vector<std::string>& lines) {
    std::vector<Info> result;
    for (const std::string& l : lines) {
        Info i;
        if (parse_info(l, i)) result.push_back(i);
    }
    return result;
}

// "cp 35" as 35, "mate 3" and "mate -3" far beyond every centipawn score.
int score_value(const std::string& score) {
    int v = std::stoi(score.substr(score.find(' ') + 1));
    if (starts_with(score, "mate ")) return v > 0 ? 100000 - v : -100000 - v;
    return v;
}

// The last exact line of each variation at each depth: [depth][multipv].
std::map<int, std::map<int, Info>> final_lines(const std::vector<Info>& all) {
    std::map<int, std::map<int, Info>> result;
    for (const Info& i : all)
        if (!i.bound) result[i.depth][std::max(i.multipv, 1)] = i;
    return result;
}

// A UCI search of one case: what it sets, the position, the "go", and what
// its lines and best move must show. A case whose "go" has no limit is
// stopped once a line matching `stop_at` has come.
struct UciCase {
    const char* name;
    bool bitbases;
    std::vector<std::string> options;  // "Name value V"
    const char* position;
    const char* go;
    const char* stop_at;
    std::function<void(const std::vector<std::string>& lines, const std::string& best)> check;
};

const char* const start = "position startpos";
const char* const krk_mate_in_2 = "position fen k7/8/2K5/8/8/8/8/1R6 w - - 0 1";
const char* const krk_mated_in_3 = "position fen k7/8/2K5/8/8/8/8/1R6 b - - 0 1";

// Every depth but the last (which a stop may have cut short) shows three
// variations with different first moves, best first.
void three_ordered_variations(const std::vector<std::string>& lines, const std::string&) {
    auto by_depth = final_lines(infos(lines));
    ASSERT_FALSE(by_depth.empty());
    by_depth.erase(std::prev(by_depth.end()));
    int depths = 0;
    for (auto& [depth, variations] : by_depth) {
        if (depth < 2) continue;
        depths++;
        ASSERT_EQ(variations.size(), 3u) << "depth " << depth;
        std::set<std::string> first;
        for (auto& [k, info] : variations) {
            ASSERT_FALSE(info.pv.empty());
            first.insert(info.pv[0]);
            if (k > 1) {
                EXPECT_LE(score_value(info.score), score_value(variations[k - 1].score)) << depth;
            }
        }
        EXPECT_EQ(first.size(), 3u) << "depth " << depth;
    }
    EXPECT_GE(depths, 3);
}

const UciCase uci_cases[] = {
    {"MultiPV 3 in analysis: three variations per depth, best first",
     false, {"UCI_AnalyseMode value true", "MultiPV value 3"}, start, "go depth 6", nullptr,
     three_ordered_variations},
    {"MultiPV 3 under go infinite", false, {"MultiPV value 3"}, start, "go infinite",
     "info depth 6 %* multipv 3 %*", three_ordered_variations},
    {"MultiPV is not used in play", false, {"MultiPV value 3"}, start, "go depth 5", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         for (const Info& i : infos(lines)) EXPECT_EQ(i.multipv, 0);
     }},
    {"MultiPV above the number of moves shows every move", false,
     {"UCI_AnalyseMode value true", "MultiPV value 64"},
     "position fen 7k/8/8/8/8/8/8/K2R4 w - - 0 1", "go depth 4", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         auto by_depth = final_lines(infos(lines));
         ASSERT_TRUE(by_depth.count(4));
         EXPECT_EQ(by_depth[4].size(), 16u);  // 13 rook moves, 3 king moves
     }},
    {"searchmoves: only those moves", false, {}, start, "go depth 5 searchmoves a2a3 h2h4", nullptr,
     [](const std::vector<std::string>& lines, const std::string& best) {
         EXPECT_TRUE(best == "bestmove a2a3" || starts_with(best, "bestmove a2a3 ") ||
                     starts_with(best, "bestmove h2h4"))
             << best;
         for (const Info& i : infos(lines))
             EXPECT_TRUE(i.pv[0] == "a2a3" || i.pv[0] == "h2h4") << i.pv[0];
     }},
    {"searchmoves among the other arguments, with moves that are not legal", false, {}, start,
     "go searchmoves e2e5 g1f3 zz depth 3", nullptr,
     [](const std::vector<std::string>& lines, const std::string& best) {
         EXPECT_TRUE(starts_with(best, "bestmove g1f3")) << best;
         EXPECT_NE(std::find(lines.begin(), lines.end(),
                             "info string go: searchmoves: no legal move here, left out: e2e5 zz"),
                   lines.end());
     }},
    {"searchmoves with no legal move searches all", false, {}, start, "go searchmoves e2e5 depth 2",
     nullptr,
     [](const std::vector<std::string>& lines, const std::string& best) {
         EXPECT_NE(best, "bestmove 0000");
         EXPECT_NE(std::find(lines.begin(), lines.end(),
                             "info string go: searchmoves: no legal move here, left out: e2e5 "
                             "(all moves are searched)"),
                   lines.end());
     }},
    {"currmove in a long search", false, {}, start, "go movetime 2500", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         int currmoves = 0;
         for (const std::string& l : lines)
             if (text_match::matches(l, "info currmove %* currmovenumber %d")) {
                 currmoves++;
                 int k = std::stoi(l.substr(l.rfind(' ') + 1));
                 EXPECT_TRUE(k >= 1 && k <= 20) << l;
             }
         EXPECT_GE(currmoves, 1);
     }},
    {"tbhits on every line, counting in an endgame", true, {},
     "position fen 8/8/8/4k3/8/8/8/K6R w - - 0 1", "go depth 8", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         std::vector<Info> all = infos(lines);
         ASSERT_FALSE(all.empty());
         for (const Info& i : all) EXPECT_GE(i.tbhits, 0);
         EXPECT_GT(all.back().tbhits, 0);
     }},
    {"a bitbase mate in 2 as a mate before the search sees it", true, {}, krk_mate_in_2,
     "go depth 2", nullptr,
     [](const std::vector<std::string>& lines, const std::string& best) {
         EXPECT_TRUE(starts_with(best, "bestmove c6c7")) << best;
         std::vector<Info> all = infos(lines);
         ASSERT_FALSE(all.empty());
         EXPECT_EQ(all.back().score, "mate 2");
     }},
    {"a lost bitbase root as a negative mate", true, {}, krk_mated_in_3, "go depth 6", nullptr,
     [](const std::vector<std::string>& lines, const std::string& best) {
         EXPECT_EQ(best, "bestmove a8a7");
         std::vector<Info> all = infos(lines);
         ASSERT_EQ(all.size(), 1u);
         EXPECT_EQ(all[0].score, "mate -3");
     }},
    {"no bitbases: no hits", false, {}, "position fen 8/8/8/4k3/8/8/8/K6R w - - 0 1",
     "go depth 4", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         for (const Info& i : infos(lines)) EXPECT_EQ(i.tbhits, 0);
     }},
    {"UCI_AnalyseMode: no book move", false, {"OwnBook value true", "UCI_AnalyseMode value true"},
     start, "go depth 3", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         auto by_depth = final_lines(infos(lines));
         EXPECT_TRUE(by_depth.count(3));
     }},
    {"without it the book answers", false, {"OwnBook value true"}, start, "go depth 3", nullptr,
     [](const std::vector<std::string>& lines, const std::string&) {
         std::vector<Info> all = infos(lines);
         ASSERT_EQ(all.size(), 1u);
         EXPECT_EQ(all[0].depth, 1);
     }},
};

TEST(UciAnalysis, Cases) {
    for (const UciCase& c : uci_cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        if (c.bitbases) run.write("morvane.ini", std::string("egbb_path ") + EGBB_LIBRARY_DIR + "\n");
        // A book only where the case is about the book: with one, the book
        // is on from the start.
        if (starts_with(c.name, "UCI_AnalyseMode") || starts_with(c.name, "without it")) {
            std::ifstream book(TEST_DATA_DIR "/book_golden.bin", std::ios::binary);
            run.write("book.dat", std::string(std::istreambuf_iterator<char>(book), {}));
        }
        Session engine(run);
        engine.send("uci");
        engine.expect_line("uciok");
        for (const std::string& o : c.options) engine.send("setoption name " + o);
        engine.send(c.position);
        engine.send(c.go);
        std::vector<std::string> lines;
        if (c.stop_at) {
            const std::string at = engine.expect_match(c.stop_at);
            lines = engine.skipped();
            lines.push_back(at);
            engine.send("stop");
        }
        std::string best = engine.expect_prefix("bestmove ");
        lines.insert(lines.end(), engine.skipped().begin(), engine.skipped().end());
        c.check(lines, best);
        engine.send("quit");
        EXPECT_EQ(engine.finish(), 0);
    }
}

// The plain search is untouched by the new settings: one variation and all
// moves give the node count of a search without them, also with MultiPV
// set for analysis when the search is one of play.
TEST(UciAnalysis, PlayKeepsThePlainSearch) {
    auto nodes = [](const std::vector<std::string>& options) {
        RunFolder run;
        Session engine(run);
        engine.send("uci");
        for (const std::string& o : options) engine.send("setoption name " + o);
        engine.send("position startpos moves e2e4 e7e5");
        engine.send("go depth 6");
        std::string stats = engine.expect_prefix("info string nodes = ");
        engine.expect_prefix("bestmove ");
        engine.send("quit");
        EXPECT_EQ(engine.finish(), 0);
        return stats.substr(0, stats.find(" <"));
    };
    const std::string plain = nodes({});
    EXPECT_EQ(nodes({"MultiPV value 4", "Move Overhead value 500"}), plain);
    EXPECT_EQ(nodes({"MultiPV value 1", "UCI_AnalyseMode value true"}), plain);
}

// xboard analysis: "exclude" and "include" change the moves of the lines,
// and "option MultiPV=N" the number of variations.
class XboardAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.send("xboard");
        engine_.send("protover 2");
        engine_.expect_line("feature exclude=1 option=\"MultiPV -spin 1 1 64\"");
        engine_.expect_line("feature done=1");
        engine_.send("new");
        engine_.send("sd 4");
    }
    // The thinking lines of an analysis that ends at its depth limit, after `line`.
    std::vector<std::string> analyse(const std::string& line) {
        engine_.send(line);
        engine_.expect_prefix("nodes = ");
        std::vector<std::string> result;
        for (const std::string& l : engine_.skipped())
            if (text_match::matches(l, "%d %d %d %d  %*")) result.push_back(l);
        return result;
    }
    static std::string first_move(const std::string& line) {
        std::string m = line.substr(line.find("  ") + 2);
        return session::coordinate_text(m.substr(0, m.find(' ')));
    }
    static std::set<std::string> first_moves(const std::vector<std::string>& lines) {
        std::set<std::string> moves;
        for (const std::string& l : lines) moves.insert(first_move(l));
        return moves;
    }

    RunFolder run_;
    Session engine_{run_};
};

TEST_F(XboardAnalysis, ExcludeAndInclude) {
    std::vector<std::string> lines = analyse("analyze");
    ASSERT_FALSE(lines.empty());
    const std::string best = first_move(lines.back());
    lines = analyse("exclude " + best);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(first_moves(lines).count(best), 0u) << engine_.output();
    const std::string second = first_move(lines.back());
    lines = analyse("exclude " + second);
    EXPECT_EQ(first_moves(lines).count(best) + first_moves(lines).count(second), 0u);
    lines = analyse("include " + best);
    EXPECT_EQ(first_moves(lines).count(second), 0u);
    // Everything left out but one move (a poor one, never best by itself);
    // then all moves again.
    lines = analyse("exclude all");
    EXPECT_GT(first_moves(lines).size(), 1u);
    engine_.send("include h2h3");  // one move: shown at once, without a search
    engine_.expect_match("1 0 %d 0  h2-h3");
    lines = analyse("include a2a3");
    EXPECT_EQ(first_moves(lines), (std::set<std::string>{"a2a3", "h2h3"}));
    lines = analyse("include all");
    EXPECT_GT(first_moves(lines).size(), 2u);
    // The list belongs to its position: after a move and its take-back it
    // has gone.
    analyse("exclude all");
    engine_.send("include h2h3");
    analyse("include a2a3");
    analyse("e2e4");
    lines = analyse("undo");
    EXPECT_GT(first_moves(lines).size(), 2u);
    engine_.send("exit");
    engine_.send("exclude e2e5");
    engine_.expect_line("Error (illegal move): exclude e2e5");
    engine_.send("quit");
    EXPECT_EQ(engine_.finish(), 0);
}

TEST_F(XboardAnalysis, MultiPvThroughOption) {
    engine_.send("option MultiPV=3");
    std::vector<std::string> lines = analyse("analyze");
    // Per depth, the last three lines are three variations, best first.
    std::map<int, std::vector<std::string>> by_depth;
    for (const std::string& l : lines) by_depth[std::stoi(l)].push_back(l);
    for (auto& [depth, at_depth] : by_depth) {
        if (depth < 2) continue;
        ASSERT_GE(at_depth.size(), 3u) << depth;
        std::vector<std::string> last(at_depth.end() - 3, at_depth.end());
        EXPECT_EQ(first_moves(last).size(), 3u) << depth << "\n" << engine_.output();
        auto score = [](const std::string& l) { return std::stoi(l.substr(l.find(' ') + 1)); };
        EXPECT_GE(score(last[0]), score(last[1])) << depth;
        EXPECT_GE(score(last[1]), score(last[2])) << depth;
    }
    // Excluded moves are left out of every variation.
    const std::vector<std::string>& deepest = by_depth.rbegin()->second;
    const std::string best = first_move(deepest[deepest.size() - 3]);
    lines = analyse("exclude " + best);
    EXPECT_EQ(first_moves(lines).count(best), 0u);
    engine_.send("option MultiPV=0");
    engine_.send("option Bogus=3");
    engine_.expect_line("Error (unknown option): Bogus=3");
    engine_.send("exit");
    engine_.send("quit");
    EXPECT_EQ(engine_.finish(), 0);
}

}  // namespace
