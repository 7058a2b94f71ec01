// The bitbase library's answers against one ply of play (harness/
// egbb_checker.h): random positions of every table, and in KPKP every
// position where a double step beside the other pawn is possible.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/egbb_checker.h"
#include "support/egbb_library.h"

using test_support::EgbbLibrary;
using test_support::Board;
using test_support::EgbbChecker;
using test_support::EgbbPosition;
using test_support::kind;
using test_support::position_of;

namespace {

// Each 'k' moves on to the next colour, so letters after the first king are white and those after
// the second black. The kings are left out because the caller places them itself: "kqkr" gives {2,
// 9}, a white queen and a black rook. A name has to begin with 'k', or the colour would still be
// -1.
std::vector<int> pieces_of(const std::string& name) {
    std::vector<int> pieces;
    int c = -1;
    for (char ch : name) {
        if (ch == 'k') {
            ++c;
            continue;
        }
        // The leading space in the string makes the codes start at 1 for the king, ending with 6
        // for the pawn; black adds 6.
        pieces.push_back(int(std::string(" kqrbnp").find(ch)) + 6 * c);
    }
    return pieces;
}

const char* const TABLES[] = {"kqk",  "krk",  "kbk",  "knk",  "kpk",  "kqqk", "kqrk", "kqbk", "kqnk",
                              "krrk", "krbk", "krnk", "kbbk", "kbnk", "knnk", "kqkq", "kqkr", "kqkb",
                              "kqkn", "krkr", "krkb", "krkn", "kbkb", "kbkn", "knkn", "kqpk", "krpk",
                              "kbpk", "knpk", "kqkp", "krkp", "kbkp", "knkp", "kppk", "kpkp"};

}  // namespace

TEST(EgbbConsistency, RandomPositionsOfEveryTableAgreeWithTheirMoves) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    // A fixed seed, used through plain remainders, gives the same positions in every run, so a
    // failure can be reproduced.
    std::mt19937 rng(11);
    for (const char* name : TABLES) {
        std::vector<int> pieces = pieces_of(name);
        int checked = 0, failures = 0;
        while (checked < 2000) {
            Board b;
            b.stm = int(rng() % 2);
            bool ok = true;
            auto put = [&](int piece) {
                int s = int(rng() % 64);
                // A taken square or a pawn on the first or last rank spoils the whole board. The
                // piece is still written, but the board is thrown away below.
                if (b.at[s] || (kind(piece) == 6 && (s < 8 || s > 55))) ok = false;
                b.at[s] = piece;
            };
            put(1), put(7);
            for (int p : pieces) put(p);
            // Discarded boards do not count, so each table gets 2000 positions for which the
            // library has a value.
            if (!ok || lib.probe(position_of(b)) == 99999) continue;
            ++checked;
            EgbbChecker c{lib.probe_function(), ""};
            std::string e = c.check(b);
            // An empty string means agreement. Only the first three disagreements are printed, but
            // all are counted for the check after the loop.
            if (!e.empty() && failures++ < 3) ADD_FAILURE() << name << ": " << e;
        }
        EXPECT_EQ(failures, 0) << name;
    }
}

TEST(EgbbConsistency, DoubleStepsBesideTheOtherPawnInKpkpAgreeWithTheirMoves) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    int checked = 0, failures = 0, ep_changes = 0;
    for (int stm = 0; stm < 2; ++stm)
        for (int file = 0; file < 8; ++file)
            for (int side : {-1, 1}) {
                if (file + side < 0 || file + side > 7) continue;
                // The side to move has a pawn on its second rank, the other
                // pawn stands beside the square of its double step.
                int own = stm == 0 ? 8 + file : 48 + file;
                int other = stm == 0 ? 24 + file + side : 32 + file + side;
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk) {
                        Board b;
                        b.stm = stm;
                        if (wk == bk || wk == own || wk == other || bk == own || bk == other) continue;
                        b.at[wk] = 1, b.at[bk] = 7;
                        // The side to move gets the pawn on its starting square: codes 6 and 12
                        // for White to move, 12 and 6 for Black.
                        b.at[own] = 6 + 6 * stm, b.at[other] = 12 - 6 * stm;
                        int v = lib.probe(position_of(b));
                        if (v == 99999) continue;
                        ++checked;
                        EgbbChecker c{lib.probe_function(), ""};
                        std::string e = c.check(b);
                        if (!e.empty() && failures++ < 5) ADD_FAILURE() << "kpkp: " << e;
                        ep_changes += c.ep_changes;
                    }
            }
    EXPECT_EQ(failures, 0);
    // Positions without a value are skipped silently, so this guards against a run that passes
    // because hardly anything was checked.
    EXPECT_GT(checked, 50000);
    // The capture must matter somewhere, or the check proves nothing.
    std::printf("kpkp: %d positions checked, %d double steps valued by the capture en passant\n", checked,
                ep_changes);
    EXPECT_GT(ep_changes, 100);
}
