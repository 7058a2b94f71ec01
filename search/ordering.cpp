// Move ordering: the staged picker of the main search, the quiescence
// picker, static exchange evaluation, history and killers; and perft, which
// walks the legal move tree with the picker.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "eval/eval.h"
#include "search/search.h"

// Hands out a node's moves one at a time, best prospects first, so that a search can stop
// generating as soon as a move cuts off. The state of a picker lives in the PlyState of the
// current ply: a caller sets stage to 0 on entering a node and then calls the picker until it
// returns 0. Both pickers use the exchange evaluation to put off or drop losing moves, and
// cutoff_update feeds history and killers back into the order. perft drives the same staged
// picker, so a move lost or repeated there shows up as a wrong count.
int history_table[2][4096];  // every word a relaxed atomic (relaxed_load, relaxed_store)

// Picker steps of next_move (the value of `stage` while a step's moves are
// picked is the step number plus one).
enum { STEP_TABLE = 1, STEP_CAPTURES = 2, STEP_KILLERS = 3, STEP_QUIETS = 4, STEP_BAD = 5 };
// The shared stage++ turns this into 7, past the last stage of either picker, so a node in check
// gets one list and then ends.
constexpr int EVASION_STAGE = 6;

// Scores the evasions in ps->moves[from .. count - 1].
static void score_evasions(Searcher& s, PlyState* ps, int from, bool with_table) {
    for (int i = from; i < ps->count; i++) {
        Move m = ps->moves[i];
        int sc;
        if (with_table && m == ps->hash_move) {
            sc = SCORE_HASH_MOVE;
        } else if (with_table && m == ps->killers[0]) {
            sc = SCORE_EVASION_KILLER0;
        } else if (with_table && m == ps->killers[1]) {
            sc = SCORE_EVASION_KILLER1;
        } else if (move_captured(m) || move_promotion(m)) {
            sc = s.see(m);
            // Losing captures drop below the quiet evasions: an exchange of -200 scores -200 -
            // SCORE_EVASION_LOW, while a quiet move with history 0 scores -SCORE_EVASION_LOW.
            // History is never negative, so the two groups do not mix.
            if (sc < 0) sc -= SCORE_EVASION_LOW;
        } else {
            sc = relaxed_load(history_table[s.player][history_index(m)]) - SCORE_EVASION_LOW;
        }
        ps->scores[i] = sc;
    }
}

// Brings the highest-scored move of current_index .. count - 1 to
// current_index (the lowest index wins among equal scores).
static inline void select_best(PlyState* ps) {
    // One step of a selection sort for each move picked: after an early cutoff the rest of the
    // list has never been sorted.
    int best = ps->current_index;
    int best_score = ps->scores[best];
    for (int i = best + 1; i < ps->count; i++)
        if (ps->scores[i] > best_score) {
            best_score = ps->scores[i];
            best = i;
        }
    if (best != ps->current_index) {
        int c = ps->current_index;
        Move m = ps->moves[c];
        ps->moves[c] = ps->moves[best];
        ps->moves[best] = m;
        ps->scores[best] = ps->scores[c];
        ps->scores[c] = best_score;
    }
}

// Resumes where the last call stopped: it first drains moves[current_index .. count - 1], then
// runs the generation step named by stage and tries again. A step that adds nothing simply falls
// through to the next one. The caller must have set hash_move and killers before the first call at
// a node.
Move Searcher::next_move() {
    PlyState* ps = pstack;
    if (ps->stage == 0) {
        ps->count = 0;
        ps->current_index = 0;
        ps->bad_count = 0;
        ps->stage = 1;
    }
    const bool check = in_check();
    for (;;) {
        while (ps->current_index < ps->count) {
            if (ps->sort_mode) select_best(ps);
            int i = ps->current_index;
            // With sorting on, this is the best score left, so everything after it has been tried
            // as well and the list can be closed. That holds only while SCORE_TRIED is lower than
            // every real score.
            if (ps->scores[i] == SCORE_TRIED) {
                ps->current_index = ps->count;
                break;
            }
            Move m = ps->moves[i];
            // Evasions skip the legality test, so gen_evasions has to produce legal moves only.
            if (!check) {
                if (is_illegal(m)) {
                    ps->current_index++;
                    continue;
                }
                // Only a capture of a cheaper man needs the exchange evaluation: a pawn worth 100
                // taking a knight worth 300 is ahead even if it is retaken.
                if (ps->stage == STEP_CAPTURES + 1 &&
                    piece_value[move_captured(m)] < piece_value[move_piece(m)]) {
                    int v = see(m);
                    ps->scores[i] = v;
                    // A full list of deferred captures yields the move now
                    // rather than losing it.
                    if (v < 0 && ps->bad_count < MAX_BAD_CAPTURES) {
                        ps->bad_captures[ps->bad_count++] = m;
                        ps->current_index++;
                        continue;
                    }
                }
            }
            ps->current_move = m;
            ps->current_index++;
            return m;
        }
        if (ps->stage > 5) return 0;
        // New moves are appended behind those already picked, so a step scores only the moves from
        // here on.
        int first = ps->count;
        switch (ps->stage) {
            case STEP_TABLE:
                if (check) {
                    gen_evasions();
                    ps->sort_mode = 1;
                    score_evasions(*this, ps, first, true);
                    ps->stage = EVASION_STAGE;
                } else {
                    ps->sort_mode = 0;
                    // Unlike the killers below, the hash move is not tested for pseudo-legality
                    // here; whoever sets it must ensure that it fits the position.
                    if (ps->hash_move && ps->count < MAX_MOVES) {
                        ps->moves[ps->count] = ps->hash_move;
                        ps->scores[ps->count++] = SCORE_HASH_MOVE;
                    }
                }
                break;
            case STEP_CAPTURES:
                gen_captures();
                ps->sort_mode = 1;
                for (int i = first; i < ps->count; i++) {
                    Move m = ps->moves[i];
                    // The hash move was handed out by the step before; marking it keeps it from
                    // being picked twice.
                    ps->scores[i] = m == ps->hash_move ? SCORE_TRIED : capture_score(m);
                }
                break;
            case STEP_KILLERS:
                ps->sort_mode = 0;
                for (int k = 0; k < 2; k++) {
                    Move m = ps->killers[k];
                    // Killers come from other positions at this ply, so the man may be gone or the
                    // path blocked here.
                    if (m && m != ps->hash_move && ps->count < MAX_MOVES && is_pseudo_legal(m)) {
                        ps->moves[ps->count] = m;
                        ps->scores[ps->count++] = k == 0 ? SCORE_KILLER0 : SCORE_KILLER1;
                    }
                }
                break;
            case STEP_QUIETS: {
                gen_noncaptures();
                ps->sort_mode = 2;
                const int* hist = history_table[player];
                for (int i = first; i < ps->count; i++) {
                    Move m = ps->moves[i];
                    int sc;
                    if (m == ps->hash_move || m == ps->killers[0] || m == ps->killers[1]) {
                        sc = SCORE_TRIED;
                    } else if (move_is_castle(m)) {
                        sc = SCORE_CASTLE;
                    } else {
                        int pc = move_piece(m);
                        // History plus twice the piece-square gain: history 40 and a move from a
                        // square worth 5 to one worth 15 give 40 + 20, less SCORE_QUIET_BASE.
                        sc = relaxed_load(hist[history_index(m)]) +
                             2 * (PieceSquareTable[pc][move_to(m)] -
                                  PieceSquareTable[pc][move_from(m)]) -
                             SCORE_QUIET_BASE;
                    }
                    ps->scores[i] = sc;
                }
                break;
            }
            case STEP_BAD:
                // Every earlier move has been picked: the deferred captures
                // start the list afresh, so they always fit.
                ps->sort_mode = 0;
                ps->count = 0;
                ps->current_index = 0;
                for (int i = 0; i < ps->bad_count; i++) {
                    ps->moves[i] = ps->bad_captures[i];
                    // Any value but SCORE_TRIED will do, since the list is not sorted and that
                    // value would close it. The stage is 6 while these are picked, so they are not
                    // deferred a second time.
                    ps->scores[i] = 0;
                }
                ps->count = ps->bad_count;
                break;
        }
        ps->stage++;
    }
}

// The quiescence picker starts at stage 2, having no table or killer step. Losing moves are
// dropped here for good rather than deferred. Captures are picked at stage 3, and checks, when
// qcheck_depth allows them, at stage 4.
Move Searcher::next_qmove() {
    PlyState* ps = pstack;
    if (ps->stage == 0) {
        ps->current_index = 0;
        ps->count = 0;
        ps->stage = 2;
    }
    const bool check = in_check();
    for (;;) {
        while (ps->current_index < ps->count) {
            if (ps->sort_mode) select_best(ps);
            int i = ps->current_index++;
            Move m = ps->moves[i];
            if (!check) {
                if (is_illegal(m)) continue;
                // An even or winning capture passes without the exchange evaluation; checks are
                // always evaluated, because they may put a man en prise without taking anything.
                if (!(ps->stage == 3 && piece_value[move_captured(m)] >= piece_value[move_piece(m)]) &&
                    see(m) < 0)
                    continue;
            }
            ps->current_move = m;
            return m;
        }
        if (ps->stage > 3) return 0;
        if (ps->stage == 2) {
            if (check) {
                gen_evasions();
                ps->sort_mode = 1;
                score_evasions(*this, ps, 0, false);
                ps->stage = EVASION_STAGE;
            } else {
                gen_captures();
                ps->sort_mode = 1;
                for (int i = 0; i < ps->count; i++) ps->scores[i] = capture_score(ps->moves[i]);
            }
        } else if (ps->qcheck_depth > 0) {
            gen_checks();
            // The checks get no scores, so sorting has to be off before they are picked.
            ps->sort_mode = 0;
        }
        ps->stage++;
    }
}

// ---------------------------------------------------------------- see

namespace {

// Two parallel arrays in no particular order, of which the first n entries count. An entry beyond
// the 32nd is dropped.
struct Attackers {
    int value[32];
    int sq[32];
    int n = 0;
    void add(int v, int s) {
        if (n < 32) {
            value[n] = v;
            sq[n++] = s;
        }
    }
};

// Rows of the board array lie 16 apart, so one row up or down and one file sideways is 15 or 17.
inline bool is_diagonal_step(int step) { return step == 15 || step == -15 || step == 17 || step == -17; }

// True when the man `piece` slides along a ray of this kind.
inline bool slides_along(int piece, bool diagonal) {
    int t = piece_type[piece];
    return t == QUEEN || (diagonal ? t == BISHOP : t == ROOK);
}

}  // namespace

// Returns the material balance for the mover of the exchanges on the target square, each side
// always taking with its cheapest man. The board is not changed, and pins are not considered. When
// the early exit is taken, the result is a negative upper bound rather than the exact balance.
int Searcher::see(Move mv) {
    const int f = move_from(mv);
    const int t = move_to(mv);
    const int mover = move_piece(mv);
    const int m = piece_value[mover];
    const int c = piece_value[move_captured(mv)];
    const int us = piece_color[mover];
    const int them = us ^ 1;
    Attackers att[2];

    // Collect the attackers of t, the mover's square left out; the first
    // cheap defender that makes the capture lose ends the evaluation.
    auto found = [&](int piece, int s) -> bool {
        int col = piece_color[piece];
        int v = piece_value[piece];
        if (col == them) {
            int type = piece_type[piece];
            if (type != QUEEN && type != KING) {
                // The best case after this recapture is to win the defender back for nothing: a
                // knight (300) taking a pawn (100) guarded by a pawn (100) gives 100 - 300 + 100 =
                // -100, lost whatever follows.
                int r = c - m + v;
                if (r < 0) return true;
            }
        }
        att[col].add(v, s);
        return false;
    };
    static const int pawn_from[2][2] = {{-15, -17}, {15, 17}};
    for (int col = 0; col < 2; col++) {
        int pawn = 6 * col + PAWN;
        for (int k = 0; k < 2; k++) {
            int s = t + pawn_from[col][k];
            if (s != f && board[s] == pawn && found(pawn, s)) return c - m + 100;
        }
    }
    // Knights, then the first man of each diagonal and of each line (the
    // order among men of equal value does not change the result).
    const int t64 = sq64(t);
    // The mover still blocks its ray in all_bb and is only masked out of the result; a slider
    // behind it joins later through xray(f).
    const Bitboard others = all_bb & ~square_bit[f];
    for (Bitboard b = knight_attacks[t64] & (pieces_bb[WHITE] | pieces_bb[BLACK]) & others; b;
         b &= b - 1) {
        int s = lowest_square(b);
        int p = board[s];
        if (piece_type[p] == KNIGHT && found(p, s)) return c - m + 300;
    }
    for (Bitboard b = bishop_attacks(t64, all_bb) & others; b; b &= b - 1) {
        int s = lowest_square(b);
        int p = board[s];
        if (slides_along(p, true) && found(p, s)) return c - m + piece_value[p];
    }
    for (Bitboard b = rook_attacks(t64, all_bb) & others; b; b &= b - 1) {
        int s = lowest_square(b);
        int p = board[s];
        if (slides_along(p, false) && found(p, s)) return c - m + piece_value[p];
    }
    for (int col = 0; col < 2; col++) {
        // Kings are added directly, not through found, so they never trigger the early exit.
        int ks = king_square(col);
        if (ks != f && (vector_table[t - ks].attack_mask & piece_mask[KING]))
            att[col].add(piece_value[KING], ks);
    }

    // The first slider of a ray beyond square s, seen from t, joins.
    auto xray = [&](int s) {
        // A step of 0 means that s and t share no line, as with a knight, so nothing can be
        // uncovered. The walk goes away from t and ends at the first man or at the border.
        int step = vector_table[s - t].step;
        if (step == 0) return;
        bool diagonal = is_diagonal_step(step);
        int x = s + step;
        while (board[x] == EMPTY) x += step;
        int p = board[x];
        if (p != OFF_BOARD && slides_along(p, diagonal)) att[piece_color[p]].add(piece_value[p], x);
    };
    xray(f);

    if (att[them].n == 0) return c;

    int gain[40];
    int k = 0;
    gain[0] = c;
    int on_square = m;
    int side = them;
    while (att[side].n > 0 && k < 38) {
        Attackers& a = att[side];
        int best = 0;
        for (int i = 1; i < a.n; i++)
            if (a.value[i] < a.value[best]) best = i;
        int v = a.value[best];
        int s = a.sq[best];
        for (int i = best; i + 1 < a.n; i++) {
            a.value[i] = a.value[i + 1];
            a.sq[i] = a.sq[i + 1];
        }
        a.n--;
        k++;
        // gain[k] is the balance for the side making capture k if the exchange stops there. A pawn
        // (100) takes a knight (300) and is retaken: gain[0] = 300, gain[1] = 100 - 300 = -200.
        gain[k] = on_square - gain[k - 1];
        on_square = v;
        // The man that just captured has left its square, so a slider behind it can take part from
        // now on.
        xray(s);
        side ^= 1;
    }
    // Working back, each side may decline to recapture, so the smaller value stands. With gains
    // 300 and -200 the result is 200; had gain[1] come out as -900, the defender would leave the
    // piece and 300 would remain.
    for (; k > 0; k--)
        if (-gain[k] < gain[k - 1]) gain[k - 1] = -gain[k];
    return gain[0];
}

// ---------------------------------------------------------------- history and killers

void Searcher::cutoff_update(Move m) {
    // The bonus grows with the square of the depth: a cutoff at 6 plies adds 36, one at 2 plies
    // only 4.
    int d = plies(pstack->depth);
    // Shared by the threads without a lock: a lost update only weakens
    // one move's order.
    int& h = history_table[player][history_index(m)];
    const int value = relaxed_load(h) + d * d;
    relaxed_store(h, value);
    if (value > HISTORY_LIMIT) {
        // Halving every entry of both sides keeps their proportions and lets newer cutoffs
        // outweigh old ones, while the values stay far from overflow.
        for (auto& side : history_table)
            for (int& v : side) relaxed_store(v, relaxed_load(v) >> 1);
    }
    PlyState* ps = pstack;
    // The test keeps the two killers different: with A and B stored, a cutoff by B gives B, A,
    // while one by A changes nothing.
    if (m != ps->killers[0]) {
        ps->killers[1] = ps->killers[0];
        ps->killers[0] = m;
    }
}

// ---------------------------------------------------------------- perft

uint64_t Searcher::perft(int depth) {
    nodes = 0;
    // Every ply below the depth is counted down by one; no line is longer
    // than the ply stack anyway.
    depth = std::clamp(depth, 0, MAX_PLY);
    const int start = ply;
    // A leftover hash move would be handed out without a pseudo-legality test and spoil the count.
    // The killers stay empty, since nothing here calls cutoff_update.
    for (int i = start; i < MAX_PLY; i++) {
        plystack[i].hash_move = 0;
        plystack[i].killers[0] = plystack[i].killers[1] = 0;
    }
    pstack->depth = depth;
    pstack->stage = 0;
    for (;;) {
        Move m = next_move();
        if (m) {
            push_move(m);
            // The walk uses no recursion: each ply keeps its own depth and picker stage, so after
            // pop_move the parent's next_move goes on where it stopped.
            pstack->depth = (pstack - 1)->depth - 1;
            pstack->stage = 0;
            if (pstack->depth <= 0) {
                nodes++;
                pop_move();
            } else if (ply > 62) {
                pop_move();
            } else if (ply == start + 1) {
                print(".");
            }
        } else {
            // The starting ply has run out of moves, so the whole tree is done; at a deeper ply
            // only that node is finished and its move is taken back.
            if (ply == start) return nodes;
            pop_move();
        }
    }
}
