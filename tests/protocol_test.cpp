// The xboard protocol as a GUI drives it: handshake, clocks, the engine's
// own moves, force mode, taking back, thinking interrupted by "?", analysis,
// pondering with hit and miss, games ending by the rules, resignation, and
// commands that must wait for the running search.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_session.h"

namespace {

using session::coordinate_text;
using session::Session;
using transcript::RunFolder;

const char* const thinking_line = "%d %d %d %d %*";

bool is_thinking_line(const std::string& line) { return text_match::matches(line, thinking_line); }

// "move e2e4", "move e7e8Q"
bool is_move_line(const std::string& l) {
    auto file = [&](size_t i) { return l.size() > i && l[i] >= 'a' && l[i] <= 'h'; };
    auto rank = [&](size_t i) { return l.size() > i && l[i] >= '1' && l[i] <= '8'; };
    return l.rfind("move ", 0) == 0 && file(5) && rank(6) && file(7) && rank(8) &&
           (l.size() == 9 || (l.size() == 10 && std::string("QRBN").find(l[9]) != std::string::npos));
}
std::string expect_move(Session& engine, int timeout_ms = 30000) {
    return engine.expect(is_move_line, "with a move", timeout_ms);
}
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// The FEN the engine shows for its game.
std::string game_fen(Session& engine) {
    engine.send("d");
    return engine.expect(
        [](const std::string& l) {
            std::istringstream fields(l);
            std::string f[7];
            int n = 0;
            while (n < 7 && fields >> f[n]) n++;
            return n == 6 && std::count(f[0].begin(), f[0].end(), '/') == 7 &&
                   (f[1] == "w" || f[1] == "b");
        },
        "with a FEN");
}

// The legal moves of the game position, in coordinate text, from "moves".
std::vector<std::string> legal_moves(Session& engine) {
    engine.send("moves");
    engine.send("name end-of-moves");
    engine.expect_line("Hello end-of-moves!");
    std::vector<std::string> moves;
    for (const std::string& l : engine.skipped()) {
        // "e7 e8 P _ Q ep = 0 cst=0"
        if (!text_match::matches(l, "%* %* %* %* %* ep = %d cst=%d") || l.size() < 11) continue;
        std::string text = l.substr(0, 2) + l.substr(3, 2);
        if (l[10] != '_') text += char(tolower(l[10]));
        moves.push_back(text);
    }
    return moves;
}

void quit(Session& engine) {
    engine.send("quit");
    engine.expect_line("Bye Bye");
    EXPECT_EQ(engine.finish(), 0);
}

TEST(Protocol, HandshakeAndAGameOnTheClock) {
    RunFolder run;
    Session engine(run);
    engine.send("xboard");
    engine.send("protover 2");
    engine.expect_line(
        "feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 "
        "myname=\"Morvane_2.5 beta QZ (Cluster)\"");
    engine.expect_line("feature done=1");
    engine.send("accepted setboard");
    engine.send("new");
    engine.send("random");
    engine.send("level 40 0:2 0");
    engine.send("post");
    engine.send("time 200");
    engine.send("otim 200");
    engine.send("e2e4");
    // 2 s on the clock: budget 500 ms, a fortieth of it, 0.95, doubled for
    // the fresh game.
    engine.expect_line("[st = 22ms, mt = 250ms , hply = 1 , moves_left 40]");
    expect_move(engine);
    std::string fen = game_fen(engine);
    EXPECT_NE(fen.find(" w KQkq"), std::string::npos) << fen;
    EXPECT_NE(fen.find(" 2"), std::string::npos) << fen;

    // The engine answers the next move too, with a clock that has run out.
    std::vector<std::string> moves = legal_moves(engine);
    ASSERT_FALSE(moves.empty());
    engine.send("time -500");
    engine.send(moves[0]);
    expect_move(engine);
    quit(engine);
}

TEST(Protocol, GoForceUndoRemove) {
    RunFolder run;
    Session engine(run);
    engine.send("new");
    engine.send("sd 2");
    engine.send("go");  // the engine plays White
    expect_move(engine);
    engine.send("force");
    std::vector<std::string> moves = legal_moves(engine);
    ASSERT_FALSE(moves.empty());
    engine.send(moves.back());  // Black's move: no answer in force mode
    std::string fen = game_fen(engine);
    EXPECT_FALSE(has_prefix(engine.skipped(), "move ")) << engine.output();
    EXPECT_NE(fen.find(" w KQkq "), std::string::npos) << fen;
    engine.send("undo");
    EXPECT_NE(game_fen(engine).find(" b KQkq"), std::string::npos);
    engine.send("undo");
    EXPECT_EQ(game_fen(engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");

    // Leave force mode for Black after White's move.
    engine.send("e2e4");
    engine.send("go");
    expect_move(engine);
    engine.send("force");
    engine.send("remove");
    EXPECT_EQ(game_fen(engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    quit(engine);
}

TEST(Protocol, MoveNowAndQuitDuringSearch) {
    RunFolder run;
    Session engine(run);
    engine.send("new");
    engine.send("st 120");
    engine.send("go");
    engine.expect_match(thinking_line);
    engine.send("?");
    expect_move(engine, 20000);  // long before 120 s

    engine.send("force");
    engine.send("new");
    engine.send("go");
    engine.expect_match(thinking_line);
    engine.send("quit");
    engine.expect_line("Bye Bye", 20000);
    EXPECT_EQ(engine.finish(), 0);
}

// Settings that replace tables wait for the search to end; a "go" during the
// engine's own search starts no second one.
TEST(Protocol, CommandsThatWaitForTheSearch) {
    RunFolder run;
    Session engine(run);
    engine.send("new");
    engine.send("st 120");
    engine.send("go");
    engine.expect_match(thinking_line);
    engine.send("ht 1");
    engine.send("mt 2");
    engine.send("go");
    engine.send("name during-search");
    engine.expect_line("Hello during-search!");
    EXPECT_FALSE(has_prefix(engine.skipped(), "ht ")) << engine.output();
    EXPECT_FALSE(has_prefix(engine.skipped(), "processors")) << engine.output();
    engine.send("?");
    engine.expect_line("ht 16384 X 64 = 1MB");
    EXPECT_FALSE(has_prefix(engine.skipped(), "move ")) << engine.output();
    engine.expect_line("processors [2]");
    expect_move(engine);
    engine.send("name after-move");
    engine.expect_line("Hello after-move!");
    EXPECT_FALSE(has_prefix(engine.skipped(), "move ")) << engine.output();
    EXPECT_NE(game_fen(engine).find(" b KQkq"), std::string::npos);
    quit(engine);
}

TEST(Protocol, AnalysisStatusRestartAndExit) {
    RunFolder run;
    Session engine(run);
    engine.send("new");
    engine.send("book off");
    engine.send("analyze");
    engine.expect_match(thinking_line);
    engine.send(".");
    engine.expect_match("stat01: %d %d %d %d 20 %*");

    // A move restarts the analysis on the new position, and so does "?".
    engine.send("e2e4");
    engine.expect_prefix("nodes = ");
    engine.expect_match("2 %d %d %d %*");
    engine.send("?");
    engine.expect_prefix("nodes = ");
    engine.expect_match("2 %d %d %d %*");
    engine.send(".");
    engine.expect_match("stat01: %d %d %d %d 20 %*");  // Black's twenty replies

    engine.send("exit");
    engine.expect_prefix("nodes = ");
    engine.send("name after-exit");
    engine.expect_line("Hello after-exit!");
    std::vector<std::string> quiet = engine.lines_for(300);
    for (const std::string& l : quiet) EXPECT_FALSE(is_thinking_line(l)) << l;
    EXPECT_NE(game_fen(engine).find(" b KQkq e3"), std::string::npos);

    // End of input ends an analysis too.
    engine.send("analyze");
    engine.expect_match(thinking_line);
    EXPECT_EQ(engine.finish(), 0);
}

// With pondering on, the engine thinks on the reply it expects; the reply
// itself is a ponder hit, another one a ponder miss.
TEST(Protocol, PonderHitAndMiss) {
    RunFolder run;
    Session engine(run);
    engine.send("new");
    engine.send("book off");
    engine.send("hard");
    engine.send("st 1");
    engine.send("e2e4");
    expect_move(engine);
    std::string pondering = engine.expect_prefix("pondering after move [");
    std::string expected = pondering.substr(22, pondering.size() - 23);
    engine.send(coordinate_text(expected));
    engine.expect_line("ponder hit");
    expect_move(engine, 20000);

    pondering = engine.expect_prefix("pondering after move [");
    expected = coordinate_text(pondering.substr(22, pondering.size() - 23));
    std::vector<std::string> moves = legal_moves(engine);  // read while pondering
    ASSERT_GE(moves.size(), 2u);
    std::string other = moves[0] == expected ? moves[1] : moves[0];
    engine.send(other);
    engine.expect_line("ponder miss");
    expect_move(engine, 20000);

    // "?" ends pondering without a move; "easy" keeps the engine from
    // pondering again.
    engine.expect_prefix("pondering after move [");
    engine.send("?");
    engine.send("easy");
    engine.send("name stopped");
    engine.expect_line("Hello stopped!");
    moves = legal_moves(engine);
    ASSERT_FALSE(moves.empty());
    engine.send(moves[0]);
    expect_move(engine, 20000);
    engine.send("name no-ponder");
    engine.expect_line("Hello no-ponder!");
    EXPECT_FALSE(has_prefix(engine.skipped(), "pondering")) << engine.output();

    // End of input while pondering ends the engine cleanly.
    engine.send("hard");
    moves = legal_moves(engine);
    engine.send(moves[0]);
    expect_move(engine, 20000);
    engine.expect_prefix("pondering after move [");
    EXPECT_EQ(engine.finish(), 0);
}

struct Ending {
    const char* name;
    const char* setup;  // commands before the engine's move
    std::vector<std::string> lines;  // in order and in a row; "move *" is any move
};

// Games that end with the engine's move, and with the opponent's.
TEST(Protocol, GameEndings) {
    const Ending endings[] = {
        {"mate", "setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nsd 3\ngo",
         {"move a1a8", "1-0 {White mates}"}},
        {"stalemate", "setboard k7/P7/1q1p4/2KP4/2P5/8/8/8 w - - 0 1\ngo",
         {"offer draw", "move c5b6", "1/2-1/2 {Stalemate}"}},
        {"fifty moves", "setboard 4k3/8/8/8/8/8/8/R3K3 w - - 99 80\nsd 3\ngo",
         {"offer draw", "move *", "1/2-1/2 {Draw by fifty move rule}"}},
        {"insufficient material", "setboard 4k3/8/8/8/8/1r6/8/2N1K3 w - - 0 1\nsd 3\ngo",
         {"offer draw", "move c1b3", "1/2-1/2 {Draw by insufficent material}"}},
        {"repetition",
         "setboard 1n5k/8/8/8/8/8/8/K2Q4 w - - 0 1\nforce\nd1d2\nb8c6\nd2d1\nc6b8\nd1d2\nb8c6\nd2d1\n"
         "sd 4\ngo",
         {"offer draw", "move c6b8", "1/2-1/2 {Draw by repetition}"}},
        {"mated by the opponent", "new\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\na1a8",
         {"1-0 {White mates}"}},
        {"stalemated by the opponent", "new\nsetboard 7k/4Q3/6K1/8/8/8/8/8 w - - 0 1\ne7f7",
         {"1/2-1/2 {Stalemate}"}},
    };
    for (const Ending& e : endings) {
        RunFolder run;
        Session engine(run);
        engine.send(e.setup);
        for (const std::string& line : e.lines) {
            std::string got = line == "move *" ? expect_move(engine) : engine.expect_line(line);
            if (got.empty()) break;
            EXPECT_TRUE(engine.skipped().empty() || line == e.lines[0])
                << e.name << ": lines before " << line << "\n" << engine.output();
        }
        // The game is over: "go" starts no search.
        engine.send("go");
        engine.send("name over");
        engine.expect_line("Hello over!");
        EXPECT_FALSE(has_prefix(engine.skipped(), "move ")) << e.name << "\n" << engine.output();
        quit(engine);
    }
}

// Three engine moves in a row with a score below -resign_value: the third
// is not announced; "resign" is. The value is kept within the score range,
// so that the most negative one resigns on any score and the largest never.
TEST(Protocol, ResignsAfterThreeBadScores) {
    struct Case {
        const char* setting;
        const char* third;
    };
    const Case cases[] = {
        {"", "resign"},  // the default, 600
        {"resign -2147483648", "resign"},
        {"resign 2147483647", "move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        RunFolder run;
        Session engine(run);
        if (*c.setting) engine.send(c.setting);
        engine.send("setboard 8/8/8/3k4/8/8/8/Q3K3 w - - 0 1");
        engine.send("sd 3");
        const char* const king_moves[] = {"e1f1", "f1g1", "g1h1"};  // never a repetition
        for (int i = 0; i < 3; i++) {
            engine.send(king_moves[i]);
            std::string line = engine.expect(
                [](const std::string& l) { return l == "resign" || l.rfind("move ", 0) == 0; },
                "move or resign");
            std::string expected = i < 2 ? "move" : c.third;
            EXPECT_EQ(line.substr(0, expected.size()), expected) << engine.output();
        }
        quit(engine);
    }
}

// The interface goes away while the engine thinks on its own move: the best
// move so far comes at once, then the engine ends as at the end of input,
// whatever its clock (hard limits of an hour, and of days), and without
// pondering.
TEST(Protocol, EndOfInputDuringItsOwnSearch) {
    const char* const setups[] = {
        "level 40 120 0\ntime 720000\notim 720000\n",
        "level 0 999999 0\ntime 99999999\n",
        "hard\nlevel 0 999999 0\ntime 99999999\n",
    };
    for (const char* setup : setups) {
        SCOPED_TRACE(setup);
        RunFolder run;
        transcript::Transcript t =
            transcript::run_morvane(run, std::string("new\n") + setup + "go\n", {}, {}, 60000);
        EXPECT_TRUE(t.clean()) << t.err;
        EXPECT_EQ(t.status, 0);
        std::vector<std::string> lines = t.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), is_move_line), 1) << t.out;
        EXPECT_FALSE(has_prefix(lines, "pondering")) << t.out;
        EXPECT_FALSE(t.has_line("Bye Bye")) << t.out;
    }
}

}  // namespace
