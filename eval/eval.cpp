// The evaluation driver: piece-square tables, material balance and draw
// scales, trapped pieces, the two lazy checks, the evaluation hash and the
// final blend of middlegame and endgame values.
#include <cstdlib>
#include <cstring>

#include "eval/eval.h"
#include "eval/eval_internal.h"

using namespace eval_detail;

// ---------------------------------------------------------------- piece-square tables


namespace {

// Indexed by piece type in the same order as square_bonus, one place later: 1 is the king, 6 the
// pawn. The king counts 0 because both sides have one, so it cancels out.
constexpr int material_value[7] = {0, 0, 1000, 500, 325, 325, 100};

// Square bonuses from White's side, by piece type (king .. pawn). Each row
// is one rank in 0x88 layout: eight middlegame values, then the eight
// endgame values in the off-board half of the rank.
constexpr int8_t square_bonus[6][128] = {
    {// king
      -7,   0, -15, -20, -20, -15,   0,  -7,  -30, -20, -10,   0,   0, -10, -20, -30,  // 1
     -17, -17, -25, -30, -30, -25, -17, -17,  -20, -10,   0,  10,  10,   0, -10, -20,  // 2
     -40, -40, -40, -40, -40, -40, -40, -40,  -10,   0,  10,  20,  20,  10,   0, -10,  // 3
     -60, -60, -60, -60, -60, -60, -60, -60,    0,  10,  20,  30,  30,  20,  10,   0,  // 4
     -70, -80, -80, -80, -80, -80, -80, -70,    0,  10,  20,  30,  30,  20,  10,   0,  // 5
     -80, -80, -80, -80, -80, -80, -80, -80,  -10,   0,  10,  20,  20,  10,   0, -10,  // 6
     -80, -80, -80, -80, -80, -80, -80, -80,  -20, -10,   0,  10,  10,   0, -10, -20,  // 7
     -80, -80, -80, -80, -80, -80, -80, -80,  -30, -20, -10,   0,   0, -10, -20, -30,  // 8
    },
    {// queen
      -5,  -5,  -5,  -5,  -5,  -5,  -5,  -5,   -5,  -5,  -5,  -5,  -5,  -5,  -5,  -5,  // 1
      -5,   0,   0,   0,   0,   0,   0,  -5,   -5,   0,   0,   0,   0,   0,   0,  -5,  // 2
      -5,   0,   0,   0,   0,   0,   0,  -5,   -5,   0,   4,   4,   4,   4,   0,  -5,  // 3
      -5,   0,   0,   0,   0,   0,   0,  -5,   -5,   0,   4,   8,   8,   4,   0,  -5,  // 4
      -5,   0,   0,   0,   0,   0,   0,  -5,  -10,   0,   4,   8,   8,   4,   0, -10,  // 5
      -5,   0,   0,   0,   0,   0,   0,  -5,  -20,   0,   4,   4,   4,   4,   0, -20,  // 6
      -5,   0,   0,   0,   0,   0,   0,  -5,  -20,  -5,  -5,  -5,  -5,  -5,  -5, -20,  // 7
      -5,  -5,  -5,  -5,  -5,  -5,  -5,  -5,  -20, -20, -10, -10, -10, -10, -20, -20,  // 8
    },
    {// rook
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 1
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 2
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 3
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 4
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 5
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 6
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 7
      -5,   0,   2,   5,   5,   2,   0,  -5,    0,   0,   0,   0,   0,   0,   0,   0,  // 8
    },
    {// bishop
     -15, -20, -20, -20, -20, -20, -20, -15,  -15, -20, -20, -20, -20, -20, -20, -15,  // 1
     -10,   0,  -5,  -5,  -5,  -5,   0, -10,  -10,   0,  -5,  -5,  -5,  -5,   0, -10,  // 2
     -10,  -5,   5,   0,   0,   5,  -5, -10,  -10,  -5,   5,   0,   0,   5,  -5, -10,  // 3
     -10,  -5,   0,  10,  10,   0,  -5, -10,  -10,  -5,   0,  10,  10,   0,  -5, -10,  // 4
     -15,  -5,   0,  10,  10,   0,  -5, -15,  -15,  -5,   0,  10,  10,   0,  -5, -15,  // 5
     -10,  -5,   5,   0,   0,   5,  -5, -10,  -10,  -5,   5,   0,   0,   5,  -5, -10,  // 6
     -10, -10,  -5,  -5,  -5,  -5, -10, -10,  -10, -10,  -5,  -5,  -5,  -5, -10, -10,  // 7
     -10, -10, -10, -10, -10, -10, -10, -10,  -10, -10, -10, -10, -10, -10, -10, -10,  // 8
    },
    {// knight
     -40, -30, -20, -20, -20, -20, -30, -40,  -40, -30, -20, -20, -20, -20, -30, -40,  // 1
     -30,  -5,  -5,  -5,  -5,  -5,  -5, -30,  -30,  -5,  -5,  -5,  -5,  -5,  -5, -30,  // 2
     -10,  -5,   5,  10,  10,   5,  -5, -10,  -10,  -5,   5,  10,  10,   5,  -5, -10,  // 3
     -10,  -5,  10,  15,  15,  10,  -5, -10,  -10,  -5,  10,  15,  15,  10,  -5, -10,  // 4
     -15,  -5,  10,  15,  15,  10,  -5, -15,  -15,  -5,  10,  15,  15,  10,  -5, -15,  // 5
     -15,  -5,   5,  10,  10,   5,  -5, -15,  -15,  -5,   5,  10,  10,   5,  -5, -15,  // 6
     -30, -10, -10, -10, -10, -10, -10, -30,  -30, -10, -10, -10, -10, -10, -10, -30,  // 7
     -40, -30, -20, -20, -20, -20, -30, -40,  -40, -30, -20, -20, -20, -20, -30, -40,  // 8
    },
    {// pawn
       0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,   0,   0,   0,   0,   0,  // 1
      -8,   0,   7,  14,  14,   7,   0,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 2
      -8,   7,  14,  24,  24,   7,   7,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 3
      -8,  11,  15,  35,  35,  15,  11,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 4
      -8,  11,  15,  20,  20,  15,  11,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 5
      -8,  11,  15,  20,  20,  15,  11,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 6
      -8,  11,  15,  20,  20,  15,  11,  -8,    0,   0,   0,   0,   0,   0,   0,   0,  // 7
       0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,   0,   0,   0,   0,   0,  // 8
    },
};

}  // namespace

// Material is folded into both halves of the table, so a running sum of entries already holds
// material plus placement. The on-board half gives the middlegame value, and the same square plus
// 8 the endgame value.
void init_piece_square_tables() {
    for (int code = 0; code < 14; code++) {
        for (int i = 0; i < 128; i++) {
            int t = piece_type[code];
            // These two codes have no row in square_bonus, so they must be skipped before t - 1 is
            // used as an index.
            if (code == EMPTY || code == OFF_BOARD) {
                PieceSquareTable[code][i] = 0;
                continue;
            }
            // The XOR mirrors the rank for Black and leaves bit 3 alone, so an endgame index stays
            // in the endgame half. A black pawn on e7 (0x64) reads e2 (0x14): 100 + 14 = 114.
            int from_white = piece_color[code] == WHITE ? i : i ^ 0x70;
            PieceSquareTable[code][i] = material_value[t] + square_bonus[t - 1][from_white];
        }
    }
}

// ---------------------------------------------------------------- hash tables

namespace {

// Counts in force (what a resize with 0 and a processor started later get),
// and each processor's own count, which differs only after a failed resize.
uint32_t eval_count_in_force = EVAL_HASH_PRESET;
uint32_t pawn_count_in_force = PAWN_HASH_PRESET;
// Zero until the processor's first successful resize and again after free_eval_tables. Slot
// lookups and clearing must use these counts, since they match the memory really allocated.
uint32_t eval_counts[MAX_PROCESSORS];
uint32_t pawn_counts[MAX_PROCESSORS];

// The index comes from the address of p, so callers must pass the element of processors itself,
// not a copy. The result is -1 for anything outside the array.
int processor_index(const Processor& p) {
    std::ptrdiff_t i = &p - processors;
    return i >= 0 && i < MAX_PROCESSORS ? int(i) : -1;
}

// Allocates before freeing, so a failure leaves the old table and its count usable. Both tables
// exist for a moment, which means the peak memory is old plus new. Old entries are not carried
// over; the new table starts zeroed.
template <typename Entry>
bool reallocate(Entry*& table, uint32_t& count, uint32_t new_count) {
    Entry* fresh = static_cast<Entry*>(std::calloc(new_count, sizeof(Entry)));
    if (!fresh) return false;
    std::free(table);
    table = fresh;
    count = new_count;
    return true;
}

}  // namespace

// A count of 0 asks for the count in force. Other counts are rounded down, so 100000 gives 65536
// entries. The count in force changes only after the allocation succeeds, so a failed resize is
// not handed on to processors started later.
bool resize_eval_hash(Processor& p, uint32_t count) {
    int i = processor_index(p);
    if (i < 0) return false;
    if (count == 0) count = eval_count_in_force;
    count = std::bit_floor(count);  // a power of two, so that key AND (count - 1) covers it
    if (!reallocate(p.eval_table, eval_counts[i], count)) return false;
    eval_count_in_force = count;
    return true;
}

// Works as resize_eval_hash does, except that the count is kept as given, with no rounding to a
// power of two.
bool resize_pawn_hash(Processor& p, uint32_t count) {
    int i = processor_index(p);
    if (i < 0) return false;
    if (count == 0) count = pawn_count_in_force;
    if (!reallocate(p.pawn_table, pawn_counts[i], count)) return false;
    pawn_count_in_force = count;
    return true;
}

// The pointers are nulled so that later probes miss and stores do nothing, and a second call is
// harmless. The counts in force stay, so a later resize with 0 brings back the last size.
void free_eval_tables(Processor& p) {
    int i = processor_index(p);
    std::free(p.eval_table);
    std::free(p.pawn_table);
    p.eval_table = nullptr;
    p.pawn_table = nullptr;
    if (i >= 0) eval_counts[i] = pawn_counts[i] = 0;
}

// Uses the processor's own counts, not those in force: after a failed resize the two can differ,
// and the larger one would write past the end of the table.
void clear_eval_tables(Processor& p) {
    int i = processor_index(p);
    if (i < 0) return;
    if (p.eval_table) std::memset(p.eval_table, 0, size_t(eval_counts[i]) * sizeof(EvalHashEntry));
    if (p.pawn_table) std::memset(p.pawn_table, 0, size_t(pawn_counts[i]) * sizeof(PawnHashEntry));
}

uint32_t eval_hash_count() { return eval_count_in_force; }
uint32_t pawn_hash_count() { return pawn_count_in_force; }

namespace {

EvalHashEntry* eval_entry(const Searcher& s, HashKey key) {
    // The unsigned comparison rejects negative ids as well as those too large. Callers take the
    // null result as a miss on probes and as nothing to do on stores.
    if (unsigned(s.processor_id) >= unsigned(MAX_PROCESSORS)) return nullptr;
    EvalHashEntry* table = processors[s.processor_id].eval_table;
    if (!table) return nullptr;
    return table + eval_hash_slot(key, eval_counts[s.processor_id]);
}

PawnHashEntry* pawn_entry(const Searcher& s, uint64_t key) {
    if (unsigned(s.processor_id) >= unsigned(MAX_PROCESSORS)) return nullptr;
    PawnHashEntry* table = processors[s.processor_id].pawn_table;
    if (!table) return nullptr;
    return table + pawn_hash_slot(key, pawn_counts[s.processor_id]);
}

}  // namespace

// The whole key is compared, because different positions share a slot. On a miss the output
// arguments are left untouched. Scores come back exactly as stored, which evaluate keeps from
// White's side.
bool probe_eval_hash(const Searcher& s, HashKey key, int& eval, int& lazy, int& flags) {
    const EvalHashEntry* h = eval_entry(s, key);
    if (!h || h->key != key) return false;
    eval = h->eval;
    lazy = h->lazy;
    flags = h->flags;
    return true;
}

// Overwrites whatever the slot held, with no regard to age or depth. The score and the lazy score
// are cut to 16 bits, so they must stay within -32768 to 32767.
void store_eval_hash(const Searcher& s, HashKey key, int eval, int lazy, int flags) {
    EvalHashEntry* h = eval_entry(s, key);
    if (!h) return;
    h->key = key;
    h->eval = int16_t(eval);
    h->lazy = int16_t(lazy);
    h->flags = uint16_t(flags);
}

bool probe_pawn_hash(const Searcher& s, uint64_t key, uint32_t& score, PawnInfo& info) {
    const PawnHashEntry* h = pawn_entry(s, key);
    if (!h || h->key != key) return false;
    score = h->score;
    info = h->info;
    return true;
}

void store_pawn_hash(const Searcher& s, uint64_t key, uint32_t score, const PawnInfo& info) {
    PawnHashEntry* h = pawn_entry(s, key);
    if (!h) return;
    h->key = key;
    h->info = info;
    h->score = score;
}

// Empties the two slots the current position maps to without comparing keys, so an entry of
// another position that shares a slot goes too. The next probe for this position then has to miss
// and its terms are worked out afresh.
void clear_eval_slots(const Searcher& s) {
    if (EvalHashEntry* h = eval_entry(s, eval_hash_key(s))) *h = EvalHashEntry{};
    if (PawnHashEntry* h = pawn_entry(s, s.pawn_hash_key)) *h = PawnHashEntry{};
}

// ---------------------------------------------------------------- material and draw scales

namespace {

int square_color(int sq) { return (rank_of(sq) + file_of(sq)) & 1; }  // 0 dark, 1 light

// A side whose pawns all stand on one rook file, with no piece or only a
// bishop that does not control the promotion square, cannot win when the
// defending king holds the corner.
void wrong_rook_pawn(const Searcher& s, EvalState& e, int c) {
    const int o = 1 - c;
    const Bitboard pawns = s.pawns_bb[c];
    if (!pawns) return;
    int file;
    if ((pawns & ~FILE_A_BB) == 0)
        file = 0;
    else if ((pawns & ~FILE_H_BB) == 0)
        file = 7;
    else
        return;
    // Corner squares in 0x88 numbering: a8 is 0x70 and h8 0x77 for White, a1 is 0 and h1 is 7 for
    // Black.
    const int promotion = c == WHITE ? 0x70 + file : file;
    // Three units with exactly one bishop means a lone bishop. If it stands on the colour of the
    // promotion square it can drive the king from the corner, so the rule does not apply.
    if (s.material[c] != 0) {
        if (s.material[c] != 3 || s.man_count[6 * c + BISHOP] != 1) return;
        if (square_color(s.plist[6 * c + BISHOP]->sq) == square_color(promotion)) return;
    }
    // All the pawns share one file: the front one is the highest (lowest) bit.
    const int front = c == WHITE ? (63 - std::countl_zero(pawns)) >> 3 : std::countr_zero(pawns) >> 3;
    const int next_file = file == 0 ? 1 : 6;
    const int dk = e.king[o];
    const bool in_corner = distance(dk, promotion) <= 1;
    // The defending king may also stand on the neighbouring file ahead of the front pawn. With
    // White's front pawn on a5 (front = 4), a black king on b7 (rank 6) qualifies, and one on b5
    // does not.
    const bool beside = file_of(dk) == next_file &&
                        (c == WHITE ? rank_of(dk) > front : rank_of(dk) < front);
    // A defending pawn beside the rook file, level with or beyond the front
    // pawn, can be forced to move and lose the fortress.
    const Bitboard from_front = c == WHITE ? ~0ull << (8 * front) : ~0ull >> (56 - 8 * front);
    // For White the mask keeps the front rank and those above it, for Black the front rank and
    // those below. With front = 3 for Black the shift is 32, which keeps ranks 1 to 4. The shift
    // never exceeds 56, so it is always defined.
    const Bitboard defender = s.pawns_bb[o] & (FILE_A_BB << next_file) & from_front;
    if ((in_corner || beside) && !defender) e.scale[c] = 0;
}

// Bonuses go into the middlegame and endgame sums, while draw rules shrink e.scale, where 8 is
// full value. The scale rules build on each other by integer division: once a scale is 0 it stays
// 0, and 8 cut to 4 by one rule becomes 3 after a later cut to three quarters.
void material_rules(const Searcher& s, EvalState& e) {
    const int units[2] = {s.material[WHITE], s.material[BLACK]};
    const int pawns[2] = {s.pawn_count[WHITE], s.pawn_count[BLACK]};
    const int knights[2] = {s.man_count[WKNIGHT], s.man_count[BKNIGHT]};
    const int bishops[2] = {s.man_count[WBISHOP], s.man_count[BBISHOP]};
    const int minors[2] = {knights[0] + bishops[0], knights[1] + bishops[1]};
    // Both differences are from White's side. The minor-piece rows come before the rows for
    // exactly 2 units, so d = 2 with dmin = -2 favours Black.
    const int d = units[WHITE] - units[BLACK];
    const int dmin = minors[WHITE] - minors[BLACK];

    // Imbalance: the first row that applies.
    if (d >= 5)
        e.add(WHITE, 200, 200);
    else if (d <= -5)
        e.add(BLACK, 200, 200);
    else if (d >= 3)
        e.add(WHITE, 100, 75);
    else if (d <= -3)
        e.add(BLACK, 100, 75);
    else if (dmin >= 2)
        e.add(WHITE, 50, 50);
    else if (dmin <= -2)
        e.add(BLACK, 50, 50);
    else if (d == 2)
        e.add(WHITE, 50, 50);
    else if (d == -2)
        e.add(BLACK, 50, 50);

    // The pair is worth less the better the opponent can oppose it: 80 in the endgame against no
    // minor pieces, 70 against knights only and 50 once the opponent has a bishop.
    for (int c = WHITE; c <= BLACK; c++) {
        const int o = 1 - c;
        if (bishops[c] >= 2) {
            if (minors[o] == 0)
                e.add(c, 53, 80);
            else if (bishops[o] == 0)
                e.add(c, 46, 70);
            else
                e.add(c, 33, 50);
        }
    }

    // With no pieces the phase is 0 and blend ignores the middlegame sums, so only the endgame
    // value is set.
    if (units[WHITE] + units[BLACK] == 0) {
        if (pawns[WHITE] > pawns[BLACK])
            e.add(WHITE, 0, 100);
        else if (pawns[BLACK] > pawns[WHITE])
            e.add(BLACK, 0, 100);
    }

    // Needs 5 units or more against a lone king, so a single minor piece does not count. Kings at
    // distance 2 give 480, at distance 7 only 430. Two knights without pawns pass this test too,
    // but the next step sets their scale to 0.
    for (int c = WHITE; c <= BLACK; c++) {
        const int o = 1 - c;
        // Drive the bare king: the closer the kings, the better.
        if (units[o] == 0 && pawns[o] == 0 && units[c] >= 5)
            e.add(c, 0, 500 - 10 * distance(e.king[c], e.king[o]));
    }

    // Without pawns, a side with one minor piece or less, or with just two knights, cannot force
    // mate. Its scale of 0 wipes out only scores in its own favour; the opponent's scale is
    // separate.
    for (int c = WHITE; c <= BLACK; c++)
        if (pawns[c] == 0 && (units[c] <= 3 || (units[c] == 6 && knights[c] == 2))) e.scale[c] = 0;

    for (int c = WHITE; c <= BLACK; c++) wrong_rook_pawn(s, e, c);

    // A side without pawns that is level or at most 3 units ahead keeps an eighth of its score,
    // since 8 becomes 1. Two bishops against exactly one knight keep half. When both sides are
    // level and pawnless, both scales are cut.
    for (int c = WHITE; c <= BLACK; c++) {
        const int o = 1 - c;
        if (pawns[c] == 0 && units[c] >= units[o] && units[c] - units[o] <= 3) {
            if (bishops[c] == 2 && knights[o] == 1)
                e.scale[c] /= 2;
            else
                e.scale[c] /= 8;
        }
    }

    // A last pawn can be stopped by giving up a piece for it, so a side that is not ahead in units
    // keeps an eighth or a quarter. The eighth is for a lone minor piece, two knights, or a
    // deficit of more than 2 units.
    for (int c = WHITE; c <= BLACK; c++) {
        const int o = 1 - c;
        if (pawns[c] == 1 && units[c] <= units[o]) {
            if (units[c] == 3 || (units[c] == 6 && knights[c] == 2) || units[o] - units[c] > 2)
                e.scale[c] /= 8;
            else
                e.scale[c] /= 4;
        }
    }

    // Bishops on opposite colours. The counts are tested first, so both piece list heads exist
    // when their squares are read.
    if (units[WHITE] + units[BLACK] <= 16 && units[WHITE] == units[BLACK] && bishops[WHITE] == 1 &&
        bishops[BLACK] == 1 &&
        square_color(s.plist[WBISHOP]->sq) != square_color(s.plist[BBISHOP]->sq) &&
        std::abs(pawns[WHITE] - pawns[BLACK]) <= 2) {
        // Each side has a bishop worth 3 units, so a total of 6 leaves nothing but the bishops.
        // The full scale of 8 then drops to 4, otherwise to 6.
        const bool bishops_only = units[WHITE] + units[BLACK] == 6;
        for (int c = WHITE; c <= BLACK; c++) {
            // Only the side with at least as many pawns is scaled down; with equal pawns both are.
            if (pawns[c] < pawns[1 - c]) continue;
            e.scale[c] = bishops_only ? e.scale[c] / 2 : e.scale[c] * 3 / 4;
        }
    }
}

// ---------------------------------------------------------------- trapped pieces

enum : int {
    // The numbers are 16 times the rank plus the file, as in 0x88: E4 is 48 + 4 = 52. The unused 8
    // values between two rows are off the board.
    A1 = 0, B1, C1, D1, E1, F1, G1, H1,
    A2 = 16, B2, C2, D2, E2, F2, G2, H2,
    A3 = 32, B3, C3, D3, E3, F3, G3, H3,
    A4 = 48, B4, C4, D4, E4, F4, G4, H4,
    A5 = 64, B5, C5, D5, E5, F5, G5, H5,
    A6 = 80, B6, C6, D6, E6, F6, G6, H6,
    A7 = 96, B7, C7, D7, E7, F7, G7, H7,
    A8 = 112, B8, C8, D8, E8, F8, G8, H8,
};

// Compares a few fixed squares with piece codes, so it is cheap enough to run before the first
// lazy check. The patterns are tested independently and their penalties add up.
void trapped_pieces(const Searcher& s, EvalState& e) {
    const int* b = s.board;
    auto penalty = [&](int c, int v) { e.add(c, -v, -v); };

    // Bishops shut in behind enemy pawns on b6/g6 (b3/g3).
    if ((b[A7] == WBISHOP || (b[B8] == WBISHOP && b[C7] == BPAWN)) && b[B6] == BPAWN)
        penalty(WHITE, b[C7] == BPAWN ? 120 : 80);
    // A bishop on h7 behind g6 costs 80, or 120 once a pawn on f7 closes the way out through g8.
    // On g8 the f7 pawn is part of the condition, so that case costs 120.
    if ((b[H7] == WBISHOP || (b[G8] == WBISHOP && b[F7] == BPAWN)) && b[G6] == BPAWN)
        penalty(WHITE, b[F7] == BPAWN ? 120 : 80);
    if ((b[A2] == BBISHOP || (b[B1] == BBISHOP && b[C2] == WPAWN)) && b[B3] == WPAWN)
        penalty(BLACK, b[C2] == WPAWN ? 120 : 80);
    if ((b[H2] == BBISHOP || (b[G1] == BBISHOP && b[F2] == WPAWN)) && b[G3] == WPAWN)
        penalty(BLACK, b[F2] == WPAWN ? 120 : 80);
    if (b[A6] == WBISHOP && b[B5] == BPAWN) penalty(WHITE, 50);
    if (b[H6] == WBISHOP && b[G5] == BPAWN) penalty(WHITE, 50);
    if (b[A3] == BBISHOP && b[B4] == WPAWN) penalty(BLACK, 50);
    if (b[H3] == BBISHOP && b[G4] == WPAWN) penalty(BLACK, 50);

    // Knights caught on the edge.
    if (b[A7] == WKNIGHT && b[B7] == BPAWN && (b[C6] == BPAWN || b[A6] == BPAWN)) penalty(WHITE, 50);
    // From h7 the knight can reach f6, f8 and g5. The g7 pawn guards f6 and a pawn on f6 or h6
    // guards g5, which leaves only f8.
    if (b[H7] == WKNIGHT && b[G7] == BPAWN && (b[F6] == BPAWN || b[H6] == BPAWN)) penalty(WHITE, 50);
    if (b[A2] == BKNIGHT && b[B2] == WPAWN && (b[C3] == WPAWN || b[A3] == WPAWN)) penalty(BLACK, 50);
    if (b[H2] == BKNIGHT && b[G2] == WPAWN && (b[F3] == WPAWN || b[H3] == WPAWN)) penalty(BLACK, 50);
    if (b[A8] == WKNIGHT && (b[A7] == BPAWN || b[C7] == BPAWN)) penalty(WHITE, 50);
    if (b[H8] == WKNIGHT && (b[H7] == BPAWN || b[G7] == BPAWN)) penalty(WHITE, 50);
    if (b[A1] == BKNIGHT && (b[A2] == WPAWN || b[C2] == WPAWN)) penalty(BLACK, 50);
    if (b[H1] == BKNIGHT && (b[H2] == WPAWN || b[G2] == WPAWN)) penalty(BLACK, 50);

    // Rooks locked in by their own uncastled king.
    if ((b[F1] == WKING || b[G1] == WKING) && (b[H1] == WROOK || b[H2] == WROOK || b[G1] == WROOK))
        e.mg[WHITE] -= 90;
    // Castling long puts the king on c1 and the rook on d1, which does not match by itself. Only
    // the middlegame sum is lowered, so the penalty fades as pieces leave the board. The king fits
    // one wing at a time, so a side pays 90 at most once.
    if ((b[C1] == WKING || b[B1] == WKING) && (b[A1] == WROOK || b[A2] == WROOK || b[B1] == WROOK))
        e.mg[WHITE] -= 90;
    if ((b[F8] == BKING || b[G8] == BKING) && (b[H8] == BROOK || b[H7] == BROOK || b[G8] == BROOK))
        e.mg[BLACK] -= 90;
    if ((b[C8] == BKING || b[B8] == BKING) && (b[A8] == BROOK || b[A7] == BROOK || b[B8] == BROOK))
        e.mg[BLACK] -= 90;
}

}  // namespace

// ---------------------------------------------------------------- blend and lazy checks

namespace {

// Phase blend from the side to move's view, then the draw scale of the side
// the score favours, dividing toward zero.
int blend(const Searcher& s, const EvalState& e) {
    const int own = s.player, opp = s.opponent;
    // Phase 62 counts only the middlegame difference and phase 0 only the endgame one. At phase
    // 31, a middlegame lead of 40 and an endgame lead of 80 blend to 60.
    int score = ((62 - e.phase) * (e.eg[own] - e.eg[opp]) + e.phase * (e.mg[own] - e.mg[opp])) / 62;
    score *= score > 0 ? e.scale[own] : e.scale[opp];
    // A plain shift would round negative scores down, so 7 is added first. With scale 1, 60 gives
    // 7 and -60 gives -7 instead of -8. The result is thus the exact negative when the sides swap,
    // which fits the White-side scores in the hash.
    return (score + (score < 0 ? 7 : 0)) >> 3;
}

// The estimate adds the previous ply's remainder beyond its own blend. That
// needs two real moves behind the position (made since it was set up, not
// checks), and a previous PlyState evaluated exactly for the parent.
bool estimate_usable(const Searcher& s) {
    // These limits come first because they keep pstack[-1] and hstack[hply - 2] within their
    // arrays.
    if (s.ply < 1 || s.hply - 2 < s.first_record || s.hply < 2) return false;
    const HistoryRecord& last = s.hstack[s.hply - 1];
    if (last.checks != 0 || s.hstack[s.hply - 2].checks != 0) return false;
    const PlyState& prev = s.pstack[-1];
    if (prev.eval_flags & EVAL_INEXACT) return false;
    // The side that moved to reach this position was to move in the parent, so the parent's key is
    // rebuilt with s.opponent as the side to move. Comparing it with eval_key rejects a PlyState
    // left over from another position.
    const HashKey parent = last.hash_key ^ (s.opponent == BLACK ? EVAL_BLACK_TO_MOVE : 0);
    return prev.eval_key == parent;
}

// True when the evaluation ends here with pstack->eval set.
bool lazy_exit(Searcher& s, const EvalState& e, int mode, int margin) {
    PlyState& ps = *s.pstack;
    const int l = blend(s, e);
    // Set in every mode, EVAL_FULL included, because the next ply's estimate and the hash entry
    // both need it. The second call replaces the first value with one that includes the pawn
    // terms.
    ps.lazy_score = l;
    if (mode == EVAL_FULL) return false;
    const bool usable = estimate_usable(s);
    // The previous ply was scored from the other side, so its remainder changes sign. If it had a
    // lazy score of 40 and an evaluation of 65, the extra 25 counts against this side: l = 10
    // becomes -15.
    const int estimate = usable ? l + (s.pstack[-1].lazy_score - s.pstack[-1].eval) : l;
    bool exit = false;
    // A quick evaluation ends at the first call whatever the window, with the plain blend if no
    // estimate can be made.
    if (mode == EVAL_QUICK) {
        ps.eval = estimate;
        exit = true;
    } else {
        if (usable) {
            int m = margin;
            // The remainder belongs to a position that still had the queen, so it is less reliable
            // after her capture. This matters for the second check, whose margin is only 150.
            if (piece_type[move_captured(s.hstack[s.hply - 1].move)] == QUEEN) m = std::max(m, 300);
            ps.eval = estimate;
            exit = estimate - m > ps.beta || estimate + m < ps.alpha;
        }
        // Second chance with the plain blend, which knows nothing of the remaining terms and
        // therefore needs a margin of at least 300. With beta at 50, l = 360 ends the evaluation,
        // as 360 - 300 is still above it. Without an exit ps.eval is provisional and evaluate
        // overwrites it.
        if (!exit) {
            const int m = std::max(margin, 300);
            ps.eval = l;
            exit = l - m > ps.beta || l + m < ps.alpha;
        }
    }
    if (exit) {
        s.lazy_evals++;
        // The mark stops the next ply from deriving an estimate from this one, so guesses are not
        // stacked on guesses.
        ps.eval_flags |= EVAL_INEXACT;
    }
    return exit;
}

// Per-file rank masks: flip the pawn set about the a1-h8 diagonal, so that
// byte f holds the ranks of file f.
void build_file_masks(Bitboard x, uint8_t* out) {
    Bitboard t;
    t = (x ^ (x << 28)) & 0x0F0F0F0F00000000ull;
    x = x ^ t ^ (t >> 28);
    t = (x ^ (x << 14)) & 0x3333000033330000ull;
    x = x ^ t ^ (t >> 14);
    t = (x ^ (x << 7)) & 0x5500550055005500ull;
    x = x ^ t ^ (t >> 7);
    // The masks are stored one place up, with empty entries at 0 and 9, so the neighbours of files
    // a and h can be read without edge tests. out needs 10 bytes. A pawn on c2 sets bit 1 of
    // out[3].
    out[0] = 0;
    for (int f = 0; f < 8; f++) out[f + 1] = uint8_t(x >> (8 * f));
    out[9] = 0;
}

}  // namespace

// ---------------------------------------------------------------- the driver

int evaluate(Searcher& s, int mode) {
    // Terms are added from cheap to costly, with a way out after each stage. The result is from
    // the side to move's view and is also left in ps, where the next ply looks for it.
    PlyState& ps = *s.pstack;
    const HashKey key = eval_hash_key(s);
    // Must be cleared before lazy_exit, which only adds to the flags; a stale EVAL_INEXACT would
    // block the next ply's estimate.
    ps.eval_flags = 0;
    ps.eval_key = key;
    if (!s.plist[WKING] || !s.plist[BKING]) {  // not a position, nothing to score
        ps.eval = ps.lazy_score = 0;
        return 0;
    }
    // An unknown mode falls back to the full evaluation, the one that never stops early.
    if (mode != EVAL_LAZY && mode != EVAL_QUICK) mode = EVAL_FULL;

    EvalState e;
    e.king[WHITE] = s.plist[WKING]->sq;
    e.king[BLACK] = s.plist[BKING]->sq;
    // Eighths of the full score: blend multiplies by the scale and shifts right by 3.
    e.scale[WHITE] = e.scale[BLACK] = 8;
    e.phase = s.material[WHITE] + s.material[BLACK];
    e.mg[WHITE] = s.pcsq_sum[WHITE].mg;
    e.eg[WHITE] = s.pcsq_sum[WHITE].eg;
    e.mg[BLACK] = s.pcsq_sum[BLACK].mg;
    e.eg[BLACK] = s.pcsq_sum[BLACK].eg;

    material_rules(s, e);
    trapped_pieces(s, e);
    // Comes before the hash probe, so a position far outside the window ends here without touching
    // the table.
    if (lazy_exit(s, e, mode, 300)) return ps.eval;

    int stored_eval, stored_lazy, stored_flags;
    if (probe_eval_hash(s, key, stored_eval, stored_lazy, stored_flags)) {
        s.full_evals++;
        // Entries are kept from White's side and turned back for the side to move. The lazy score
        // and flags are restored with the evaluation, so the next ply can build on a hit as on a
        // fresh result.
        ps.eval = s.player == WHITE ? stored_eval : -stored_eval;
        ps.lazy_score = s.player == WHITE ? stored_lazy : -stored_lazy;
        ps.eval_flags = uint16_t(stored_flags);
        return ps.eval;
    }

    build_file_masks(s.pawns_bb[WHITE], e.files[WHITE]);
    build_file_masks(s.pawns_bb[BLACK], e.files[BLACK]);
    // A queen alone is not enough: the side must have more than 9 units in total.
    e.attacks[WHITE] = s.man_count[WQUEEN] > 0 && s.material[WHITE] > 9;
    e.attacks[BLACK] = s.man_count[BQUEEN] > 0 && s.material[BLACK] > 9;

    const uint32_t pawns = evaluate_pawns(s, e);
    e.add(WHITE, pair_mg(pawns), pair_eg(pawns));

    if (s.pawn_info.white_passed | s.pawn_info.black_passed) {
        // v is from White's side, so a negative value helps Black. It counts in full in the
        // endgame and at three quarters in the middlegame: v = 40 adds 30 and 40.
        const int v = evaluate_passed_pawns(s, e);
        e.add(WHITE, 3 * v / 4, v);
    }

    if (e.attacks[BLACK]) e.mg[BLACK] += s.pawn_info.black_shelter;
    if (e.attacks[WHITE]) e.mg[WHITE] += s.pawn_info.white_shelter;

    // The pawn terms are in the sums by now, so half the first margin is enough for the estimate.
    if (lazy_exit(s, e, mode, 150)) return ps.eval;

    evaluate_pieces(s, e);
    s.full_evals++;

    ps.eval = blend(s, e);
    const int sign = s.player == WHITE ? 1 : -1;
    // Reached only when both lazy checks declined, so estimates never enter the hash.
    // ps.lazy_score is the blend from the second check, before evaluate_pieces added its terms.
    store_eval_hash(s, key, sign * ps.eval, sign * ps.lazy_score, ps.eval_flags);
    return ps.eval;
}
