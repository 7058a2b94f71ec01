// Geometry of the board: the square-difference table, the bitboard tables
// with magic multiplication for sliders, and the attack, pin, check and
// legality tests built on them.
#include <cstdlib>

#include "board/board.h"
#include "board/lines.h"

using namespace board_lines;

// Indexed by target minus origin in 0x88 squares, through vector_table, which points at cell 128
// so that negative differences work. In 0x88 numbering a difference fixes the direction whatever
// the origin: a1 to d4 is 51 - 0 = 51, three steps of 17. `step` holds that unit step, or 0 when
// no line joins the squares. `attack_mask` holds the men that cover the difference on an empty
// board, in the bits of piece_mask.
VectorEntry vector_table_storage[257];
// Indexed by 0x88 square; the off-board half stays 0, so OR-ing such an entry changes nothing.
Bitboard square_bit[128];
// Squares strictly between two squares, both given as 64-square indexes. It is 0 both for
// neighbours and for squares that share no line, so an empty set alone does not prove that two
// squares are aligned.
Bitboard between[64][64];

namespace {

constexpr int knight_deltas[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int king_deltas[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Rank and file are checked separately because a plain bit offset would wrap round the board edge.
// From a1 the knight delta {1, 2} gives bit 1 * 8 + 2 = 10 (c2), while {-1, 2} fails on the rank
// and adds nothing.
constexpr std::array<Bitboard, 64> leaper_table(const int (&deltas)[8][2]) {
    std::array<Bitboard, 64> t{};
    for (int s = 0; s < 64; s++)
        for (const auto& d : deltas) {
            const int r = s / 8 + d[0], f = s % 8 + d[1];
            if (r >= 0 && r < 8 && f >= 0 && f < 8) t[s] |= Bitboard(1) << (r * 8 + f);
        }
    return t;
}

constexpr int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Squares seen from s along the four rays, stopping at the first occupied
// square (included); with `edges` false the last square of each ray is
// left out, which gives the relevance mask.
constexpr Bitboard ray_attacks(int s, Bitboard occupancy, const int (&dirs)[4][2], bool edges) {
    Bitboard a = 0;
    for (const auto& d : dirs) {
        int r = s / 8 + d[0], f = s % 8 + d[1];
        while (r >= 0 && r < 8 && f >= 0 && f < 8) {
            // True when one more step would leave the board. Only the end of the ray is dropped
            // from a mask, since a man there cannot hide anything behind it. A rook on a1 keeps
            // a2-a7 and b1-g1, 12 squares in all.
            const bool last = r + d[0] < 0 || r + d[0] > 7 || f + d[1] < 0 || f + d[1] > 7;
            if (last && !edges) break;
            const Bitboard bit = Bitboard(1) << (r * 8 + f);
            a |= bit;
            // The test comes after the bit is added, so the blocker counts as attacked whichever
            // colour it has.
            if (occupancy & bit) break;
            r += d[0];
            f += d[1];
        }
    }
    return a;
}

// Found once by a random search over sparse and dense candidates; each maps
// every relevant occupancy of its square, under the shift below, to a slot
// that holds that occupancy's attack set.
constexpr Bitboard bishop_multipliers[64] = {
    0x0002020202020200ULL, 0x0408014102060800ULL, 0x0090041040489000ULL, 0x00020A02000404A8ULL,
    0x600404202C0040A0ULL, 0x8C01100210802300ULL, 0x80140A0104221010ULL, 0x0028208200A02020ULL,
    0x1500241990010E00ULL, 0x8001200182020A40ULL, 0x40004101030B0000ULL, 0x8002041042000100ULL,
    0x4010011041020038ULL, 0x0000010421044000ULL, 0x1500210808020A00ULL, 0x8000088400880520ULL,
    0x0405004010040100ULL, 0x1005823210040108ULL, 0x2708008102040011ULL, 0x4048200404009100ULL,
    0x0018104101400024ULL, 0x0003000601190101ULL, 0x8004803108491000ULL, 0x8014241200820800ULL,
    0x0006E080100C3040ULL, 0x0501044A11041800ULL, 0x9020300008004045ULL, 0x0894080000220040ULL,
    0x1001010083104000ULL, 0x5004030040900080ULL, 0x000400422C012400ULL, 0x0002128698404812ULL,
    0x1010108404900440ULL, 0x0928021182084100ULL, 0x2006080409020024ULL, 0x1010202020180080ULL,
    0xA010008200202200ULL, 0x2098015100019004ULL, 0x0002041440810811ULL, 0x802A02020000B098ULL,
    0x0009015090004060ULL, 0x4000821082081001ULL, 0x0100210040420800ULL, 0x0800004010488A00ULL,
    0x2000081104004040ULL, 0x4C8E029015000082ULL, 0x0420340322224842ULL, 0x1298260043400210ULL,
    0x0000822802400008ULL, 0x00008A0101600000ULL, 0x3040003412080021ULL, 0x3040290220884800ULL,
    0x4A1500401041004AULL, 0x8010200282020781ULL, 0x0020203142209091ULL, 0x0070300600902110ULL,
    0x0040808800B62048ULL, 0x0000810400C44420ULL, 0x00080400440C0441ULL, 0x8340080020840411ULL,
    0x0000000104208200ULL, 0x0000800810D00080ULL, 0x0400530411080200ULL, 0x0002020202020200ULL,
};
constexpr Bitboard rook_multipliers[64] = {
    0x0080001020400080ULL, 0x0840002000100840ULL, 0x1900200010400900ULL, 0x0880100008000480ULL,
    0x4200100420080200ULL, 0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL,
    0x0404800084400220ULL, 0x0000401000402000ULL, 0x0086001081220440ULL, 0x0408800800100280ULL,
    0x000A001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL, 0x0442000102105084ULL,
    0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021D00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000A0001768104ULL,
    0x0000800080204009ULL, 0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL,
    0x0442000A00049020ULL, 0x2100040080020080ULL, 0x0800120400900148ULL, 0x0010040A00128541ULL,
    0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL, 0x0610008410800800ULL,
    0x0400802402800800ULL, 0xC100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000A0020ULL,
    0x0004080004008080ULL, 0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL,
    0x0088403882010200ULL, 0x0820400080210100ULL, 0x0110910040A00300ULL, 0x0801100280080480ULL,
    0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL, 0x0091800041000080ULL,
    0x00FFFCDDFCED714AULL, 0x7FFFFDBFFDCF6D4FULL, 0xBFBFFD7FD9FFCE96ULL, 0x8000201000040901ULL,
    0x83CA002004502806ULL, 0x0041000400880241ULL, 0x802012081000A104ULL, 0x0001FFFAABFAD1A2ULL,
};

// 64 minus the shift is the number of index bits. A bishop on a1 has the six relevant squares
// b2-g7, hence 64 - 6 = 58 and 64 slots. Multiplier and shift belong together: changing a shift
// calls for a multiplier that works with it.
constexpr int bishop_shifts[64] = {
    58, 59, 59, 59, 59, 59, 59, 58,  59, 59, 59, 59, 59, 59, 59, 59,
    59, 59, 57, 57, 57, 57, 59, 59,  59, 59, 57, 55, 55, 57, 59, 59,
    59, 59, 57, 55, 55, 57, 59, 59,  59, 59, 57, 57, 57, 57, 59, 59,
    59, 59, 59, 59, 59, 59, 59, 59,  58, 59, 59, 59, 59, 59, 59, 58,
};
// a8, b8, c8 and h8 use one bit less than their masks have.
constexpr int rook_shifts[64] = {
    52, 53, 53, 53, 53, 53, 53, 52,  53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,  53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,  53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,  53, 54, 54, 53, 53, 53, 53, 53,
};

constexpr std::array<SliderMagic, 64> build_magics(const Bitboard (&multipliers)[64], const int (&shifts)[64],
                                                   const int (&dirs)[4][2]) {
    // The squares' slices lie end to end in one flat table, each 1 << (64 - shift) slots long. For
    // rooks a1 takes 4096 slots from 0, b1 takes 2048 from 4096, and c1 starts at 6144.
    std::array<SliderMagic, 64> m{};
    int offset = 0;
    for (int s = 0; s < 64; s++) {
        m[s] = SliderMagic{ray_attacks(s, 0, dirs, false), multipliers[s], shifts[s], offset};
        offset += 1 << (64 - shifts[s]);
    }
    return m;
}

constexpr int table_size(const int (&shifts)[64]) {
    int n = 0;
    for (int s : shifts) n += 1 << (64 - s);
    return n;
}

constexpr int BISHOP_TABLE_SIZE = table_size(bishop_shifts);
constexpr int ROOK_TABLE_SIZE = table_size(rook_shifts);
// Pins the totals that the shifts add up to. Rooks with one index bit per mask square would need
// 102400 slots; the four shortened squares save 2048 + 1024 + 1024 + 2048, leaving 96256.
static_assert(BISHOP_TABLE_SIZE == 5248 && ROOK_TABLE_SIZE == 96256);

void fill_slider_table(const std::array<SliderMagic, 64>& magics, Bitboard* table, const int (&dirs)[4][2]) {
    for (int s = 0; s < 64; s++) {
        const SliderMagic& m = magics[s];
        // Walk every subset of the mask (carry-rippler order).
        Bitboard occupancy = 0;
        do {
            // The slot formula must stay the same as in bishop_attacks and rook_attacks, or
            // lookups would read other slots than those filled here. Masking is not needed, as
            // occupancy is already a subset of the mask. The stored set runs to the board edge,
            // unlike the mask.
            table[m.offset + ((occupancy * m.magic) >> m.shift)] = ray_attacks(s, occupancy, dirs, true);
            // Subtracting the mask and masking again steps to the next subset. With mask 101 in
            // binary the order is 000, 001, 100, 101, then 000 again, which ends the loop;
            // do-while is needed because the empty subset comes first.
            occupancy = (occupancy - m.mask) & m.mask;
        } while (occupancy);
    }
}

}  // namespace

// constinit forces these four tables to be computed at compile time. A Position constructed before
// main() runs init_bitboards, which reads the magics, so they must not wait for run-time
// initialisation.
constinit const std::array<Bitboard, 64> knight_attacks = leaper_table(knight_deltas);
constinit const std::array<Bitboard, 64> king_attacks = leaper_table(king_deltas);
constinit const std::array<SliderMagic, 64> bishop_magics =
    build_magics(bishop_multipliers, bishop_shifts, bishop_dirs);
constinit const std::array<SliderMagic, 64> rook_magics = build_magics(rook_multipliers, rook_shifts, rook_dirs);
Bitboard bishop_table[BISHOP_TABLE_SIZE];
Bitboard rook_table[ROOK_TABLE_SIZE];

void init_vector_table() {
    for (VectorEntry& e : vector_table_storage) e = VectorEntry{0, 0};
    VectorEntry* v = vector_table_storage + 128;
    // Pawn bits depend on direction: 32 marks a white capture, 15 or 17 up, and 64 a black one, 15
    // or 17 down. For this reason the index must be target minus origin and not the reverse.
    v[15].attack_mask |= 32;
    v[17].attack_mask |= 32;
    v[-15].attack_mask |= 64;
    v[-17].attack_mask |= 64;
    constexpr int dirs[8] = {1, -1, 16, -16, 17, -17, 15, -15};
    for (int i = 0; i < 8; i++) {
        const int d = dirs[i];
        v[d].attack_mask |= 1;
        for (int k = 1; k <= 7; k++) {
            // Seven steps are the longest line on the board. The first four directions are
            // straight and get queen plus rook (2 + 4 = 6), the others are diagonal and get queen
            // plus bishop (2 + 8 = 10).
            v[k * d].step = d;
            v[k * d].attack_mask |= i < 4 ? 6 : 10;
        }
    }
    // Knight differences get a mask bit but keep step 0, so code that looks for a line between two
    // squares treats them as unaligned.
    for (int d : {18, -18, 14, -14, 33, -33, 31, -31}) v[d].attack_mask |= 16;
}

HashKey board_lines::piece_key88[14][128];

// Needs init_vector_table to have run, because the between table is built from its steps. Within
// the function square_bit must be filled before the last loop, which ORs its entries together.
void init_bitboards() {
    for (int c = 0; c < 14; c++)
        for (int s = 0; s < 128; s++) board_lines::piece_key88[c][s] = on_board(s) ? piece_key[c][sq64(s)] : 0;

    fill_slider_table(bishop_magics, bishop_table, bishop_dirs);
    fill_slider_table(rook_magics, rook_table, rook_dirs);

    for (Bitboard& b : square_bit) b = 0;
    for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) square_bit[r * 16 + f] = Bitboard(1) << (r * 8 + f);

    for (int j = 0; j < 64; j++)
        for (int k = 0; k < 64; k++) {
            const int c = sq88(j), b = sq88(k);
            const int d = vector_table[b - c].step;
            Bitboard set = 0;
            // Walks from the first square towards the second and stops before it. For a1 and d1
            // the step is 1 and the set is b1 and c1. Without a step the walk would never arrive,
            // so unaligned pairs are kept out.
            if (d != 0 && c + d != b)
                for (int s = c + d; s != b; s += d) set |= square_bit[s];
            between[j][k] = set;
        }
}

// ---------------------------------------------------------------- tests

namespace {

// Whether a man of colour C attacks sq.
template <int C>
inline int attacked_by(const Board& b, int sq) {
    // Turns a piece type into a piece code: with C = 1 the knight is 6 + 5 = 11.
    constexpr int base = 6 * C;
    const int* board = b.board;
    // Pawns are found by looking back from sq: a white pawn hits e4 (52) from d3 (35) or f3 (37).
    // Near the edge these cells may lie off the board, where the border value 13 matches no pawn.
    if (C == WHITE) {
        if (board[sq - 17] == WPAWN || board[sq - 15] == WPAWN) return 1;
    } else {
        if (board[sq + 17] == BPAWN || board[sq + 15] == BPAWN) return 1;
    }
    // Each list is walked with the cheap geometry test first, so line_open is asked only about
    // sliders already aligned with sq. A man standing on sq itself never counts, since difference
    // 0 has an empty mask; a king capture can therefore be tested while the victim is still on the
    // board.
    for (const PieceNode* n = b.plist[base + KNIGHT]; n; n = n->next)
        if (vector_table[sq - n->sq].attack_mask & 16) return 1;
    for (const PieceNode* n = b.plist[base + BISHOP]; n; n = n->next)
        if ((vector_table[sq - n->sq].attack_mask & 8) && line_open(b, sq, n->sq)) return 1;
    for (const PieceNode* n = b.plist[base + ROOK]; n; n = n->next)
        if ((vector_table[sq - n->sq].attack_mask & 4) && line_open(b, sq, n->sq)) return 1;
    for (const PieceNode* n = b.plist[base + QUEEN]; n; n = n->next)
        if ((vector_table[sq - n->sq].attack_mask & 2) && line_open(b, sq, n->sq)) return 1;
    // Reads the king's node without a null test, so colour C must have a king on the board.
    return (vector_table[sq - b.plist[base + KING]->sq].attack_mask & 1) ? 1 : 0;
}

// Whether a pseudo-legal move of side C, not in check, leaves its king attacked.
template <int C>
inline int illegal_for(const Board& b, Move m) {
    const int from = move_from(m), to = move_to(m);
    // The king is still on its old square during this test and could shield squares behind it from
    // a slider. That cannot matter when the side is not in check, which is why the precondition is
    // needed. Castling returns 0 because is_pseudo_legal has already tested the squares the king
    // crosses.
    if (move_piece(m) == 6 * C + KING) return (m & FLAG_CASTLE) ? 0 : attacked_by<C ^ 1>(b, to);
    const int k = b.plist[6 * C + KING]->sq;
    const int d = vector_table[from - k].step;
    int s;
    // A man can expose its king only by leaving the line it shares with it. With the king on e1
    // and a rook on e2, d is 16: e2-e5 also has step 16 and is skipped, while e2-a2 has step -1
    // and needs the slider test. Absolute values let moves towards and away from the king both
    // pass; a knight move has step 0 and never matches.
    if (d != 0 && std::abs(d) != std::abs(vector_table[to - from].step) && uncovered_slider(b, from, k, C ^ 1, s))
        return 1;
    // En passant also empties a square that is neither from nor to, so lines through the captured
    // pawn need their own test. For e5xd6, to is 83 and the pawn stands on 83 - 16 = 67, d5.
    if (m & FLAG_EP) {
        const int captured_sq = C == WHITE ? to - 16 : to + 16;
        if (ep_uncovered_slider(b, from, captured_sq, k, C ^ 1, s)) return 1;
    }
    return 0;
}

}  // namespace

int Position::attacked(int color, int sq) const {
    if (color == WHITE) return attacked_by<WHITE>(*this, sq);
    if (color == BLACK) return attacked_by<BLACK>(*this, sq);
    return 0;
}

int Position::pin_direction(int sq, int color) const {
    const int k = king_square(color);
    // The step points from the king to sq, so adding it to sq continues away from the king.
    const int d = vector_table[sq - k].step;
    if (d == 0 || !line_open(*this, sq, k)) return 0;
    // The loop needs no bounds check because the border cells are not EMPTY and stop it.
    int s = sq + d;
    while (board[s] == EMPTY) s += d;
    const int c = board[s];
    // The man found is at least two steps from the king, so only a slider's bits can match here.
    // With the king on e1, sq e3 and an enemy rook on e8, the difference is 112, whose mask 6
    // contains the rook's 4, and 16 is returned.
    if (c != OFF_BOARD && piece_color[c] != color && (piece_mask[c] & vector_table[s - k].attack_mask)) return d;
    return 0;
}

int Position::gives_check(Move m, int& checker) const { return check_status(*this, m, checker); }

int Position::is_illegal(Move m) const {
    return player == WHITE ? illegal_for<WHITE>(*this, m) : illegal_for<BLACK>(*this, m);
}

namespace {

// Indexed by player and side, king side first. The words hold from, to and the king's code under
// FLAG_CASTLE: 0x20010604 is from 0x04 (e1) to 0x06 (g1) with piece 1.
constexpr Move castle_words[2][2] = {{0x20010604u, 0x20010204u}, {0x20077674u, 0x20077274u}};

}  // namespace

int Position::is_pseudo_legal(Move m) const {
    // No field or flag lies above bit 29, so a word with higher bits set is refused before it is
    // decoded.
    if (m >> 30) return 0;
    if ((m & FLAG_EP) && (m & FLAG_CASTLE)) return 0;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);
    if (!on_board(from) || !on_board(to) || from == to) return 0;
    if (piece > 12 || captured > 12 || promotion > 12) return 0;
    // Code 0 has colour 2 and so fails for either player. The square must hold exactly the man the
    // word names, which rejects a word kept from another position.
    if (piece_color[piece] != player || board[from] != piece) return 0;

    const int type = piece_type[piece];
    const int dir = pawn_dir[player];

    if (m & FLAG_CASTLE) {
        // Comparing the whole word also refuses castling words with stray capture or promotion
        // bits.
        const int side = m == castle_words[player][0] ? 0 : m == castle_words[player][1] ? 1 : -1;
        if (side < 0) return 0;
        const int e = player == WHITE ? 4 : 116;
        // White's rights are bits 1 and 2, Black's 4 and 8, hence the shift by two bits per
        // colour.
        const int right = side == 0 ? 1 << (2 * player) : 2 << (2 * player);
        if (!(castle & right) || attacked(opponent, e)) return 0;
        if (side == 0)
            return board[e + 1] == EMPTY && board[e + 2] == EMPTY && !attacked(opponent, e + 1) &&
                   !attacked(opponent, e + 2);
        // The b-file square must be empty for the rook to pass, but it may be attacked, since the
        // king goes no further than the c-file.
        return board[e - 1] == EMPTY && board[e - 2] == EMPTY && board[e - 3] == EMPTY && !attacked(opponent, e - 1) &&
               !attacked(opponent, e - 2);
    }

    // An epsquare of 0 means none. The captured pawn stands one rank behind the target, at to -
    // dir, while the target itself is empty. The earlier on_board test rules out captures that
    // wrap round a side edge.
    if (m & FLAG_EP) {
        return type == PAWN && promotion == 0 && captured == 6 * opponent + PAWN && epsquare != 0 && to == epsquare &&
               (to == from + dir + 1 || to == from + dir - 1) && board[to] == EMPTY && board[to - dir] == captured;
    }

    if (type == PAWN) {
        // Promotion exactly when the pawn reaches the last rank.
        const bool last = rank_of(to) == (player == WHITE ? 7 : 0);
        if (last) {
            // The type must lie from QUEEN (2) to KNIGHT (5), which excludes king and pawn.
            const int pt = piece_type[promotion];
            if (promotion == 0 || piece_color[promotion] != player || pt < QUEEN || pt > KNIGHT) return 0;
        } else if (promotion != 0) {
            return 0;
        }
        if (captured) {
            return (to == from + dir + 1 || to == from + dir - 1) && board[to] == captured &&
                   piece_color[captured] == opponent;
        }
        if (board[to] != EMPTY) return 0;
        if (to == from + dir) return 1;
        const int start_rank = player == WHITE ? 1 : 6;
        // The double step needs both the target, tested above, and the square passed over to be
        // empty.
        return to == from + 2 * dir && rank_of(from) == start_rank && board[from + dir] == EMPTY;
    }

    if (promotion) return 0;
    if (captured) {
        if (board[to] != captured || piece_color[captured] != opponent) return 0;
    } else if (board[to] != EMPTY) {
        return 0;
    }
    // to - from keeps the direction the table expects. Kings and knights are settled by this test
    // alone; sliders still need the squares between to be free.
    if (!(piece_mask[piece] & vector_table[to - from].attack_mask)) return 0;
    if (type == KING || type == KNIGHT) return 1;
    return line_open(*this, from, to) ? 1 : 0;
}
