// Self-checks of the bitbase library's tables through dlopen, as the engine
// uses it: symmetries over whole tables, the longest mates published for
// six endings, and the endings known to be drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/egbb_library.h"

using test_support::EgbbLibrary;
using test_support::EgbbPosition;
using test_support::egbb_plies;

namespace {

// Square symmetries: bit 1 mirrors the files, bit 2 the ranks, bit 4 then
// swaps files and ranks.
int transform(int sq, int k) {
    int f = sq & 7, r = sq >> 3;
    if (k & 1) f = 7 - f;
    if (k & 2) r = 7 - r;
    if (k & 4) std::swap(f, r);
    return r * 8 + f;
}

EgbbPosition mirrored(const EgbbPosition& p, int k) {
    EgbbPosition m = p;
    m.wk = transform(p.wk, k), m.bk = transform(p.bk, k);
    for (int i = 0; i < 3; ++i)
        if (p.piece[i]) m.square[i] = transform(p.square[i], k);
    return m;
}

// White and black swapped, the board turned upside down.
EgbbPosition colour_flipped(const EgbbPosition& p) {
    EgbbPosition m = p;
    m.stm = 1 - p.stm;
    m.wk = p.bk ^ 56, m.bk = p.wk ^ 56;
    for (int i = 0; i < 3; ++i)
        if (p.piece[i]) m.piece[i] = p.piece[i] > 6 ? p.piece[i] - 6 : p.piece[i] + 6, m.square[i] = p.square[i] ^ 56;
    return m;
}

// Pieces of a material name such as "kbnk" or "krkp", in engine codes.
std::vector<int> pieces_of(const std::string& name) {
    std::vector<int> pieces;
    int colour = -1;
    for (char c : name) {
        if (c == 'k') {
            ++colour;
            continue;
        }
        int type = std::string(" kqrbnp").find(c);
        pieces.push_back(type + 6 * colour);
    }
    return pieces;
}

bool has_pawn(const std::vector<int>& pieces) {
    for (int p : pieces)
        if (p == 6 || p == 12) return true;
    return false;
}

// Every position of a material once up to symmetry: the white king in
// a1-d1-d4 (pawnless) or on the files a to d (pawns), the other men
// anywhere, either side to move. The visitor gets the position and the
// library's answer; impossible positions (99999) are skipped.
void for_each_position(const EgbbLibrary& lib, const std::string& name,
                       const std::function<void(const EgbbPosition&, int)>& visit) {
    std::vector<int> pieces = pieces_of(name);
    bool pawns = has_pawn(pieces);
    EgbbPosition p{};
    std::function<void(size_t)> place = [&](size_t i) {
        if (i == pieces.size()) {
            for (p.stm = 0; p.stm < 2; ++p.stm) {
                int v = lib.probe(p);
                if (v != 99999) visit(p, v);
            }
            return;
        }
        p.piece[i] = pieces[i];
        for (p.square[i] = 0; p.square[i] < 64; ++p.square[i]) place(i + 1);
    };
    for (p.wk = 0; p.wk < 64; ++p.wk) {
        int f = p.wk & 7, r = p.wk >> 3;
        if (f > 3 || (!pawns && r > f)) continue;
        for (p.bk = 0; p.bk < 64; ++p.bk) place(0);
    }
}

}  // namespace

TEST(EgbbTables, LongestMatesAreThePublishedOnes) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    const struct {
        const char* name;
        int moves;
    } cases[] = {{"kqk", 10}, {"krk", 16}, {"kbbk", 19}, {"kbnk", 33}, {"kqkr", 35}, {"krkn", 40}};
    for (const auto& c : cases) {
        int longest[2] = {0, 0};  // by the winning colour
        for_each_position(lib, c.name, [&](const EgbbPosition& p, int v) {
            if (v > 0) longest[p.stm] = std::max(longest[p.stm], egbb_plies(v));
        });
        EXPECT_EQ((longest[0] + 1) / 2, c.moves) << c.name;
        EXPECT_LE((longest[1] + 1) / 2, c.moves) << c.name;
    }
}

// Whole tables against their colour-flipped and mirrored images: each
// position is compared with its colour flip and with one of its mirror
// images (all of them in turn for pawnless tables).
TEST(EgbbTables, ColourFlipAndMirrorImagesAgree) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    for (const char* name : {"kqk", "kpk", "kbbk", "kqkr", "krpk", "kpkp"}) {
        bool pawns = has_pawn(pieces_of(name));
        long seen = 0, differ = 0;
        for_each_position(lib, name, [&](const EgbbPosition& p, int v) {
            int k = pawns ? 1 : 1 + int(seen % 7);
            ++seen;
            int flipped = lib.probe(colour_flipped(p)), mirror = lib.probe(mirrored(p, k));
            if ((flipped != v || mirror != v) && differ++ < 5)
                ADD_FAILURE() << name << " stm " << p.stm << " wk " << p.wk << " bk " << p.bk << " men on "
                              << p.square[0] << "," << p.square[1] << ": " << v << ", flipped " << flipped
                              << ", mirror " << k << " " << mirror;
        });
        EXPECT_EQ(differ, 0) << name;
        EXPECT_GT(seen, 1000) << name;
    }
}

TEST(EgbbTables, MinorPiecesAloneNeverWin) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    for (const char* name : {"knk", "kbk", "kkn", "kkb"}) {
        long decided = 0;
        for_each_position(lib, name, [&](const EgbbPosition&, int v) { decided += v != 0; });
        EXPECT_EQ(decided, 0) << name;
    }
}

// KNNK and KBKN are drawn but for a handful of positions where the side to
// move mates at once or is mated (with the defender's own man blocking its
// king); there is no longer win.
TEST(EgbbTables, TwoKnightsAndBishopAgainstKnightAreAlmostAlwaysDrawn) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    for (const char* name : {"knnk", "kbkn"}) {
        long positions = 0, wins = 0, losses = 0;
        int longest = 0;
        for_each_position(lib, name, [&](const EgbbPosition&, int v) {
            ++positions;
            wins += v > 0, losses += v < 0;
            longest = std::max(longest, egbb_plies(v));
        });
        std::printf("%s: %ld positions, %ld won and %ld lost for the side to move, longest %d plies\n", name,
                    positions, wins, losses, longest);
        EXPECT_LE(longest, 1) << name;
        EXPECT_GT(wins, 0) << name;
        EXPECT_LT(wins + losses, positions / 10000) << name;
    }
}

// A rook pawn with the defending king on its promotion square: a draw
// whatever the other king and whoever moves.
TEST(EgbbTables, RookPawnWithTheKingInTheCornerIsDrawn) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    long positions = 0, decided = 0;
    for (int stm = 0; stm < 2; ++stm)
        for (int file : {0, 7})
            for (int rank = 1; rank < 7; ++rank)
                for (int king = 0; king < 64; ++king) {
                    // White pawn, black king on the promotion square; and the
                    // same with the colours changed.
                    int white = lib.probe(stm, king, 56 + file, 6, rank * 8 + file);
                    int black = lib.probe(stm, file, king, 12, rank * 8 + file);
                    for (int v : {white, black})
                        if (v != 99999) ++positions, decided += v != 0;
                }
    EXPECT_EQ(decided, 0);
    EXPECT_GT(positions, 2000);
}
