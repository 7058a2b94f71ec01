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

private:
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

}  // namespace
