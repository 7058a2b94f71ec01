// Piece activity and king attack: mobility, knight outposts, rooks on open
// files, behind passed pawns and on the seventh rank, and the king attack
// summed from attacked zone squares and tropism.
#include "eval/eval_internal.h"

using namespace eval_detail;

namespace {

constexpr int minor_tropism[8] = {0, 5, 15, 10, 5, 0, 0, 0};  // knight, bishop, rook
constexpr int queen_tropism[8] = {0, 0, 20, 20, 15, 5, 0, 0};
constexpr int rook_file_tropism[8] = {25, 25, 10, 5, 0, 0, 0, 0};

constexpr int rook_file_table[16] = {0, 10, 20, 30, 50, 60, 70, 90, 100, 110, 130, 140, 150, 0, 0, 0};
constexpr int seventh_rank_table[24] = {0,   0,   30,  20,  80,  100, 200, 200, 200, 200, 200, 200,
                                        200, 200, 200, 200, 200, 200, 0,   0,   0,   0,   0,   0};

// Knight outposts from White's side, by 0x88 square; zero elsewhere.
constexpr auto knight_outpost = [] {
    struct Table {
        int8_t v[128] = {};
    } t;
    constexpr int rows[3][4] = {{8, 10, 10, 8}, {8, 16, 16, 8}, {8, 16, 16, 8}};
    for (int r = 0; r < 3; r++)
        for (int f = 0; f < 4; f++) t.v[(r + 3) * 16 + f + 2] = int8_t(rows[r][f]);
    return t;
}();

struct SideCounters {
    int units = 0;      // attack units on the enemy king zone
    int attackers = 0;  // pieces that reach the zone
    int tropism = 0;
    int rook_files = 0;
    int seventh = 0;
};

// The zone of king square k: its neighbours and the same set one rank
// further towards the attacker.
inline Bitboard king_zone(int king_color, int k) {
    const Bitboard near = king_attacks[sq64(k)];
    return near | (king_color == BLACK ? near >> 8 : near << 8);
}

template <int C>
void side_terms(const Searcher& s, EvalState& e, SideCounters& k) {
    constexpr int O = 1 - C;
    constexpr int own_pawn = 6 * C + 6;
    constexpr int back = C == WHITE ? -16 : 16;  // one rank towards the own side
    const int* b = s.board;
    const Bitboard free_squares = ~(s.pieces_bb[C] | s.pawns_bb[C]);
    const Bitboard occupancy = s.all_bb;
    const int enemy_king = e.king[O];
    const Bitboard zone = king_zone(O, enemy_king);
    const bool attacking = e.attacks[C];
    // Heavy pieces on the seventh count only when the enemy king is held
    // on its back rank or enemy pawns stand there.
    const int seventh = C == WHITE ? 6 : 1;
    const bool seventh_pays = rank_of(enemy_king) == (C == WHITE ? 7 : 0) ||
                              (s.pawns_bb[O] & (C == WHITE ? RANK_7_BB : RANK_2_BB)) != 0;
    const PawnInfo& info = s.pawn_info;
    int mg = 0, eg = 0;

    auto king_attack = [&](Bitboard attacks, int sq, const int* tropism, int weight) {
        if (!attacking) return;
        k.tropism += tropism[distance(sq, enemy_king)];
        if (const Bitboard hit = attacks & zone) {
            k.units += popcount(hit) * weight;
            k.attackers++;
        }
    };

    for (const PieceNode* n = s.plist[6 * C + KNIGHT]; n; n = n->next) {
        const int sq = n->sq;
        const Bitboard a = knight_attacks[sq64(sq)];
        const int mob = 4 * popcount(a & free_squares) - 16;
        mg += mob;
        eg += mob;
        king_attack(a, sq, minor_tropism, 1);

        const int value = knight_outpost.v[C == WHITE ? sq : sq ^ 0x70];
        if (value) {
            const int f = file_of(sq);
            const uint8_t ahead = ranks_ahead(C, rank_of(sq));
            if (((e.file_mask(O, f - 1) | e.file_mask(O, f + 1)) & ahead) == 0) {
                const int guards = (b[sq + back - 1] == own_pawn) + (b[sq + back + 1] == own_pawn);
                int bonus;
                if (e.file_mask(O, f) & ahead)
                    bonus = guards ? 2 * value : value;
                else
                    bonus = value * (1 + guards);
                mg += bonus;
                eg += bonus / 2;
            }
        }
    }

    for (const PieceNode* n = s.plist[6 * C + BISHOP]; n; n = n->next) {
        const int sq = n->sq;
        const Bitboard a = bishop_attacks(sq64(sq), occupancy);
        const int mob = 5 * popcount(a & free_squares) - 30;
        mg += mob;
        eg += mob;
        king_attack(a, sq, minor_tropism, 1);
    }

    for (const PieceNode* n = s.plist[6 * C + ROOK]; n; n = n->next) {
        const int sq = n->sq;
        const Bitboard a = rook_attacks(sq64(sq), occupancy);
        const int mob = 3 * popcount(a & free_squares) - 21;
        mg += mob;
        eg += mob;
        king_attack(a, sq, minor_tropism, 2);

        const int f = file_of(sq);
        const uint8_t own_file = e.file_mask(C, f), enemy_file = e.file_mask(O, f);
        const int d = std::abs(f - file_of(enemy_king));
        if (!own_file) {
            k.rook_files += enemy_file ? 1 : 2;
            k.tropism += rook_file_tropism[d];
        } else if (!enemy_file) {
            k.tropism += rook_file_tropism[d] / 2;
        }

        // Behind a passed pawn of either colour, seen from the pawn's side.
        const int rank = rank_of(sq);
        if ((info.white_passed >> f & 1) && rank < highest_rank(e.file_mask(WHITE, f))) {
            mg += 10;
            eg += 20;
        }
        if ((info.black_passed >> f & 1) && rank > lowest_rank(e.file_mask(BLACK, f))) {
            mg += 10;
            eg += 20;
        }

        if (rank == seventh && seventh_pays) k.seventh += 2;
    }

    for (const PieceNode* n = s.plist[6 * C + QUEEN]; n; n = n->next) {
        const int sq = n->sq;
        const Bitboard a = bishop_attacks(sq64(sq), occupancy) | rook_attacks(sq64(sq), occupancy);
        const int mob = popcount(a & free_squares) - 13;
        mg += mob;
        eg += mob;
        king_attack(a, sq, queen_tropism, 4);
        if (rank_of(sq) == seventh && seventh_pays) k.seventh += 3;
    }

    // Counts beyond the tables (more rooks or heavy pieces than a game
    // normally holds) read the last entry.
    const int bonus = seventh_rank_table[std::min(k.seventh, 23)] +
                      rook_file_table[std::min(k.rook_files, 15)];
    mg += bonus;
    eg += bonus;

    if (attacking && k.attackers > 0) {
        const int units = k.units + (C == WHITE ? info.white_attack_units : info.black_attack_units);
        const int weight = 9 * units + k.tropism;
        if (k.attackers == 1) {
            mg += weight / 4;
        } else {
            // Capped shift: more attackers than any position holds changes nothing.
            const int d = 1 << std::min(k.attackers - 1, 20);
            mg += int((int64_t(d - 1) * weight) / d);
        }
    }

    e.add(C, mg, eg);
}

}  // namespace

namespace eval_detail {

void evaluate_pieces(Searcher& s, EvalState& e) {
    SideCounters white, black;
    side_terms<WHITE>(s, e, white);
    side_terms<BLACK>(s, e, black);
}

}  // namespace eval_detail
