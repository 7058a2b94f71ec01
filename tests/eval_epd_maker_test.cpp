// Maker of tests/data/symmetry.epd, the positions of the colour-symmetry
// tests: opening lines, endings of many material kinds, promoted pieces
// and positions reached by random legal play. Run by hand, it writes the
// file given in $SYMMETRY_EPD_OUT (default: the data folder):
//
//   morvane_tests --gtest_also_run_disabled_tests --gtest_filter='EvalEpdMaker.*'
//
// The generator is fixed, so the same engine writes the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tests/eval_support.h"

using namespace eval_test;

namespace {

struct Random {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 11);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

std::string four_fields(Searcher& s) {
    char fen[128];
    s.get_fen(fen);
    std::string text = fen;
    size_t cut = 0;
    for (int spaces = 0; cut < text.size(); cut++)
        if (text[cut] == ' ' && ++spaces == 4) break;
    return text.substr(0, cut);
}

// Opening and middlegame lines in coordinates; positions are taken along them.
const char* const lines[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 h2h3 c6a5",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6 c1e3 e7e5 d4b3 c8e6 f2f3 f8e7 d1d2 e8g8",
    "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8 f1d3 d7d5 g1f3 c7c5 e1g1 b8c6 a2a3 b4c3 b2c3 d5c4",
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4 a2a4 c8f5 e2e3 e7e6 f1c4 f8b4 e1g1 e8g8 d1e2 b8d7",
    "e2e4 e7e6 d2d4 d7d5 b1c3 g8f6 c1g5 f8e7 e4e5 f6d7 g5e7 d8e7 f2f4 e8g8 g1f3 c7c5 d1d2 b8c6",
    "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5 g1f3 e7e6 f1e2 c6c5 c1e3 b8d7 e1g1 g8e7 c2c4 d5c4 b1a3 e7c6",
    "c2c4 e7e5 b1c3 g8f6 g2g3 d7d5 c4d5 f6d5 f1g2 d5b6 g1f3 b8c6 e1g1 f8e7 d2d3 e8g8 a2a3 c8e6",
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6 e1g1 c8g4 d2d3 b8d7 b1d2 e7e5 e2e4 f8c5 h2h3 g4h5 d1e1 e8g8",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6 g1f3 e8g8 f1e2 e7e5 e1g1 b8c6 d4d5 c6e7 f3e1 f6d7",
    "e2e4 e7e5 f2f4 e5f4 g1f3 g7g5 h2h4 g5g4 f3e5 g8f6 f1c4 d7d5 e4d5 f8d6 d2d4 f6h5 e1g1 d8h4",
    "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 d2d4 g8f6 g1f3 c8f5 f1c4 e7e6 c1d2 c7c6 d1e2 f8b4 e1c1 b8d7",
    "d2d4 f7f5 g2g3 g8f6 f1g2 e7e6 g1f3 f8e7 e1g1 e8g8 c2c4 d7d6 b1c3 d8e8 f1e1 e8g6 e2e4 f5e4",
    "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4 d2d4 d6d5 f1d3 b8c6 e1g1 f8e7 c2c4 c6b4 d3e2 e8g8",
    "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6 c1e3 a7a6 d1d2 b7b5 f2f3 b8d7 g1h3 c8b7 h3f2 c7c5 d4c5 d7c5",
    "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5 c2c3 b8c6 b1d2 e7e6 g1f3 f8d6 f4g3 e8g8 f1d3 b7b6 f3e5 c8b7",
    "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7 d2d3 d7d6 f2f4 e7e6 g1f3 g8e7 e1g1 e8g8 c1e3 c6d4",
    // Lines that promote, to a queen and to lesser men.
    "a2a4 h7h5 a4a5 h5h4 a5a6 h4h3 a6b7 h3g2 b7a8q g2h1n a8b8 h1f2 b8c8 f2d1 c8d8 e8d8",
    "h2h4 a7a5 h4h5 a5a4 h5h6 a4a3 h6g7 a3b2 g7h8r b2a1b h8h7 a1c3 d2c3 g8f6 h7f7 e8f7",
    "b2b4 g7g5 b4b5 g5g4 b5b6 g4g3 b6c7 g3h2 c7d8q e8d8 g2g3 h2g1b h1g1 d8e8 g1g2 h7h5",
};

// Men of one side: K Q R B N P as usual, A and H pawns kept on the a- or
// h-file, L and D bishops kept on light or dark squares.
const char* const endings[] = {
    "K/K",      "KQ/K",      "KR/K",     "KB/K",      "KN/K",      "KBN/K",     "KNN/K",
    "KBB/K",    "KP/K",      "KPP/K",    "KA/K",      "KH/K",      "KDA/K",     "KLA/K",
    "KDH/K",    "KLH/K",     "KAA/K",    "KQ/KQ",     "KQ/KR",     "KQ/KB",     "KQ/KN",
    "KR/KR",    "KR/KB",     "KR/KN",    "KB/KB",     "KB/KN",     "KN/KN",     "KRR/KQ",
    "KQ/KBB",   "KQ/KBN",    "KBB/KN",   "KBN/KB",    "KRB/KR",    "KRN/KR",    "KQR/KQ",
    "KRR/KRR",  "KP/KP",     "KPP/KP",   "KPPP/KPP",  "KRP/KR",    "KRPP/KRP",  "KLP/KL",
    "KLP/KD",   "KLPP/KD",   "KDPP/KLP", "KBP/KN",    "KNP/KN",    "KNP/KB",    "KNPP/KN",
    "KQP/KQ",   "KQ/KP",     "KR/KP",    "KB/KP",     "KN/KP",     "KRP/KB",    "KBPP/KB",
    "KNN/KP",   "KP/KA",     "KPPPP/KN", "KQQ/K",     "KQQ/KQ",    "KNNN/K",    "KBBB/KR",
    "KRRR/KQ",  "KQQQ/KQQ",  "KQN/KRR",  "KQB/KQ",    "KRRPP/KQP", "KQRR/KQRR", "KQRBN/KQRBN",
};

// Kings apart and the side not to move not in check.
bool distance_ok(Searcher& s) {
    int wk = s.king_square(WHITE), bk = s.king_square(BLACK);
    if (std::abs(file_of(wk) - file_of(bk)) <= 1 && std::abs(rank_of(wk) - rank_of(bk)) <= 1)
        return false;
    return !s.attacked(s.player, s.king_square(s.opponent));
}

bool light(int sq) { return ((rank_of(sq) + file_of(sq)) & 1) == 1; }

// A random legal placement of the two sides' men, or "" after many misses.
std::string place(Searcher& s, Random& rng, const std::string& white, const std::string& black) {
    for (int attempt = 0; attempt < 1000; attempt++) {
        char board[64] = {};
        bool ok = true;
        for (int side = 0; side < 2 && ok; side++) {
            for (char c : side == 0 ? white : black) {
                int sq = -1;
                for (int tries = 0; tries < 200 && sq < 0; tries++) {
                    int t = rng.below(64);
                    int rank = t >> 3, file = t & 7;
                    if (board[t]) continue;
                    if (std::strchr("PAH", c) && (rank == 0 || rank == 7)) continue;
                    if (c == 'A' && file != 0) continue;
                    if (c == 'H' && file != 7) continue;
                    if (c == 'L' && !light(sq88(t))) continue;
                    if (c == 'D' && light(sq88(t))) continue;
                    sq = t;
                }
                if (sq < 0) {
                    ok = false;
                    break;
                }
                char letter = std::strchr("AH", c) ? 'P' : std::strchr("LD", c) ? 'B' : c;
                board[sq] = side == 0 ? letter : char(letter - 'A' + 'a');
            }
        }
        if (!ok) continue;
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            int empty = 0;
            for (int file = 0; file < 8; file++) {
                char c = board[rank * 8 + file];
                if (!c) {
                    empty++;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += rng.below(2) ? " b - -" : " w - -";
        if (!s.set_board(fen.c_str())) continue;
        if (distance_ok(s)) return fen;
    }
    return "";
}

}  // namespace

TEST(EvalEpdMaker, DISABLED_WriteSymmetryEpd) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    Random rng{0x5EED5EED12345678ull};
    std::vector<std::string> out;
    std::set<std::string> seen;
    auto keep = [&](const std::string& fen) {
        if (!fen.empty() && seen.insert(fen).second) out.push_back(fen);
    };

    // Along the lines, every third position.
    for (const char* line : lines) {
        ASSERT_TRUE(s.set_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
        char text[8];
        int n = 0;
        for (const char* p = line; *p;) {
            int len = 0;
            while (p[len] && p[len] != ' ') len++;
            std::snprintf(text, sizeof text, "%.*s", len, p);
            Move m = find_move(s, text);
            ASSERT_NE(m, 0u) << line << ": " << text;
            s.make_move(m);
            if (++n % 3 == 0) keep(four_fields(s));
            p += len;
            while (*p == ' ') p++;
        }
        keep(four_fields(s));
    }

    // Endings: four placements of each material kind.
    for (const char* kind : endings) {
        std::string k = kind;
        size_t slash = k.find('/');
        for (int i = 0; i < 4; i++) keep(place(s, rng, k.substr(0, slash), k.substr(slash + 1)));
    }

    // Random legal play from the start and from the lines' ends, a position
    // every few moves.
    for (int game = 0; game < 40; game++) {
        const char* start = game < 20 ? "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
                                      : nullptr;
        if (start) {
            ASSERT_TRUE(s.set_board(start));
        } else {
            ASSERT_TRUE(s.set_board(out[size_t(game) % 40].c_str()));
        }
        for (int ply = 0; ply < 160 && s.hply < MAX_HISTORY - 8; ply++) {
            std::vector<Move> moves = legal_moves(s);
            if (moves.empty()) break;
            s.make_move(moves[size_t(rng.below(int(moves.size())))]);
            if (ply % 17 == 16) keep(four_fields(s));
        }
    }

    const char* env = std::getenv("SYMMETRY_EPD_OUT");
    const std::string path = env && *env ? env : TEST_DATA_DIR "/symmetry.epd";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    for (const std::string& fen : out) std::fprintf(f, "%s\n", fen.c_str());
    std::fclose(f);
    std::printf("%zu positions written to %s\n", out.size(), path.c_str());
}
