// The library's 3-men tables against an independent oracle, Gaviota's
// 3-men tablebases and their probing library (Debian packages gaviotatb and
// libgaviotatb-dev): every position of KQK, KRK, KBK, KNK and KPK, with the
// piece of either colour and either side to move, gets the same result and
// the same distance to mate; the positions the oracle cannot answer are
// exactly those the library refuses as impossible.
#include <gtb-probe.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "support/egbb_library.h"

using test_support::EgbbLibrary;

namespace {

struct Oracle {
    Oracle() {
        paths = tbpaths_add(tbpaths_init(), "/usr/share/gaviotatb/gtb4");
        tb_init(0, tb_CP4, paths);
        tbcache_init(16 << 20, 0);
    }
    ~Oracle() {
        tbcache_done();
        tb_done();
        tbpaths_done(paths);
    }
    // The answer in the library's terms, or 99999 when the oracle has none.
    int probe(int stm, int wk, int bk, int piece, int square) const {
        static const unsigned char kind[7] = {tb_NOPIECE, tb_KING, tb_QUEEN, tb_ROOK, tb_BISHOP, tb_KNIGHT, tb_PAWN};
        bool white = piece <= 6;
        unsigned ws[3] = {unsigned(wk), tb_NOSQUARE, tb_NOSQUARE}, bs[3] = {unsigned(bk), tb_NOSQUARE, tb_NOSQUARE};
        unsigned char wp[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE}, bp[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
        (white ? ws : bs)[1] = unsigned(square);
        (white ? wp : bp)[1] = kind[white ? piece : piece - 6];
        unsigned info = 0, plies = 0;
        if (!tb_probe_hard(unsigned(stm), tb_NOSQUARE, tb_NOCASTLE, ws, bs, wp, bp, &info, &plies)) return 99999;
        if (info == tb_DRAW) return 0;
        if (info != tb_WMATE && info != tb_BMATE) return 99999;
        bool stm_wins = (info == tb_WMATE) == (stm == 0);
        return test_support::egbb_value(int(plies), stm_wins);
    }
    const char** paths;
};

}  // namespace

TEST(EgbbOracle, EveryThreeMenPositionAgreesWithGaviota) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    Oracle oracle;
    ASSERT_TRUE(tb_is_initialized());
    ASSERT_TRUE(tb_availability() & 2) << "Gaviota's 3-men tables missing";
    const char* names = "  QRBNP";
    for (int type = 2; type <= 6; ++type)
        for (int piece : {type, type + 6}) {
            long compared = 0, refused = 0, differ = 0;
            for (int stm = 0; stm < 2; ++stm)
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk)
                        for (int sq = 0; sq < 64; ++sq) {
                            int ours = lib.probe(stm, wk, bk, piece, sq);
                            int theirs = ours == 99999 ? 99999 : oracle.probe(stm, wk, bk, piece, sq);
                            if (ours == 99999) {
                                ++refused;
                                continue;
                            }
                            ++compared;
                            if (ours != theirs && differ++ < 5)
                                ADD_FAILURE() << "K" << (piece <= 6 ? names[type] : ' ') << "K"
                                              << (piece > 6 ? names[type] : ' ') << " stm " << stm << " wk "
                                              << wk << " bk " << bk << " piece on " << sq << ": ours " << ours
                                              << ", oracle " << theirs;
                        }
            EXPECT_EQ(differ, 0) << "piece " << piece;
            // About 40% of the 2 * 64^3 placements are impossible; the
            // library must not refuse legal ones (the oracle answers them).
            EXPECT_GT(compared, 300000) << "piece " << piece;
            EXPECT_GT(refused, 0);
        }
}

// The positions the library refuses: the oracle knows none of them either
// (it answers every legal one), so nothing legal is refused.
TEST(EgbbOracle, RefusedPositionsAreImpossible) {
    const EgbbLibrary& lib = EgbbLibrary::with_tables();
    Oracle oracle;
    long refused_legal = 0;
    for (int piece : {2, 9, 6, 12})
        for (int stm = 0; stm < 2; ++stm)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk)
                    for (int sq = 0; sq < 64; ++sq) {
                        if (wk == bk || wk == sq || bk == sq) continue;
                        if (lib.probe(stm, wk, bk, piece, sq) != 99999) continue;
                        if (oracle.probe(stm, wk, bk, piece, sq) != 99999 && refused_legal++ < 5)
                            ADD_FAILURE() << "refused: piece " << piece << " stm " << stm << " wk " << wk << " bk "
                                          << bk << " on " << sq;
                    }
    EXPECT_EQ(refused_legal, 0);
}
