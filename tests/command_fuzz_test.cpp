// Robustness of the command interpreter: many lines of commands with
// missing, malformed, huge and random arguments, mangled FENs and moves,
// from a fixed seed. The engine must come through without a crash or a
// sanitizer report and still answer afterwards. Searches stay short: depth
// limits and clocks are drawn from small values only.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_session.h"
#include "transcript_util.h"

namespace {

using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

// Values at the ends of the int and long long ranges, beyond them, and just
// past the engine's clamps and scalings: resign at +-30000, a processor
// count of 1 to 8, centiseconds (x 10), seconds (x 1000) and minutes
// (x 60000) that no longer fit an int, the unlimited depth 64 and the tiny
// clock below 5 centiseconds.
const char* const hostile_values[] = {
    "-2147483648", "2147483647", "-2147483649", "2147483648", "-9223372036854775808",
    "9223372036854775807", "-99999999999999999999", "99999999999999999999", "-1", "0",
    "30001", "-30001", "9", "65", "63", "5", "4", "214748365", "-214748365", "2147484",
    "-2147484", "35792", "-35792"};

class LineMaker {
public:
    explicit LineMaker(unsigned seed) : random_(seed) {}

    std::string line() {
        int n = pick(4) + 1;
        std::string text;
        for (int i = 0; i < n; i++) {
            if (i) text += ' ';
            text += command();
        }
        if (pick(20) == 0) text = junk();
        return text.substr(0, 250);
    }

protected:
    int pick(int n) { return int(random_() % unsigned(n)); }
    template <size_t N>
    const char* one_of(const char* const (&list)[N]) {
        return list[pick(int(N))];
    }

    std::string number() {
        static const char* const special[] = {"0", "-1", "1", "2", "99999999999", "-99999999999",
                                              "2147483648", "+3", "x", "", "0:1", "1:x", ":",
                                              "-0:-5", "3.5", "auto"};
        if (pick(3) == 0) return one_of(special);
        return std::to_string(pick(7) - 3);
    }
    std::string square() {
        std::string s;
        s += char(pick(3) == 0 ? 'a' + pick(12) - 2 : 'a' + pick(8));
        s += char(pick(3) == 0 ? '0' + pick(12) - 1 : '1' + pick(8));
        return s;
    }
    std::string move() {
        std::string m = square() + square();
        if (pick(4) == 0) m += "qrbnQRBNkx"[pick(10)];
        if (pick(6) == 0) m = m.substr(0, size_t(pick(int(m.size()))));
        if (pick(5) == 0)
            for (char& c : m) c = char(toupper((unsigned char)c));
        return m;
    }
    std::string fen() {
        static const char* const fens[] = {
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
            "4k3/8/8/8/8/8/8/4K3 b - - 12 40",
            "QQQQkQQQ/QQQQQQQQ/8/8/8/8/qqqqqqqq/qqqqKqqq w - - 0 1",
            "4k3/8/8/8/8/8/8/4K3 w KQkq e3 5 1",
            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
            "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",
            "4k3/4r3/8/8/8/8/8/4K3 b - - 0 1",
            "8/8/8/8/8/8/8/8 w - - 0 1",
        };
        std::string f = one_of(fens);
        int edits = pick(4);
        for (int i = 0; i < edits && !f.empty(); i++) {
            size_t at = size_t(pick(int(f.size())));
            switch (pick(4)) {
                case 0: f[at] = "KQRBNPkqrbnp12345678/ -wb"[pick(25)]; break;
                case 1: f.erase(at, 1); break;
                case 2: f.insert(at, 1, "/8pK "[pick(5)]); break;
                case 3: f = f.substr(0, at); break;
            }
        }
        if (pick(4) == 0) {
            f += ' ';
            f += number();
            f += ' ';
            f += number();
        }
        return f;
    }
    std::string word() {
        std::string w;
        int n = pick(12) + 1;
        for (int i = 0; i < n; i++) w += char(33 + pick(94));
        return w;
    }
    std::string junk() {
        std::string j;
        int n = pick(200);
        for (int i = 0; i < n; i++) {
            char c = char(1 + pick(255));
            if (c != '\n') j += c;
        }
        return j;
    }

    std::string hostile_value() { return one_of(hostile_values); }

    // A command that takes a number, with a hostile value. A search under
    // such limits starts and stops at once ("?" on the next line reaches its
    // first input check), then sane limits come back. Table sizes and book
    // entries would allocate gigabytes at their upper ends, so here they
    // come to nothing; the memory-limit test of the command transcripts
    // takes the upper table sizes.
    std::string hostile_number() {
        static const char* const limits[] = {"st", "sd", "time", "otim"};
        static const char* const settings[] = {"resign", "smp_depth", "cluster_depth", "mt",
                                               "cores", "pvstyle", "egbb_cache_size",
                                               "egbb_load_type", "protover", "accepted",
                                               "move_overhead", "cluster_hash_depth", "cluster_shared_table"};
        static const char* const no_more_than_zero[] = {"-2147483648", "-9223372036854775808",
                                                        "-99999999999999999999", "-1", "0"};
        static const char* const tables[] = {"ht", "pht", "eht"};
        static const char* const weights[] = {"1e308", "-1e308", "nan", "inf", "-0", "65535.5",
                                              "4e9", "1", "0.5"};
        const std::string search = "\ngo\n?\nforce\nlevel 40 0:1 0";
        switch (pick(8)) {
            case 0: return std::string(one_of(limits)) + " " + hostile_value() + search;
            case 1:
                return "level " + hostile_value() + " " + hostile_value() +
                       (pick(2) ? ":" + hostile_value() : "") + " " + hostile_value() + search;
            case 2: return "resign " + hostile_value() + search;
            case 3: return std::string(one_of(settings)) + " " + hostile_value();
            case 4:
                return std::string(pick(2) ? "perft" : one_of(tables)) + " " +
                       one_of(no_more_than_zero);
            case 5:
                return "build " TEST_DATA_DIR "/book_games.pgn fuzz.bin " +
                       std::string(pick(2) ? one_of(no_more_than_zero) : "1000") + " " +
                       hostile_value() + " " + (pick(2) ? "white" : "both");
            case 6:
                return "merge " TEST_DATA_DIR "/book_golden.bin " TEST_DATA_DIR
                       "/book_golden.bin fuzz.bin " +
                       std::string(one_of(weights)) + " " + one_of(weights);
            default:
                return "setboard 4k3/8/8/8/8/8/8/4K2R w K - " + hostile_value() + " " +
                       hostile_value() + search;
        }
    }

    std::string command() {
        static const char* const plain[] = {
            "xboard", "computer", "post", "nopost", "random", "?", ".", "hard", "easy", "force",
            "exit", "new", "undo", "remove", "d", "mirror", "history", "moves", "score", "help",
            "book", "go", "analyze"};
        static const char* const with_number[] = {"st", "sd", "time", "otim", "resign",
                                                  "smp_depth", "cluster_depth", "mt", "cores",
                                                  "pvstyle", "egbb_cache_size", "egbb_load_type",
                                                  "protover"};
        switch (pick(15)) {
            case 12:
            case 13: return hostile_number();
            case 14: {
                // The analysis's root moves, often inside an analysis.
                static const char* const takers[] = {"exclude", "include", "option"};
                std::string c = one_of(takers);
                if (c == "option")
                    c += pick(4) ? " MultiPV=" + number() : " " + word();
                else
                    c += " " + (pick(4) == 0 ? std::string("all") : pick(8) == 0 ? word() : move());
                return pick(3) == 0 ? "analyze\n" + c : c;
            }
            case 0: return one_of(plain);
            case 1: {
                std::string c = one_of(with_number);
                // Keep searches short: only tiny depth limits and move times.
                if (c == "sd") return "sd " + std::to_string(pick(5) - 1);
                if (c == "st") return pick(2) ? "st 0" : "st -1";
                if (c == "time" || c == "otim") return c + " " + std::to_string(pick(40) - 10);
                return c + (pick(8) ? " " + number() : "");
            }
            case 2: return "setboard " + fen();
            case 3: return move();
            case 4: return "level " + number() + " " + std::string(pick(2) ? "0:1" : "0") + " " +
                           number();
            case 5: {
                static const char* const sizes[] = {"ht", "pht", "eht"};
                return std::string(one_of(sizes)) + " " + std::to_string(pick(20) - 4);
            }
            case 6: {
                static const char* const results[] = {"1-0", "0-1", "1/2-1/2", "*", "x"};
                return std::string("result ") + one_of(results) + " {" + word() + "}";
            }
            case 7: {
                static const char* const words[] = {"on", "off", "maybe", ""};
                static const char* const takers[] = {"log", "book", "name", "accepted",
                                                     "egbb_path"};
                return std::string(one_of(takers)) + " " + (pick(2) ? one_of(words) : word());
            }
            case 8: return "perft " + std::to_string(pick(4) - 1);
            case 9: {
                static const char* const files[] = {TEST_DATA_DIR "/epd_runner.epd",
                                                    TEST_DATA_DIR "/mate_in_one.epd",
                                                    "/nonexistent", "."};
                return std::string(pick(2) ? "runeval " : "runsearch ") + one_of(files);
            }
            case 10: return word();
            default: return move();
        }
    }

    std::mt19937 random_;
};

// UCI lines, from good ones to junk: searches stay short or are ended by a
// later line (stop, go, position, ucinewgame, quit).
class UciLineMaker : public LineMaker {
public:
    using LineMaker::LineMaker;

    std::string line() {
        switch (pick(16)) {
            case 0: return "isready";
            case 1: return pick(4) ? "ucinewgame" : "uci";
            case 2: case 3: return "position startpos" + moves();
            case 4: return "position fen " + fen() + moves();
            case 5: case 6: case 7: return go();
            case 8: return "stop";
            case 9: return "ponderhit";
            case 10: return setoption();
            case 11: {
                std::string text = word();
                return pick(2) ? add(text, go()) : text;
            }
            case 12: return junk();
            case 13: return pick(2) ? "debug on" : "register later";
            case 14: {
                std::string text = "position";
                return add(add(text, word()), word());
            }
            default: return "go depth " + std::to_string(pick(3) + 1);
        }
    }

private:
    static std::string& add(std::string& text, const std::string& word) {
        text += ' ';
        text += word;
        return text;
    }
    // Often a real opening, then anything; now and then long enough to
    // arrive in pieces.
    std::string moves() {
        static const char* const opening[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6",
                                              "b5a4", "g8f6", "e1g1", "f8e7"};
        if (pick(4) == 0) return "";
        std::string text;
        add(text, pick(8) ? "moves" : word());
        int n = pick(3) == 0 ? 60 + pick(40) : pick(12);
        for (int i = 0; i < n; i++) {
            add(text, i < 10 && pick(6) ? opening[i] : move());
        }
        return text;
    }
    std::string go() {
        static const char* const keys[] = {"wtime", "btime", "winc", "binc", "movestogo",
                                           "movetime", "depth", "nodes", "mate"};
        std::string text = "go";
        int n = pick(5);
        for (int i = 0; i < n; i++) {
            switch (pick(6)) {
                case 0: text += pick(2) ? " infinite" : " ponder"; break;
                case 1: {
                    add(text, "searchmoves");
                    for (int k = pick(4); k >= 0; k--) add(text, pick(4) ? move() : word());
                    break;
                }
                case 2: add(add(text, one_of(keys)), number()); break;
                case 3: add(text, word()); break;
                default: {
                    std::string key = one_of(keys);
                    int value = key == "depth" ? pick(3) + 1
                                : key == "mate" ? pick(2) + 1
                                : key == "nodes" ? pick(3000) + 1
                                : key == "movetime" ? pick(20)
                                : key == "movestogo" ? pick(5) + 1
                                : pick(550) - 50;
                    add(add(text, key), std::to_string(value));
                }
            }
        }
        return text;
    }
    std::string setoption() {
        static const char* const names[] = {"Hash",       "threads",         "Ponder",
                                            "OwnBook",    "Clear Hash",      "Pawn Hash",
                                            "EVAL HASH",  "UCI_Chess960",    "",
                                            "Move Overhead", "uci_analysemode", "MultiPV"};
        static const char* const values[] = {"1",     "2", "0",    "-1",   "true",
                                             "false", "",  "4097", "5000", "65"};
        std::string text = pick(10) ? "setoption name " : "setoption ";
        text += one_of(names);
        if (pick(4)) text += std::string(" value ") + (pick(4) ? one_of(values) : word());
        return text;
    }
};

// The first word of a line that is a UCI command: the command the engine runs.
std::string uci_command(const std::string& line) {
    static const char* const commands[] = {"uci",        "isready",  "setoption", "register",
                                           "debug",      "ucinewgame", "position", "go",
                                           "stop",       "ponderhit", "quit"};
    size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) return "";
        size_t end = line.find_first_of(" \t\r", at);
        std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const char* c : commands)
            if (word == c) return word;
        if (end == std::string::npos) return "";
        at = end;
    }
}

TEST(CommandFuzz, RandomLinesLeaveTheEngineAnswering) {
    LineMaker maker(20240611);
    std::string script = "sd 1\nlevel 40 0:1 0\n";
    for (int i = 0; i < 2500; i++) script += maker.line() + "\n";
    script += "exit\neasy\nforce\nnew\nd\nquit\n";

    RunFolder run;
    // Hostile values of the settings that only the start-up file makes use of.
    run.write("morvane.ini", "egbb_cache_size 9223372036854775807\negbb_load_type -2147483648\n");
    Transcript t = run_morvane(run, script, {}, {}, 240000);
    EXPECT_TRUE(t.clean()) << t.err.substr(0, 4000);
    EXPECT_EQ(t.status, 0);
    std::vector<std::string> lines = t.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Bye Bye");
    EXPECT_TRUE(t.has_line("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
}


// The same for the UCI front end: every line after the handshake is one of
// UCI's, every "go" gets its one "bestmove", and the engine still answers.
TEST(CommandFuzz, RandomUciLinesLeaveTheEngineAnswering) {
    UciLineMaker maker(20261222);
    std::string script = "uci\n";
    int gos = 0;
    for (int i = 0; i < 2000; i++) {
        std::string line = maker.line();
        if (uci_command(line) == "go") gos++;
        script += line + "\n";
    }
    script += "stop\nisready\nquit\n";

    RunFolder run;
    Transcript t = run_morvane(run, script, {}, {}, 240000);
    EXPECT_TRUE(t.clean()) << t.err.substr(0, 4000);
    EXPECT_EQ(t.status, 0);
    std::vector<std::string> lines = t.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "readyok");
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("id name", 0) != 0) i++;
    int bestmoves = 0;
    for (; i < lines.size(); i++) {
        const std::string& l = lines[i];
        bestmoves += l.rfind("bestmove ", 0) == 0;
        EXPECT_TRUE(l.rfind("id ", 0) == 0 || l.rfind("option ", 0) == 0 || l == "uciok" ||
                    l == "readyok" || l.rfind("bestmove ", 0) == 0 || l.rfind("info ", 0) == 0)
            << l;
    }
    EXPECT_EQ(bestmoves, gos);
}

// Every command that takes a number gets every hostile value, each at top
// level and put to use: a limit or a clock by a search that stops at once
// ("?" reaches its first input check), a split depth by a short search, a
// perft depth, a table size and a book's entry count only where they come
// to nothing (their upper ends run for ever or allocate gigabytes, which a
// sanitizer build does not survive; the memory-limit test of the command
// transcripts takes the table sizes). The sanitizer build catches any
// overflow on the way.
TEST(CommandFuzz, HostileNumbersInEveryNumericArgument) {
    RunFolder run;
    session::Session engine(run);
    int syncs = 0;
    // Runs the lines, then waits until the engine has answered them all.
    auto run_lines = [&](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) engine.send(l);
        const std::string marker = "sync" + std::to_string(++syncs);
        engine.send("force");
        engine.send("name " + marker);
        engine.expect_line("Hello " + marker + "!");
    };
    run_lines({"level 40 0:1 0"});
    for (const char* v : hostile_values) {
        SCOPED_TRACE(v);
        const std::string value = v;
        std::vector<std::string> limits = {"st " + value, "sd " + value, "time " + value,
                                           "otim " + value, "resign " + value,
                                           "level " + value + " 5 0", "level 40 " + value + " 0",
                                           "level 40 " + value + ":" + value + " 0",
                                           "level 40 5 " + value};
        for (const std::string& limit : limits) {
            SCOPED_TRACE(limit);
            for (const char* line : {"new", limit.c_str(), "go", "?"}) engine.send(line);
            engine.expect_prefix("move ");
            run_lines({"level 40 0:1 0"});
        }
        run_lines({"setboard 4k3/8/8/8/8/8/8/4K2R w K - " + value + " " + value, "go", "?"});
        for (const char* depth : {"smp_depth ", "cluster_depth "}) {
            for (const std::string& line : {std::string("new"), depth + value, std::string("mt 2"),
                                            std::string("sd 3"), std::string("go")})
                engine.send(line);
            engine.expect_prefix("move ");
            run_lines({"mt 1", "level 40 0:1 0"});
        }
        for (const char* setting : {"mt ", "cores ", "pvstyle ", "egbb_cache_size ",
                                    "egbb_load_type ", "protover ", "move_overhead ",
                                    "cluster_hash_depth "})
            run_lines({setting + value});
        if (value[0] == '-' || value == "0")
            run_lines({"ht " + value, "pht " + value, "eht " + value, "perft " + value,
                       "build " TEST_DATA_DIR "/book_games.pgn hostile.bin " + value + " 10 both"});
        run_lines({"pvstyle 0", "mt 1",
                   "build " TEST_DATA_DIR "/book_games.pgn hostile.bin 1000 " + value + " white"});
    }
    engine.send("quit");
    engine.expect_line("Bye Bye");
    EXPECT_EQ(engine.finish(), 0);
}

}  // namespace
