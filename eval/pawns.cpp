// Pawn structure with its pawn hash, and the pawn shelter and pawn storm
// around each king that are kept in the same hash entry.
#include "eval/eval_internal.h"

using namespace eval_detail;

namespace {

struct Weight {
    int mg, eg;
};
constexpr Weight duo_bonus = {2, 4};
constexpr Weight doubled_penalty = {8, 10};
constexpr Weight isolated_open = {15, 20}, isolated_closed = {10, 10};
constexpr Weight backward_open = {12, 8}, backward_closed = {6, 6};
constexpr int candidate_base[8] = {0, 8, 14, 23, 45, 83, 113, 0};

inline bool is_pawn(int code) { return code == WPAWN || code == BPAWN; }

// A pawn that cannot be guarded by its neighbours and cannot advance
// safely. Offsets are written for White (forward = +16) and mirrored by fwd.
template <int C>
bool is_backward(const int* b, int sq, int r) {
    constexpr int fwd = C == WHITE ? 16 : -16;
    constexpr int own = 6 * C + 6, enemy = 6 * (1 - C) + 6;
    const int support = (b[sq - fwd - 1] == own) + (b[sq - fwd + 1] == own);
    const int attack = (b[sq + fwd - 1] == enemy) + (b[sq + fwd + 1] == enemy);
    if (support > attack) return false;
    if (r >= 3) {
        // A neighbour two ranks behind that can step up beside-behind it.
        if (b[sq - 2 * fwd - 1] == own && !is_pawn(b[sq - fwd - 1]) &&
            (b[sq - 2 * fwd] == own) + (b[sq - 2 * fwd - 2] == own) >=
                (b[sq - 2] == enemy) + (b[sq] == enemy))
            return false;
        if (b[sq - 2 * fwd + 1] == own && !is_pawn(b[sq - fwd + 1]) &&
            (b[sq - 2 * fwd + 2] == own) + (b[sq - 2 * fwd] == own) >=
                (b[sq + 2] == enemy) + (b[sq] == enemy))
            return false;
    }
    if (is_pawn(b[sq + fwd]) || b[sq + 2 * fwd - 1] == enemy || b[sq + 2 * fwd + 1] == enemy)
        return true;
    return support == attack;
}

// An open pawn is a candidate when no square of its path up to the seventh
// rank is attacked by more enemy pawns than it is guarded by own pawns.
template <int C>
bool is_candidate(const int* b, int sq, int r) {
    constexpr int fwd = C == WHITE ? 16 : -16;
    constexpr int own = 6 * C + 6, enemy = 6 * (1 - C) + 6;
    for (int t = sq + fwd, rt = r + 1; rt <= 6; t += fwd, rt++) {
        const int guards = (b[t - fwd - 1] == own) + (b[t - fwd + 1] == own);
        const int attackers = (b[t + fwd - 1] == enemy) + (b[t + fwd + 1] == enemy);
        if (guards < attackers) return false;
    }
    return true;
}

// Terms of colour C's pawns, added to (mg, eg) from C's own point of view.
template <int C>
void pawn_terms(const Searcher& s, const EvalState& e, PawnInfo& info, int& mg, int& eg) {
    constexpr int O = 1 - C;
    const int* b = s.board;
    uint8_t files = 0, passed = 0;
    for (const PieceNode* n = s.plist[6 * C + 6]; n; n = n->next) {
        const int sq = n->sq, f = file_of(sq), rank = rank_of(sq);
        const int r = C == WHITE ? rank : 7 - rank;
        const uint8_t ahead = ranks_ahead(C, rank);
        const uint8_t own_file = e.file_mask(C, f);
        const bool open = ((own_file | e.file_mask(O, f)) & ahead) == 0;

        files |= uint8_t(1 << f);
        if (own_file & ~(1 << rank)) {
            mg -= doubled_penalty.mg;
            eg -= doubled_penalty.eg;
        }
        if (b[sq - 1] == 6 * C + 6 || b[sq + 1] == 6 * C + 6) {
            mg += duo_bonus.mg;
            eg += duo_bonus.eg;
        } else if ((e.file_mask(C, f - 1) | e.file_mask(C, f + 1)) == 0) {
            const Weight& w = open ? isolated_open : isolated_closed;
            mg -= w.mg;
            eg -= w.eg;
        } else if (is_backward<C>(b, sq, r)) {
            const Weight& w = open ? backward_open : backward_closed;
            mg -= w.mg;
            eg -= w.eg;
        }

        const uint8_t enemies = e.file_mask(O, f - 1) | e.file_mask(O, f) | e.file_mask(O, f + 1);
        if ((enemies & ahead) == 0) {
            passed |= uint8_t(1 << f);
        } else if (open && is_candidate<C>(b, sq, r)) {
            mg += candidate_base[r] / 3;
            eg += candidate_base[r] / 2;
        }
    }
    if (C == WHITE) {
        info.white_files = files;
        info.white_passed = passed;
    } else {
        info.black_files = files;
        info.black_passed = passed;
    }
}

constexpr int king_file_units[8] = {2, 1, 3, 4, 4, 2, 0, 1};
constexpr int king_rank_units[8] = {0, 1, 2, 3, 3, 3, 3, 3};
constexpr int shelter_hole_units[8] = {0, 1, 4, 6, 4, 6, 7, 7};

inline int8_t saturate8(int v) { return int8_t(std::clamp(v, -128, 127)); }

// Shelter of the king of colour K against the attacks of the other colour:
// writes the attacker's shelter value and attack units. The sums are kept
// in int and saturated into the 8-bit fields, so a storm against a bare
// king cannot wrap into a negative value.
template <int K>
void shelter_against(const Searcher& s, const EvalState& e, PawnInfo& info) {
    constexpr int A = 1 - K;  // the attacker
    const int ksq = e.king[K];
    const int kf = file_of(ksq);
    const int kr = K == WHITE ? rank_of(ksq) : 7 - rank_of(ksq);  // from the king's side

    // Squares next to the king attacked by the attacker's pawns.
    const Bitboard ap = s.pawns_bb[A];
    const Bitboard pawn_attacks = A == BLACK
                                      ? ((ap & ~FILE_H_BB) >> 7) | ((ap & ~FILE_A_BB) >> 9)
                                      : ((ap & ~FILE_A_BB) << 7) | ((ap & ~FILE_H_BB) << 9);
    int units = popcount(king_attacks[sq64(ksq)] & pawn_attacks);

    // Shelter pawns on the king's wing, ranks 2 to 4 from the king's side.
    int shelter = 0, pattern = 0;
    if (kf != 3 && kf != 4) {
        const int ff = kf >= 5 ? 5 : 2, gf = kf >= 5 ? 6 : 1, hf = kf >= 5 ? 7 : 0;
        // Bits 1, 2, 4: a pawn on the second, third, fourth rank from the king's side.
        auto near = [&](int f) {
            const uint8_t m = e.file_mask(K, f);
            return K == WHITE ? (m >> 1) & 7 : ((m >> 6) & 1) | ((m >> 4) & 2) | ((m >> 2) & 4);
        };
        const int fp = near(ff), gp = near(gf), hp = near(hf);
        const int a = (fp & 1 ? 2 : fp ? 1 : 0) + (gp & 1 ? 4 : gp & 2 ? 2 : gp & 4 ? 1 : 0) +
                      (hp & 1 ? 3 : hp & 2 ? 2 : hp & 4 ? 1 : 0);
        pattern = (fp ? 0 : 1) + (gp ? 0 : 2) + (hp ? 0 : 4);
        const int k = gp & 1 ? 0 : fp & 1 ? 1 : fp & 2 ? 3 : 4;
        shelter = 10 * (k - a);
    }

    // Storm by the attacker's pawns when the kings stand on different wings.
    if (std::abs(kf - file_of(e.king[A])) > 2) {
        int storm = 0;
        for (int f = std::max(kf - 1, 0); f <= std::min(kf + 1, 7); f++) {
            const uint8_t m = e.file_mask(A, f);
            if (!m) continue;
            // The attacker's most advanced pawn, its rank from the king's side.
            const int r = K == WHITE ? lowest_rank(m) : 7 - highest_rank(m);
            if (r > kr + 1) storm += 7 - r;
        }
        shelter += 8 * storm;
    }

    // Open files at and beside the king.
    auto empty_file = [&](int f) { return (e.file_mask(WHITE, f) | e.file_mask(BLACK, f)) == 0; };
    if (empty_file(kf)) shelter += 20;
    if (kf > 0 && empty_file(kf - 1)) shelter += 10;
    if (kf < 7 && empty_file(kf + 1)) shelter += 10;

    units += king_rank_units[kr] + king_file_units[kf] + shelter_hole_units[pattern];

    if (A == BLACK) {
        info.black_shelter_done = 1;
        info.black_shelter = saturate8(shelter);
        info.black_attack_units = uint8_t(units);
    } else {
        info.white_shelter_done = 1;
        info.white_shelter = saturate8(shelter);
        info.white_attack_units = uint8_t(units);
    }
}

}  // namespace

namespace eval_detail {

void evaluate_shelter(Searcher& s, const EvalState& e) {
    PawnInfo& info = s.pawn_info;
    info.white_king_sq = uint8_t(e.king[WHITE]);
    info.black_king_sq = uint8_t(e.king[BLACK]);
    if (e.attacks[BLACK]) shelter_against<WHITE>(s, e, info);
    if (e.attacks[WHITE]) shelter_against<BLACK>(s, e, info);
}

uint32_t evaluate_pawns(Searcher& s, EvalState& e) {
    PawnInfo& info = s.pawn_info;
    uint32_t score;
    if (probe_pawn_hash(s, s.pawn_hash_key, score, info)) {
        if (!e.attacks[WHITE] && !e.attacks[BLACK]) return score;
        const bool kings_same =
            info.white_king_sq == e.king[WHITE] && info.black_king_sq == e.king[BLACK];
        if (kings_same && (!e.attacks[WHITE] || info.white_shelter_done) &&
            (!e.attacks[BLACK] || info.black_shelter_done))
            return score;
        evaluate_shelter(s, e);
        return score;
    }

    info.white_files = info.black_files = info.white_passed = info.black_passed = 0;
    info.white_shelter_done = info.black_shelter_done = 0;
    int wmg = 0, weg = 0, bmg = 0, beg = 0;
    pawn_terms<WHITE>(s, e, info, wmg, weg);
    pawn_terms<BLACK>(s, e, info, bmg, beg);
    score = pack_pair(wmg - bmg, weg - beg);
    if (e.attacks[WHITE] || e.attacks[BLACK]) evaluate_shelter(s, e);
    store_pawn_hash(s, s.pawn_hash_key, score, info);
    return score;
}

}  // namespace eval_detail
