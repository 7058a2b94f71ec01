// Malformed and random input, from a fixed seed: the engine neither crashes
// nor trips a sanitizer, and still answers afterwards. The sanitizer build
// runs the same cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "eval/eval.h"
#include "transcript_util.h"

using transcript::RunFolder;
using transcript::Transcript;
using transcript::run_morvane;

namespace {

// Words the engine knows, minus those that would start a search, allocate
// tables of random sizes, write files or stop the engine. Force mode is
// kept, so that legal moves never start a search either ("new" brings
// "force" along).
const std::vector<std::string> WORDS = {
    "xboard", "protover", "accepted", "rejected", "name",   "computer", "post",     "nopost",
    "random", "easy",     "hard",     "force",    "exit",   "?",        ".",        "st",
    "sd",     "level",    "time",     "otim",     "result", "setboard", "undo",     "remove",
    "d",      "moves",    "history",  "mirror",   "resign", "pvstyle",  "smp_depth", "cluster_depth",
    "log",    "on",       "off",      "egbb_path", "egbb_cache_size", "egbb_load_type", "e2e4", "E2E4",
    "e7e8q",  "a1a1",     "h9h9",     "e2",       "1-0",    "0-1",      "1/2-1/2",  "*",
    "w",      "b",        "-",        "KQkq",     "e3",     "%s%n%s",   "\x7f",     "new force",
};

// Real positions (castling, en passant, promotions, checks) and moves that
// are legal in some of them, so that random play reaches deep into the
// position code, and mutated FENs test the parser at its edges.
const std::vector<std::string> FENS = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "7k/P7/8/8/8/8/7p/K7 b - - 0 1",
    "4k3/4r3/8/8/8/8/8/4K3 w - - 0 1",
};

const std::vector<std::string> MOVES = {
    "e2e4", "e7e5", "g1f3", "b8c6", "e1g1", "e1c1", "e8g8", "e8c8", "e5f6", "d7c8q", "d7c8n",
    "a7a8q", "a7b8r", "h2h1q", "h2h1n", "b5c6", "a5b6", "d5e6", "f3f7", "c4f7", "e1e2",
    "e1f1", "e1d1", "h1h8", "E2E4", "e2e4q", "a1", "a1a1a1a1", "i1i2", "e2e9",
};

const std::vector<std::string> NUMBERS = {
    "0", "1", "-1", "8", "64", "255", "256", "-2147483648", "2147483647", "99999999999999999999",
    "+7", " 12", "12abc", "abc", "0x10", "1e9", "-0", "3.5",
};

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : random_(seed) {}

    uint32_t below(uint32_t n) { return random_() % n; }

    std::string random_bytes(size_t length) {
        std::string text;
        for (size_t i = 0; i < length; i++) text += char(below(256));
        return text;
    }

    std::string token() {
        switch (below(5)) {
        case 0:
            return NUMBERS[below(uint32_t(NUMBERS.size()))];
        case 2:
            return MOVES[below(uint32_t(MOVES.size()))];
        case 1: {
            std::string junk;
            for (uint32_t i = 0, n = 1 + below(12); i < n; i++) junk += char(33 + below(94));
            return junk;
        }
        default:
            return WORDS[below(uint32_t(WORDS.size()))];
        }
    }

    // A real FEN with a few characters changed, dropped or added, cut
    // short, or a placement of random characters.
    std::string fen_like() {
        static const char chars[] = "KQRBNPkqrbnp12345678/ wb-KQkqa1h8e3e6039";
        std::string fen = FENS[below(uint32_t(FENS.size()))];
        switch (below(4)) {
        case 0:
            for (uint32_t i = 0, n = 1 + below(3); i < n; i++) fen[below(uint32_t(fen.size()))] = chars[below(sizeof chars - 1)];
            break;
        case 1:
            fen.erase(below(uint32_t(fen.size())), 1 + below(4));
            break;
        case 2:
            fen.resize(below(uint32_t(fen.size())));
            break;
        default:
            fen.clear();
            for (uint32_t i = 0, n = below(80); i < n; i++) fen += chars[below(sizeof chars - 1)];
            break;
        }
        std::string line = "setboard " + fen;
        for (uint32_t i = 0, n = below(3); i < n; i++) line.append(" ").append(token());
        return line;
    }

    // A real position and a few moves in it, some of them legal.
    std::string play() {
        std::string line = "setboard " + FENS[below(uint32_t(FENS.size()))];
        for (uint32_t i = 0, n = below(8); i < n; i++) line.append(" ").append(MOVES[below(uint32_t(MOVES.size()))]);
        static const char* const views[] = {" d", " moves", " history", " mirror", " undo", " remove", ""};
        return line + views[below(7)];
    }

    // One line of input (newline included); some are longer than a line buffer.
    std::string line() {
        std::string text;
        switch (below(8)) {
        case 0:
            text = random_bytes(below(400));
            break;
        case 1:
        case 6:
            text = fen_like();
            break;
        case 7:
            text = play();
            break;
        case 2:  // many tokens
            for (uint32_t i = 0, n = below(300); i < n; i++) text += token() + (below(8) ? " " : "\t");
            break;
        case 3:  // one long token
            text = std::string(256 + below(2000), char('a' + below(26)));
            break;
        default:
            for (uint32_t i = 0, n = 1 + below(6); i < n; i++) text += token() + " ";
            break;
        }
        return text + "\n";
    }

private:
    std::mt19937 random_;
};

// Makes sure the engine is alive and answering at the end of the input.
void expect_alive_and_clean(const Transcript& t) {
    EXPECT_TRUE(t.clean()) << t.err.substr(0, 4000);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.has_line("Hello Alive!")) << t.out.substr(t.out.size() > 2000 ? t.out.size() - 2000 : 0);
    EXPECT_TRUE(t.has_line("Bye Bye"));
}

}  // namespace

TEST(Robustness, RandomInputLines) {
    Fuzzer fuzz(20240611);
    std::string input = "force\n";
    for (int i = 0; i < 1500; i++) input += fuzz.line();
    input += "\nname Alive\nquit\n";
    RunFolder run;
    Transcript t = run_morvane(run, input, {}, {}, 120000);
    expect_alive_and_clean(t);
}

TEST(Robustness, RandomStartupFileAndCommandLine) {
    Fuzzer fuzz(7);
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        std::string ini = "force\n";
        for (int i = 0; i < 40; i++) ini += fuzz.line();
        std::vector<std::string> args{"force"};
        for (int i = 0; i < 150; i++) {
            std::string arg = fuzz.token();
            if (fuzz.below(10) == 0) arg = fuzz.random_bytes(1 + fuzz.below(300));
            // Arguments end at a NUL byte anyway; keep them proper C strings.
            for (char& c : arg)
                if (c == 0) c = ' ';
            args.push_back(arg);
        }
        RunFolder run;
        run.write("morvane.ini", ini);
        Transcript t = run_morvane(run, "\nname Alive\nquit\n", args, {}, 120000);
        expect_alive_and_clean(t);
    }
}
