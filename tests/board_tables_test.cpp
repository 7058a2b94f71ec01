// The geometry tables, the slider attack tables, the bit scan and the
// Zobrist keys.
#include <set>

#include "tests/board_support.h"

namespace {

using namespace board_test;

// Gives the 0x88 index that square_bit takes; tables over 64 squares, such as between and
// knight_attacks, need sq64 around it.
int sq(const char* text) { return text_to_sq(text); }

TEST(BoardTables, VectorTableEntries) {
    struct Case {
        int difference, step, mask;
    };
    // The difference of two 0x88 squares fixes the line between them: 34 is 2 * 17, so its step is
    // 17, while 33 is a knight's jump (2 * 16 + 1) with step 0 but a non-zero mask. The sign
    // matters too: 17 and -17 have different masks.
    const Case cases[] = {
        {34, 17, 10},  {33, 0, 16},   {16, 16, 7},  {17, 17, 43}, {-17, -17, 75}, {15, 15, 43},
        {-15, -15, 75}, {1, 1, 7},    {-1, -1, 7},  {2, 1, 6},    {7, 1, 6},      {119, 17, 10},
        {-119, -17, 10}, {112, 16, 6}, {18, 0, 16},  {-31, 0, 16}, {8, 0, 0},      {32, 16, 6},
        {0, 0, 0},      {50, 0, 0},   {-105, -15, 10},
    };
    for (const Case& c : cases) {
        // Differences can be negative, so vector_table has to accept indexes below zero, here down
        // to -119.
        EXPECT_EQ(vector_table[c.difference].step, c.step) << c.difference;
        EXPECT_EQ(vector_table[c.difference].attack_mask, c.mask) << c.difference;
    }
}

TEST(BoardTables, BetweenAndSquareBits) {
    Bitboard diagonal = 0;
    for (const char* s : {"b2", "c3", "d4", "e5", "f6", "g7"}) diagonal |= square_bit[sq(s)];
    EXPECT_EQ(between[sq64(sq("a1"))][sq64(sq("h8"))], diagonal);
    EXPECT_EQ(between[sq64(sq("h8"))][sq64(sq("a1"))], diagonal);
    // Neighbours, squares on no common line and a square paired with itself all give the empty
    // set.
    EXPECT_EQ(between[sq64(sq("a1"))][sq64(sq("b2"))], 0u);
    EXPECT_EQ(between[sq64(sq("a1"))][sq64(sq("b3"))], 0u);
    EXPECT_EQ(between[sq64(sq("a1"))][sq64(sq("a1"))], 0u);
    EXPECT_EQ(between[sq64(sq("e1"))][sq64(sq("e4"))], square_bit[sq("e2")] | square_bit[sq("e3")]);
    // Bits 1 to 6, b1 to g1: the end squares are left out, whichever comes first.
    EXPECT_EQ(between[sq64(sq("h1"))][sq64(sq("a1"))], 0x7Eu);
    for (int s = 0; s < 128; s++) EXPECT_EQ(square_bit[s], on_board(s) ? Bitboard(1) << sq64(s) : 0u) << s;
    // Bits 10 and 17, c2 and b3: a corner shows that jumps off the board are dropped and do not
    // wrap round.
    EXPECT_EQ(knight_attacks[0], 0x20400u);
    EXPECT_EQ(king_attacks[0], 0x302u);
    EXPECT_EQ(knight_attacks[63], (Bitboard(1) << 46) | (Bitboard(1) << 53));
    EXPECT_EQ(__builtin_popcountll(knight_attacks[sq64(sq("d4"))]), 8);
    EXPECT_EQ(__builtin_popcountll(king_attacks[sq64(sq("h5"))]), 5);
}

// Attack sets by walking the rays, to check the magic tables against.
Bitboard walked(int s, Bitboard occupancy, bool rook) {
    static const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard a = 0;
    for (const auto& d : rook ? rook_dirs : bishop_dirs) {
        // Rank and file are bounded separately, so a ray cannot run from the h-file on to the
        // a-file.
        for (int r = s / 8 + d[0], f = s % 8 + d[1]; r >= 0 && r < 8 && f >= 0 && f < 8; r += d[0], f += d[1]) {
            a |= Bitboard(1) << (r * 8 + f);
            // The square is added before this test, so the first man met belongs to the attack
            // set, whatever its colour.
            if (occupancy >> (r * 8 + f) & 1) break;
        }
    }
    return a;
}

TEST(BoardTables, SliderAttacksMatchRayWalksForEveryRelevantOccupancy) {
    std::mt19937_64 rng(5);
    for (int s = 0; s < 64; s++) {
        for (bool rook : {false, true}) {
            const SliderMagic& m = rook ? rook_magics[s] : bishop_magics[s];
            // Every subset of the mask, each with random men outside it.
            Bitboard subset = 0;
            do {
                // Men outside the mask must not change the lookup, so about a quarter of those
                // squares are filled at random.
                const Bitboard occupancy = subset | (rng() & rng() & ~m.mask);
                const Bitboard got = rook ? rook_attacks(s, occupancy) : bishop_attacks(s, occupancy);
                ASSERT_EQ(got, walked(s, occupancy, rook)) << (rook ? "rook " : "bishop ") << s;
                // Steps to the next subset and returns to 0 after the full mask, hence the do
                // loop. With mask 5 the subsets run 0, 1, 4, 5, 0.
                subset = (subset - m.mask) & m.mask;
            } while (subset);
        }
    }
    // The table sizes the shifts give.
    int bishops = 0, rooks = 0;
    for (int s = 0; s < 64; s++) {
        bishops += 1 << (64 - bishop_magics[s].shift);
        rooks += 1 << (64 - rook_magics[s].shift);
    }
    EXPECT_EQ(bishops, 5248);
    EXPECT_EQ(rooks, 96256);
    EXPECT_EQ(bishop_magics[0].magic, 0x0002020202020200ULL);
    EXPECT_EQ(rook_magics[0].magic, 0x0080001020400080ULL);
    EXPECT_EQ(rook_magics[56].magic, 0x00FFFCDDFCED714AULL);
    EXPECT_EQ(rook_magics[63].magic, 0x0001FFFAABFAD1A2ULL);
}

TEST(BoardTables, LowestSquareGivesThe0x88Square) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 64; i++) EXPECT_EQ(lowest_square(Bitboard(1) << i), sq88(i));
    for (int i = 0; i < 1000; i++) {
        // The extra bit keeps b non-zero, since __builtin_ctzll is undefined for 0.
        const Bitboard b = rng() | 1ULL << (rng() % 64);
        EXPECT_EQ(lowest_square(b), sq88(__builtin_ctzll(b)));
    }
}

TEST(BoardTables, ZobristKeysAreDistinctNonZeroAndIndependent) {
    std::set<uint64_t> keys;
    for (const auto& row : piece_key)
        for (uint64_t k : row) keys.insert(k);
    for (uint64_t k : ep_key) keys.insert(k);
    for (uint64_t k : castle_key) keys.insert(k);
    EXPECT_EQ(keys.size(), 920u);
    // XOR with a zero key would leave the hash unchanged and hide that feature.
    EXPECT_EQ(keys.count(0), 0u);
    // No castling entry is the XOR of the entries of its parts.
    for (int a = 1; a < 16; a++)
        for (int b = 1; b < 16; b++)
            if ((a & b) == 0) {
                // So a change of rights must XOR out the old set's whole entry and XOR in the new
                // one; castle_key[3] is not castle_key[1] ^ castle_key[2].
                EXPECT_NE(castle_key[a | b], castle_key[a] ^ castle_key[b]) << a << " " << b;
            }
    // Pinned values: opening books depend on them.
    EXPECT_EQ(piece_key[WKING][0], 0x002772E51CE99C93ULL);
    EXPECT_EQ(piece_key[BPAWN][63], 0x90A9E6BDD554C2CCULL);
    EXPECT_EQ(ep_key[0], 0xE9B4A592563D3DE2ULL);
    EXPECT_EQ(castle_key[0], 0xDE46C27C2B36DC91ULL);
    EXPECT_EQ(castle_key[15], 0x38229AE45EEF10A2ULL);
}

}  // namespace
