// Legal moves against an independent program: stockfish lists the legal
// moves of a position with "go perft 1". Skipped when it is not installed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/board_support.h"

namespace {

using namespace board_test;

// Returns the first path that exists and may be executed. An empty result makes the test skip, not
// fail.
std::string find_stockfish() {
    for (const char* path : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// The legal moves stockfish lists for each position, in the order given.
std::vector<std::set<std::string>> stockfish_moves(const std::string& program, const std::vector<std::string>& fens) {
    // Must be a writable array, because mkstemp replaces the X characters in place with the name
    // it chose.
    char script[] = "/tmp/morvane_sf_XXXXXX";
    const int fd = mkstemp(script);
    if (fd < 0) return {};
    // Only the name is needed; the file is opened again as a stream below.
    close(fd);
    {
        // The enclosing block closes the stream, and so flushes it, before the shell opens the
        // script.
        std::ofstream out(script);
        for (const std::string& fen : fens) out << "position fen " << fen << "\ngo perft 1\n";
        out << "quit\n";
    }
    // popen gives a pipe in one direction only, so the commands go in through a file and the pipe
    // carries the answers back.
    const std::string command = program + " < " + script + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::set<std::string>> result;
    if (pipe) {
        // A move line: "e2e4: 1" or "e7e8q: 1".
        auto move_of = [](const std::string& t) -> std::string {
            const size_t colon = t.find(": 1");
            if (colon != 4 && colon != 5) return "";
            // Nothing may follow ": 1". For "e2e4: 1" the colon is at 4 and the size is 7; "e2e4:
            // 12" has size 8 and is refused.
            if (t.size() != colon + 3) return "";
            if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8' || t[2] < 'a' || t[2] > 'h' || t[3] < '1' ||
                t[3] > '8')
                return "";
            if (colon == 5 && std::string("qrbn").find(t[4]) == std::string::npos) return "";
            return t.substr(0, colon);
        };
        std::set<std::string> current;
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            const std::string move = move_of(text);
            if (!move.empty()) {
                current.insert(move);
            } else if (text.rfind("Nodes searched", 0) == 0) {
                // The total closes a position. The set is stored even when empty, so a position
                // without moves keeps its place and the results stay in step with fens.
                result.push_back(current);
                current.clear();
            }
        }
        // Waits for the program to end, so the script is not removed while it may still be read.
        pclose(pipe);
    }
    unlink(script);
    return result;
}

TEST(BoardStockfish, LegalMovesAgreeOnManyPositions) {
    const std::string program = find_stockfish();
    if (program.empty()) GTEST_SKIP() << "stockfish is not installed";

    std::vector<std::string> fens = varied_positions(3, 30);
    // Castling and en passant edge cases. In the third, e5d6 would take both pawns off rank 5 and
    // expose the king on a5 to the queen on h5.
    for (const char* extra : {
             "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
             "r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1",
             "4k3/8/8/K2pP2q/8/8/8/8 w - d6 0 1",
             "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1",
             "5b1k/8/8/2KpP2r/8/8/8/8 w - d6 0 1",
             "B3R3/8/8/3pP3/4k3/8/8/7K w - d6 0 1",
             "4k3/8/8/q7/8/8/1PP1P3/4K2R w K - 0 1",
             "8/8/8/k7/8/2P5/8/4B2K w - - 0 1",
             "R6r/8/8/2K5/5k2/8/8/r6R w - - 0 1",
             "3k4/8/8/8/8/8/3p4/1K2R3 b - - 0 1",
         })
        fens.push_back(extra);

    const std::vector<std::set<std::string>> expected = stockfish_moves(program, fens);
    // Has to be an ASSERT: the loop below indexes expected by position, and a short result would
    // be read past its end.
    ASSERT_EQ(expected.size(), fens.size()) << "stockfish answered " << expected.size() << " of " << fens.size();

    auto s = std::make_unique<Searcher>();
    for (size_t i = 0; i < fens.size(); i++) {
        ASSERT_TRUE(s->set_board(fens[i].c_str())) << fens[i];
        std::set<std::string> ours;
        for (Move m : legal_moves(*s)) {
            std::string t = move_text(m);
            for (char& c : t) c = char(std::tolower(c));
            ours.insert(t);
        }
        // Both sides are sets of lower-case text, so the order in which moves are generated does
        // not matter.
        EXPECT_EQ(ours, expected[i]) << fens[i];
    }
}

}  // namespace
