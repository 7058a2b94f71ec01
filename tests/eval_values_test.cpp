// Scores worked out by hand from the evaluation's tables, on small
// positions where every term can be listed. Each row's comment shows the
// sums: (mg, eg) pairs, phase p, draw scales, and the blend
// S = ((62 - p) * eg + p * mg) / 62 scaled by scale / 8.
#include "tests/eval_support.h"

using namespace eval_test;

namespace {

struct ValueCase {
    const char* what;
    const char* fen;
    int mode;
    int expected;
};

// Mode 2 right after set-up returns the first blend: piece-square sums,
// material rules and trapped pieces only.
const ValueCase value_cases[] = {
    {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", EVAL_FULL, 0},
    {"start position, first blend", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     EVAL_QUICK, 0},
    // W (3991, 3995) + (100, 75) for 3 units up + bishop pair (33, 50);
    // B (3696, 3700) + (33, 50); p 59: (3 * 370 + 59 * 395) / 62 = 393.
    {"knight up, first blend", "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", EVAL_QUICK,
     393},
    {"knight up, first blend, Black to move",
     "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", EVAL_QUICK, -393},
    // Two minors against a rook: (50, 50); W pawnless, 1 unit up: scale 1.
    // W (590, 610) + (50, 50), B (475, 500); p 11: 160 * 1 / 8 = 20.
    {"two minors against a rook, pawnless", "r3k3/8/8/8/8/8/8/2B1KN2 w - -", EVAL_QUICK, 20},
    // Bishop pair against a knight: (100, 75) + (46, 70); pawnless with two
    // bishops against one knight: scale 8 / 2 = 4. W (736, 755), B (320, 340);
    // p 9: 415 * 4 / 8 = 207.
    {"two bishops against a knight", "4k3/8/8/8/3n4/8/8/2B1KB2 w - -", EVAL_QUICK, 207},

    {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - -", EVAL_FULL, 0},
    {"bare kings, Black to move", "4k3/8/8/8/8/8/8/4K3 b - -", EVAL_FULL, 0},
    {"two knights cannot mate", "4k3/8/8/8/8/8/8/1N2K1N1 w - -", EVAL_FULL, 0},
    // W: K e1 (-20, 0), B e4 (335, 335), N g1 (295, 295), 5 units up (200, 200),
    // mating bonus (0, 500 - 10 * 7); mobility B 13 squares 35, N 3 squares -4.
    // W (841, 1291), B (-20, 0); p 6: (56 * 1291 + 6 * 861) / 62 = 1249.
    {"bishop and knight drive the king", "4k3/8/8/8/4B3/8/8/4K1N1 w - -", EVAL_FULL, 1249},
    {"bishop and knight, Black to move", "4k3/8/8/8/4B3/8/8/4K1N1 b - -", EVAL_FULL, -1249},
    // Rook on the seventh with the king on the eighth: 2 -> 30; open file
    // count 2 -> 20; mobility 14 squares 21. W (746, 1201), B (-20, 0);
    // p 5: (57 * 1201 + 5 * 766) / 62 = 1165.
    {"rook on the seventh and an open file", "4k3/R7/8/8/8/8/8/4K3 w - -", EVAL_FULL, 1165},

    // Rook pawn with a bishop of the wrong colour and the king in the corner.
    {"wrong bishop for the a-pawn", "k7/8/8/8/P7/8/8/2B1K3 w - -", EVAL_FULL, 0},
    // King on b6, two squares from a8 but beyond a4 on the next file; the
    // b3 pawn is behind a4.
    {"wrong bishop, king beside the pawn's path", "8/8/1k6/8/P7/1p6/8/2B1K3 w - -", EVAL_FULL, 0},
    // Right bishop: W K e1 (-20, 0), B d1 (305, 305), P a4 (92, 100), (100, 75),
    // isolated open (-15, -20), passer V = 23 + 115 / 12 = 32 minus the
    // defender's king proximity 60: -28 -> (-21, -28). Bishop mobility 0.
    // W (441, 432), B K a8 (-7, -30); p 3: (59 * 462 + 3 * 448) / 62 = 461.
    {"right bishop for the a-pawn", "k7/8/8/8/P7/8/8/3BK3 w - -", EVAL_FULL, 461},

    // King and pawn: (0, 100) for the extra pawn, isolated open (-15, -20),
    // passer 8 + 64 / 12 = 13. One pawn, nothing else: scale 8 / 4 = 2.
    // W eg 193, p 0: 193 * 2 / 8 = 48.
    {"king and pawn", "4k3/8/8/8/8/8/4P3/4K3 w - -", EVAL_FULL, 48},
    {"king and pawn, Black to move", "4k3/8/8/8/8/8/4P3/4K3 b - -", EVAL_FULL, -48},
    // One pawn and a knight against a knight: scale 8 / 8 = 1. W (384, 395):
    // K e1, P e2 (114, 100), N h1 (285, 285), isolated (-15, -20), passer 13
    // plus 25 for the pawn against a lone knight -> (28, 38), mobility -8.
    // B (257, 277); p 6: 7370 / 62 = 118, 118 / 8 = 14.
    {"knight and pawn against a knight", "n3k3/8/8/8/8/8/4P3/4K2N w - -", EVAL_FULL, 14},

    // Trapped pieces, first blend. W K e1, B a7 (315, 315), P h2 (92, 100),
    // (100, 75); B K e8, pawns b6 and c7 (107, 100) each.
    // With c7: (-120, -120): W (367, 370), B (194, 200): 170.
    {"bishop trapped on a7 with c7", "4k3/B1p5/1p6/8/8/8/7P/4K3 w - -", EVAL_QUICK, 170},
    // Without c7: (-80, -80): W (407, 410), B (87, 100): 310.
    {"bishop trapped on a7", "4k3/B7/1p6/8/8/8/7P/4K3 w - -", EVAL_QUICK, 310},
    // W N a7 (295, 295); B pawns b7 (100, 100), a6 (92, 100); (-50, -50):
    // W (417, 420), B (172, 200): 221.
    {"knight trapped on a7", "4k3/Np6/p7/8/8/8/7P/4K3 w - -", EVAL_QUICK, 221},
    // K f1 (-15, -10), R g1 (500, 500), (200, 200), mating (0, 430), rook shut
    // in (-90, 0): W (595, 1120), B (-20, 0); p 5: 1079.
    {"rook shut in by its king", "4k3/8/8/8/8/8/8/5KR1 w - -", EVAL_QUICK, 1079},

    // Pawn endings, p 0: the score is the endgame difference.
    // W c3, c4: doubled twice (-16, -20), isolated closed twice (-20, -20);
    // B c6, d6: duo twice (4, 8), d6 open but not a candidate (d4 attacked
    // by c3). 152 - 200 = -48.
    {"doubled and isolated against a duo", "4k3/8/2pp4/8/2P5/2P5/8/4K3 w - -", EVAL_FULL, -48},
    {"doubled and isolated, Black to move", "4k3/8/2pp4/8/2P5/2P5/8/4K3 b - -", EVAL_FULL, 48},
    // W d3 backward behind c4 (closed, -6, -6); B duo (4, 8). -14.
    {"backward pawn", "4k3/8/2pp4/8/2P5/3P4/8/4K3 w - -", EVAL_FULL, -14},
    // W d4 and g2 isolated open (-30, -40); B f7 backward open (-12, -8),
    // e6 guarded by f7. -32.
    {"isolated open and backward open", "4k3/5p2/4p3/8/3P4/8/6P1/4K3 w - -", EVAL_FULL, -32},
    // W d4 is not backward: c2 can step up to c3. c2 backward, closed (-6, -6).
    // B c6 isolated closed (-10, -10), e6 isolated open (-15, -20). 24.
    {"neighbour can step up", "4k3/8/2p1p3/8/3P4/8/2P5/4K3 w - -", EVAL_FULL, 24},
    // W b4, c4 duo (4, 8), c4 candidate (23 / 3, 23 / 2) = (7, 11), h2
    // isolated closed (-10, -10); B b6, h7 isolated closed (-20, -20): pawn
    // score (21, 29); extra pawn (0, 100). 300 + 100 + 29 - 200 = 229.
    {"candidate passed pawn", "4k3/7p/1p6/8/1PP5/8/7P/4K3 w - -", EVAL_FULL, 229},
    // Knight outpost on d5 guarded by c4 and e4: 16 * 3 = (48, 24); both
    // pawns isolated open and passed (34 and 39, races not won).
    // W (758, 688), B (-20, 0); p 3: 692.
    {"knight outpost", "4k3/8/8/3N4/2P1P3/8/8/4K3 w - -", EVAL_FULL, 692},

    // King attack. Black (queen and rook, 14 units) against K g1 behind f2 g2
    // h2: shelter 10 * (0 - 9) = -90 to Black's mg. Queen e3: mobility 23 - 13,
    // zone squares f2 f3 g3 h3 (4 x 4 units), tropism 20; one attacker:
    // (9 * 16 + 20) / 4 = 41. Rook a7: mobility 18, open a-file 20. White's
    // passers f2 g2 h2 (duo each) 23 + 24 + 24, king proximity 140: 211.
    // W (463, 503), B (1687, 1722); p 14: -1220.
    {"queen attacks the sheltered king", "k7/r7/8/8/8/4q3/5PPP/6K1 w - -", EVAL_FULL, -1220},
    // Rook h7 joins: zone h3 h2 (2 x 2 units), half-open file (1 -> 10,
    // tropism 25); the queen gains a7 (11). Two attackers: (9 * 20 + 45) / 2.
    // B (1749, 1713): -1227.
    {"queen and rook attack the king", "k7/7r/8/8/8/4q3/5PPP/6K1 w - -", EVAL_FULL, -1227},

    // Pawn race: b4 needs 4 moves, the king on g8 is 5 from b8 (White to
    // move) and wins the race: V = 48 + 600 + proximity 60. Scale 2.
    {"pawn race won", "6k1/8/8/8/1P6/8/8/K7 w - -", EVAL_FULL, 219},
    // Black to move: 5 moves, not fewer than 5, no race bonus: V = 108.
    {"pawn race, defender to move", "6k1/8/8/8/1P6/8/8/K7 b - -", EVAL_FULL, -69},
    // King on h8, 6 from b8: the race is won whoever moves.
    {"pawn race, far king", "7k/8/8/8/1P6/8/8/K7 w - -", EVAL_FULL, 232},
    {"pawn race, far king, Black to move", "7k/8/8/8/1P6/8/8/K7 b - -", EVAL_FULL, -232},
};

class EvalValues : public ::testing::TestWithParam<ValueCase> {
protected:
    static void SetUpTestSuite() { init_eval_tests(); }
};

TEST_P(EvalValues, MatchesHandSum) {
    const ValueCase& c = GetParam();
    Searcher& s = eval_searcher();
    EXPECT_EQ(cold_eval(s, c.fen, c.mode), c.expected) << c.what << ": " << c.fen;
    EXPECT_EQ(s.pstack->eval, c.expected);
}

INSTANTIATE_TEST_SUITE_P(HandMade, EvalValues, ::testing::ValuesIn(value_cases));

// Opposite-coloured bishops: the black bishop on c6 (light) and on f6
// (dark) has the same square bonus and the same mobility, so only the draw
// scale of the side with more pawns tells the two positions apart.
TEST(EvalDrawScale, OppositeBishopsHalveOrCutAQuarter) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    struct Pair {
        const char* opposite;
        const char* same;
        int scale;  // White's scale with opposite bishops
    } pairs[] = {
        {"6k1/8/2b5/8/3PP3/8/8/2B1K3 w - -", "6k1/8/5b2/8/3PP3/8/8/2B1K3 w - -", 4},
        {"6k1/7r/2b5/8/3PP3/8/R7/2B1K3 w - -", "6k1/7r/5b2/8/3PP3/8/R7/2B1K3 w - -", 6},
    };
    for (const Pair& p : pairs) {
        const int same = cold_eval(s, p.same);
        const int opposite = cold_eval(s, p.opposite);
        ASSERT_GT(same, 0) << p.same;
        EXPECT_EQ(opposite, same * p.scale / 8) << p.opposite;
    }
}

// A defending pawn on the b-file level with the a-pawn can be forced to
// move, so the fortress does not hold.
TEST(EvalDrawScale, WrongBishopFortressNeedsNoDefenderPawnAhead) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    EXPECT_EQ(cold_eval(s, "8/1k6/8/P7/1p6/8/8/2B1K3 w - -"), 0);
    EXPECT_GT(cold_eval(s, "8/1k6/8/Pp6/8/8/8/2B1K3 w - -"), 0);
}

// Shelter and storm values kept in PawnInfo, checked on Black's attack
// against the White king (Black has a queen and 14 units).
TEST(EvalShelter, ShelterStormAndOpenFiles) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    struct ShelterCase {
        const char* what;
        const char* fen;
        int shelter;
        int units;
    } cases[] = {
        // f2 g2 h2: a = 2 + 4 + 3, k = 0: -90; storm g4 (7 - 3) and h5 (7 - 4): +56.
        {"full shelter under a storm", "q1kr4/8/8/7p/6p1/8/5PPP/6K1 w - -", -34, 0},
        // No shelter: k = 4: 40, holes 7; storm 3 x (7 - 2) x 8 = 120; the sum
        // 160 saturates at 127. Units: f2 g2 h2 attacked (3) + holes 7.
        {"bare king under a full storm", "q1kr4/8/8/8/8/5ppp/8/6K1 w - -", 127, 10},
        // King on e1: no shelter pattern, open e-file 20 and d, f 10 each;
        // kings 2 files apart: no storm. Units: file units of e 4.
        {"king on the e-file, open files", "q1kr4/8/8/8/8/8/8/4K3 w - -", 40, 4},
    };
    for (const ShelterCase& c : cases) {
        cold_eval(s, c.fen);
        EXPECT_EQ(s.pawn_info.black_shelter_done, 1) << c.what;
        EXPECT_EQ(s.pawn_info.black_shelter, c.shelter) << c.what;
        EXPECT_EQ(s.pawn_info.black_attack_units, c.units) << c.what;
        EXPECT_EQ(s.pawn_info.white_shelter_done, 0) << c.what << " (White has no queen)";
    }
}

// What the pawn pass records: files and passed pawns of both sides.
TEST(EvalPawnInfo, FilesAndPassedPawns) {
    init_eval_tests();
    Searcher& s = eval_searcher();
    // White a2, d4, d5; Black c6, h7.
    cold_eval(s, "4k3/7p/2p5/3P4/3P4/8/P7/4K3 w - -");
    EXPECT_EQ(s.pawn_info.white_files, 0x09);   // a, d
    EXPECT_EQ(s.pawn_info.black_files, 0x84);   // c, h
    EXPECT_EQ(s.pawn_info.white_passed, 0x01);  // a only: c6 stands ahead of d4 and d5
    EXPECT_EQ(s.pawn_info.black_passed, 0x80);  // h7: no white pawn on g or h
}

}  // namespace
