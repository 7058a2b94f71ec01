// The bitbase library against the engine's own search without bitbases, on
// random positions of several endings: where a fixed-depth search finds a
// mate, the library names the same winner and a mate no longer than the
// search's; where the library says draw, the search finds no mate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/egbb_library.h"
#include "transcript_util.h"

using test_support::Board;
using test_support::EgbbLibrary;
using test_support::egbb_plies;
using test_support::position_of;
using transcript::RunFolder;
using transcript::Transcript;

namespace {

std::string fen_of(const Board& b) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            int p = b.at[size_t(rank * 8 + file)];
            if (!p) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            fen += "_KQRBNPkqrbnp"[p];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (b.stm == 0 ? " w - -" : " b - -");
}

struct Sample {
    Board board;
    int value;  // the library's answer
};

}  // namespace

TEST(EgbbSearch, FixedDepthSearchesWithoutBitbasesAgree) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    const char* const endings[] = {"kqk", "krk", "kpk", "kqqk", "kbbk", "kqkr", "kqkn", "krkr", "krpk", "kqkp",
                                   "kpkp", "kppk"};
    const int DEPTH = 8;  // plies: every mate of up to 7 plies lies within
    std::mt19937 rng(2026);
    std::vector<Sample> samples;
    for (const char* name : endings) {
        std::vector<int> pieces;
        int colour = -1;
        for (const char* c = name; *c; ++c) {
            if (*c == 'k') {
                ++colour;
                continue;
            }
            pieces.push_back(int(std::string(" kqrbnp").find(*c)) + 6 * colour);
        }
        int wins = 0, draws = 0;
        for (int tries = 0; tries < 200000 && (wins < 5 || draws < 2); ++tries) {
            Board b;
            b.stm = int(rng() % 2);
            bool ok = true;
            auto put = [&](int piece) {
                int s = int(rng() % 64);
                if (b.at[size_t(s)] || ((piece == 6 || piece == 12) && (s < 8 || s > 55))) ok = false;
                b.at[size_t(s)] = piece;
            };
            put(1), put(7);
            for (int p : pieces) put(p);
            if (!ok) continue;
            test_support::EgbbPosition p = position_of(b);
            int v = lib.probe(p);
            if (v == 99999 || v == -10000) continue;  // impossible, or mated already
            if (v == 0 && draws < 2)
                ++draws;
            else if (v != 0 && egbb_plies(v) <= DEPTH - 1 && wins < 5)
                ++wins;
            else
                continue;
            samples.push_back({b, v});
        }
    }
    ASSERT_GT(samples.size(), 70u);

    std::string epd;
    for (size_t i = 0; i < samples.size(); ++i) epd += fen_of(samples[i].board) + " id \"" + std::to_string(i) + "\";\n";
    RunFolder run;  // no bitbase library in it
    run.write("positions.epd", epd);
    Transcript t = transcript::run_morvane(
        run, "sd " + std::to_string(DEPTH) + "\nrunsearch " + run.str() + "/positions.epd\n", {}, {}, 600000);
    ASSERT_TRUE(t.clean()) << t.err;
    ASSERT_TRUE(t.has_line("EgbbProbe not Loaded!"));

    // The last thinking line ("depth score time nodes pv") of each position;
    // "********** n ************" follows the search of position n.
    std::vector<int> scores;
    int score = 0;
    for (const std::string& line : t.lines()) {
        int n, depth, s;
        if (std::sscanf(line.c_str(), "********** %d ************", &n) == 1) {
            scores.push_back(score);
            score = 0;
        } else if (std::sscanf(line.c_str(), "%d %d", &depth, &s) == 2) {
            score = s;
        }
    }
    ASSERT_EQ(scores.size(), samples.size()) << t.out.substr(0, 2000);
    int mates = 0, exact = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        int v = samples[i].value, s = scores[i];
        std::string where = fen_of(samples[i].board) + ": library " + std::to_string(v) + ", search " +
                            std::to_string(s);
        // Thinking lines show a mate in n plies as +-(10000 - n - 1).
        bool search_mate = std::abs(s) > 10000 - 66;
        if (v == 0) {
            EXPECT_FALSE(search_mate) << where;
            continue;
        }
        if (!search_mate) continue;
        ++mates;
        int search_plies = 10000 - std::abs(s) - 1;
        EXPECT_EQ(s > 0, v > 0) << where;
        EXPECT_GE(search_plies, egbb_plies(v)) << where;
        exact += search_plies == egbb_plies(v);
    }
    std::printf("%zu positions, %d mates found by the search, %d of them as short as the library's\n",
                samples.size(), mates, exact);
    EXPECT_GT(mates, int(samples.size()) / 2);
}
