// Robustness of the command interpreter: many lines of commands with
// missing, malformed, huge and random arguments, mangled FENs and moves,
// from a fixed seed. The engine must come through without a crash or a
// sanitizer report and still answer afterwards. Searches stay short: depth
// limits and clocks are drawn from small values only.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transcript_util.h"

namespace {

using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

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

    std::string command() {
        static const char* const plain[] = {
            "xboard", "computer", "post", "nopost", "random", "?", ".", "hard", "easy", "force",
            "exit", "new", "undo", "remove", "d", "mirror", "history", "moves", "score", "help",
            "book", "go", "analyze"};
        static const char* const with_number[] = {"st", "sd", "time", "otim", "resign",
                                                  "smp_depth", "cluster_depth", "mt", "cores",
                                                  "pvstyle", "egbb_cache_size", "egbb_load_type",
                                                  "protover"};
        switch (pick(12)) {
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
                case 1: add(add(text, "searchmoves"), move()); break;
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
        static const char* const names[] = {"Hash", "threads", "Ponder", "OwnBook", "Clear Hash",
                                            "Pawn Hash", "EVAL HASH", "UCI_Chess960", ""};
        static const char* const values[] = {"1", "2", "0", "-1", "true", "false", "", "4097"};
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

}  // namespace
