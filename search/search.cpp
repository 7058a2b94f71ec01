// The search below the root: a non-recursive alpha-beta (principal
// variation search) over the Searcher's PlyState stack, with null move,
// internal iterative deepening, table cutoffs, extensions, futility pruning,
// late-move reductions and the quiescence search.
//
// Every node is a PlyState record and one loop drives them all, so that a
// node with its whole stack can be handed to another thread.
#include <algorithm>

#include "bitbase/bitbase.h"
#include "console/console.h"
#include "eval/eval.h"
#include "search/hooks.h"
#include "search/search.h"

bool root_in_bitbase = false;
int egbb_probe_ply = 0;

// ---------------------------------------------------------------- small pieces

bool Searcher::is_draw() {
    if (fifty > 100 || (fifty == 100 && !in_check())) return true;
    if (hply <= 1) return false;
    // Only records made since the set-up, and since the last irreversible move.
    int low = std::max(hply - fifty, first_record);
    for (int i = hply - 2; i >= low; i -= 2)
        if (hstack[i].hash_key == hash_key) return true;
    return false;
}

void Searcher::update_pv(Move m) {
    PlyState* ps = pstack;
    PlyState* child = ps + 1;
    ps->pv[ply] = m;
    int end = std::min(child->pv_length, MAX_PLY);
    for (int i = ply + 1; i < end; i++) ps->pv[i] = child->pv[i];
    ps->pv_length = std::max(end, ply + 1);
}

bool Searcher::probe_node_hash() {
    PlyState* ps = pstack;
    const HashProbe h = probe_hash(player, hash_key, plies(ps->depth), ply, ps->alpha, ps->beta);
    ps->hash_result = h.result;
    if (h.result != HASH_MISS) {  // a miss leaves the node's fields as they are
        ps->hash_score = h.score;
        ps->hash_move = h.move;
        ps->hash_depth = h.depth;
        ps->mate_threat |= h.mate_threat;
    }
    if (ps->hash_move && !is_pseudo_legal(ps->hash_move)) ps->hash_move = 0;
    if (ps->node_type == PV_NODE || ps->hash_result < EXACT) return false;
    if (ps->hash_move) {
        ps->pv_length = ply + 1;
        ps->pv[ply] = ps->hash_move;
    }
    ps->best_move = ps->hash_move;
    ps->best_score = ps->hash_score;
    return true;
}

bool Searcher::probe_bitbases_in_search() {
    if (!egbb_loaded || all_men > 5) return false;
    if (ply < egbb_probe_ply) {
        // Near the root only positions just reached by a conversion.
        Move m = hply > 0 ? hstack[hply - 1].move : 0;
        if (!m || !(move_captured(m) || move_promotion(m) || piece_type[move_piece(m)] == PAWN))
            return false;
    } else if (ply > egbb_probe_ply) {
        if (!(egbb_load_type > 0 && (all_men < 5 || egbb_load_type == 3))) return false;
    }
    int v;
    if (!probe_bitbase(*this, v)) return false;
    egbb_probes++;
    if (v > 0)
        v -= MATE_STEP * (ply + 1);
    else if (v < 0)
        v += MATE_STEP * (ply + 1);
    pstack->best_score = v;
    return true;
}

int null_move_depth(int depth, int margin) {
    int d = depth > 5 * PLY ? depth - 4 * PLY : depth - 3 * PLY;
    return d - std::min(3 * PLY / 2, PLY / 2 * (margin / 32));
}

int iid_depth(int depth, int node_type) {
    if (node_type == PV_NODE) return depth >= 4 * PLY ? depth - 2 * PLY : 0;
    return depth >= 8 * PLY ? depth / 2 : 0;
}

// ---------------------------------------------------------------- extensions and reductions

int futility_margin(int d, int legal_moves, bool pawn_move) {
    if (d >= 6) return legal_moves > 14 ? 400 : 800;
    if (legal_moves > 14) return 50;
    switch (d) {
        case 5: return 400;
        case 4: return 300;
        case 3: return pawn_move ? 50 : 300;
        default: return pawn_move ? 50 : 150;
    }
}

int reduced_depth(int D, int legal_moves, bool pv_node, int& reduction) {
    D -= PLY;
    reduction = 1;
    if (pv_node || legal_moves <= 7) return D;
    if (D >= 4 * PLY) {
        D -= PLY;
        reduction = 2;
        if (legal_moves > 24 && D >= 4 * PLY) {
            D -= PLY;
            reduction = 3;
            // A fourth ply comes off, but a re-search restores only three.
            if (legal_moves > 36 && D >= 4 * PLY) D -= PLY;
        }
    } else if (legal_moves > 18 && D > PLY) {
        D -= PLY;
        reduction = 2;
    }
    return D;
}

int Searcher::pawn_push_class(Move m) const {
    int pc = move_piece(m);
    if (piece_type[pc] != PAWN) return 0;
    int to = move_to(m);
    int r = rank_of(to);
    if (piece_color[pc] == WHITE) {
        if (r == 6) return 2;
        if (r <= 3 || r == 7) return 0;
        for (int s = to + 16; rank_of(s) <= 6; s += 16)
            if (board[s] == BPAWN || board[s - 1] == BPAWN || board[s + 1] == BPAWN) return 0;
        return 1;
    }
    if (r == 1) return 2;
    if (r >= 4 || r == 0) return 0;
    for (int s = to - 16; rank_of(s) >= 1; s -= 16)
        if (board[s] == WPAWN || board[s - 1] == WPAWN || board[s + 1] == WPAWN) return 0;
    return 1;
}

int Searcher::adjust_depth() {
    PlyState* c = pstack;
    PlyState* p = pstack - 1;
    const Move m = p->current_move;
    const int d = plies(p->depth);
    const int material_both = material[WHITE] + material[BLACK];
    const bool gives_check = hstack[hply - 1].checks != 0;
    const int captured = move_captured(m);
    c->extended = 0;
    c->reduction = 0;
    int x = 0, L;
    if (gives_check) {
        x = PLY;
        c->extended = 1;
    }
    if (p->node_type != PV_NODE) {
        if (d > 5 && pawn_push_class(m)) c->extended = 1;
        if (captured && material_both == 0 && piece_type[captured] != PAWN) {
            x += PLY;
            c->extended = 1;
        }
        L = 1;
    } else {
        const bool parent_in_check = hply >= 2 && hstack[hply - 2].checks != 0;
        if (p->count == 1 && parent_in_check) {
            x += PLY;
            c->extended = 1;
        }
        if (pawn_push_class(m)) {
            x += PLY;
            c->extended = 1;
        }
        if (captured) {
            if (hply - 2 >= first_record) {
                Move prev = hstack[hply - 2].move;
                if (prev && move_captured(prev) && move_to(prev) == move_to(m) &&
                    unit_value[captured] == unit_value[move_captured(prev)] &&
                    p->current_index > 0 && p->scores[p->current_index - 1] > 0) {
                    x += PLY;
                    c->extended = 1;
                }
            }
            if (material_both == 0 && piece_type[captured] != PAWN) {
                x += PLY;
                c->extended = 1;
            }
        }
        L = 10;
    }
    c->depth += std::min(x, PLY);  // at most one ply of extension

    // Futility pruning of quiet moves near the leaves.
    if (d >= 2 && d <= 7 && !c->extended && p->stage == 5 && p->node_type != PV_NODE &&
        all_men > 5 && material_both > 6) {
        int e = 0, margin = 0;
        bool test = true;
        if (d >= 6) {
            if (p->legal_moves > 7 && !p->mate_threat) {
                e = -evaluate(*this, EVAL_FULL);
                margin = futility_margin(d, p->legal_moves, false);
            } else {
                test = false;
            }
        } else {
            e = -evaluate(*this, EVAL_QUICK);
            margin = futility_margin(d, p->legal_moves, piece_type[move_piece(m)] == PAWN);
        }
        if (test && e + margin < p->alpha) {
            if (e > p->best_score) {
                p->best_score = e;
                p->best_move = m;
            }
            return 1;
        }
    }

    // Late-move reductions.
    if (c->depth > PLY && !c->extended && p->stage == 5 && p->legal_moves > L && all_men > 5)
        c->depth = reduced_depth(c->depth, p->legal_moves, p->node_type == PV_NODE, c->reduction);
    return 0;
}

// ---------------------------------------------------------------- quiescence

void Searcher::qsearch() {
    const int p0 = ply;
    PlyState* ps;
    Move m;
    int s;
node_entry:
    ps = pstack;
    nodes++;
    qnodes++;
    if (ply > sel_depth) sel_depth = ply;
    ps->stage = 0;
    ps->pv_length = ply;
    ps->best_score = -INFINITE_SCORE;
    ps->best_move = 0;
    ps->legal_moves = 0;
    ps->eval_flags = 1;
    if (ps->alpha > MATE_SCORE - MATE_STEP * ply) {
        ps->best_score = ps->alpha;
        goto node_done;
    }
    if (is_draw()) {
        ps->best_score = 0;
        goto node_done;
    }
    if (ply >= MAX_PLY - 1) {
        ps->best_score = evaluate(*this, EVAL_FULL);
        goto node_done;
    }
    if (probe_bitbases_in_search()) goto node_done;
    if (!in_check()) {
        int e = evaluate(*this, ps->alpha + 1 == ps->beta ? EVAL_LAZY : EVAL_FULL);
        ps->best_score = e;
        if (e >= ps->beta) goto node_done;
        if (e > ps->alpha) ps->alpha = e;
    }
next:
    m = next_qmove();
    if (m) {
        ps->legal_moves++;
        push_move(m);
        PlyState* c = pstack;
        c->alpha = -ps->beta;
        c->beta = -ps->alpha;
        c->depth = ps->depth - PLY;
        c->qcheck_depth = ps->qcheck_depth - PLY;
        goto node_entry;
    }
    if (ps->legal_moves == 0 && in_check()) ps->best_score = mated_score(ply);
node_done:
    if (ply == p0) return;
    pop_move();
    ps = pstack;
    s = -(ps + 1)->best_score;
    if (s > ps->best_score) {
        ps->best_score = s;
        ps->best_move = ps->current_move;
    }
    if (s > ps->alpha) {
        if (s >= ps->beta) goto node_done;
        ps->alpha = s;
        update_pv(ps->current_move);
    }
    goto next;
}

// ---------------------------------------------------------------- the state machine

namespace {

// The steps of the state machine, in the order a node meets them.
enum Step {
    NODE_ENTRY,      // A: a new node: counters, draws, input, table and bitbase cutoffs
    DISPATCH,        // B: on by the node's state
    NULL_MOVE,       // C: try a null move
    IID,             // D: decide internal iterative deepening
    MOVE_LOOP_STEP,  // E: the next move, its depth, and down into its child
    CHILD_DONE,      // F: a child returned: re-search, or its score at the parent
    NO_MOVES,        // G: the picker is empty: mate, stalemate, store
    NODE_END,        // H: the node is finished: back to the parent or out
    AFTER_STORE,     // I: stored: the internal iterative deepening pass ends here
};

constexpr int next_type_of[3] = {PV_NODE, ALL_NODE, CUT_NODE};

inline bool is_capture_or_promotion(Move m) { return move_captured(m) || move_promotion(m); }

// Set in a put-off move's stage once it has gone behind the others again.
constexpr uint8_t PUT_OFF_AGAIN = 0x80;
// Busy marks (search.h): the word of a node this process searches, its
// slot, and whether another process searches the node of key.
inline uint64_t busy_word(HashKey key) { return (key & ~uint64_t(0xFFFF)) | uint64_t(host_id + 1); }
inline uint32_t busy_slot_of(HashKey key) { return uint32_t(key >> 32) & busy_mask; }
inline bool busy_elsewhere(HashKey key) {
    const uint64_t w = relaxed_load(busy_marks[busy_slot_of(key)]);
    return w != 0 && ((w ^ key) & ~uint64_t(0xFFFF)) == 0 && (w & 0xFFFF) != uint64_t(host_id + 1);
}
inline void release_busy(Searcher& s, PlyState* ps) {
    if (busy_marks) {
        uint64_t& w = busy_marks[ps->busy_slot];
        if (relaxed_load(w) == busy_word(s.hash_key)) relaxed_store(w, uint64_t(0));
    }
    ps->busy_slot = -1;
}

inline void store_node(Searcher& s, PlyState* ps) {
    store_hash(s.player, s.hash_key, plies(ps->depth), s.ply, ps->bound, ps->best_score,
               ps->best_move, ps->mate_threat);
}

// Runs the state machine of processor p from `step` on the node at the
// top of its searcher. Returns true when processor 0 has finished its root
// searcher (run_search returns), false when the processor goes idle.
bool drive(Processor& p, Step step) {
    Searcher* s = p.searcher;
    PlyState* ps = s->pstack;
    for (;;) {
        switch (step) {
            case NODE_ENTRY: {
                ps = s->pstack;
                ps->busy_slot = -1;
                if (ps->depth <= 0) {
                    ps->qcheck_depth = ps->node_type == PV_NODE ? 2 * PLY : PLY;
                    s->qsearch();
                    step = NODE_END;
                    break;
                }
                s->nodes++;
                ps->stage = 0;
                ps->bound = UPPER;
                ps->pv_length = s->ply;
                ps->legal_moves = 0;
                ps->hash_move = 0;
                ps->best_score = -INFINITE_SCORE;
                ps->best_move = 0;
                ps->mate_threat = 0;
                ps->eval_flags = 1;
                ps->next_node_type = next_type_of[ps->node_type];
                ps->entry_nodes = s->nodes;
                ps->n_deferred = 0;
                ps->next_deferred = -1;
                step = NODE_END;
                if (ps->alpha > MATE_SCORE - MATE_STEP * s->ply) {
                    ps->best_score = ps->alpha;
                    break;
                }
                if (s->is_draw()) {
                    ps->best_score = 0;
                    break;
                }
                if (s->ply >= MAX_PLY - 1) {
                    ps->best_score = evaluate(*s, EVAL_FULL);
                    break;
                }
                // Input and clock belong to the host: a worker's jobs end by QUIT.
                if (s->processor_id == 0 && host_id == 0 && s->nodes > s->poll_mark) {
                    s->poll_mark += thinking.poll_interval;
                    if (thinking.abort_search) break;
                    check_input(*s);
                    if (thinking.abort_search || iteration_done_elsewhere()) break;
                    // The mark moved on by the old interval: a shorter one
                    // takes effect at once. Done here, not in check_input,
                    // which the host's idle loop also calls while other
                    // threads merge into this searcher.
                    s->poll_mark = std::min<uint64_t>(s->poll_mark, s->nodes + uint64_t(thinking.poll_interval));
                }
                if (s->nodes > s->message_mark) {
                    handle_messages(processors[s->processor_id]);
                    // In a job of several processes a result, a request for
                    // work or a batch of table entries waits at most this long.
                    int interval = thinking.poll_interval / 4;
                    if (n_hosts > 1) interval = std::min(interval, CLUSTER_POLL_NODES);
                    s->message_mark += uint64_t(interval);
                }
                if (s->probe_node_hash()) break;
                if (s->probe_bitbases_in_search()) break;
                if (busy_marks && ps->depth >= BUSY_MIN_DEPTH * PLY) {
                    const uint32_t k = busy_slot_of(s->hash_key);
                    relaxed_store(busy_marks[k], busy_word(s->hash_key));
                    ps->busy_slot = int(k);
                }
                step = DISPATCH;
                break;
            }

            case DISPATCH:
                ps = s->pstack;
                if (ps->state == TRY_IID) {
                    step = IID;
                } else if (ps->state == IID_DONE) {
                    ps->state = MOVE_LOOP;
                    step = MOVE_LOOP_STEP;
                } else if (null_move_child(ps->state)) {
                    step = NULL_MOVE;
                } else {
                    step = MOVE_LOOP_STEP;
                }
                break;

            case NULL_MOVE: {
                int e = 0;
                if (!s->in_check() && ps->hash_result != AVOID_NULL && ps->depth >= 2 * PLY &&
                    ps->node_type != PV_NODE && s->material[s->player] != 0 && s->all_men > 5 &&
                    (e = evaluate(*s, EVAL_FULL)) >= ps->beta) {
                    s->make_null();
                    s->ply++;
                    s->pstack++;
                    PlyState* c = s->pstack;
                    c->extended = 0;
                    c->reduction = 0;
                    c->alpha = -ps->beta;
                    c->beta = 1 - ps->beta;
                    c->node_type = ps->next_node_type;
                    c->depth = null_move_depth(ps->depth, e - ps->beta);
                    bool no_null = s->material[s->player] > 9 ||
                                   (s->ply > 1 && (c - 2)->state == TRY_NULL);
                    c->state = no_null ? MOVE_LOOP : TRY_NULL;
                    step = NODE_ENTRY;
                } else {
                    ps->state = TRY_IID;
                    step = IID;
                }
                break;
            }

            case IID: {
                int d = ps->hash_move ? 0 : iid_depth(ps->depth, ps->node_type);
                if (d > 0) {
                    ps->saved_alpha = ps->alpha;
                    ps->saved_beta = ps->beta;
                    ps->saved_depth = ps->depth;
                    ps->depth = d;
                    ps->state = IID_LOOP;
                } else {
                    ps->state = MOVE_LOOP;
                }
                step = MOVE_LOOP_STEP;
                break;
            }

            case MOVE_LOOP_STEP: {
                Move m;
                if (s->master && s->ply == s->stop_ply) {
                    if (!get_split_move(*s)) {
                        step = NODE_END;  // a worker stores nothing at its split node
                        break;
                    }
                    m = ps->current_move;
                } else {
                    // The picker's moves, then the ones put off (below).
                    m = ps->next_deferred < 0 ? s->next_move() : 0;
                    if (!m && ps->n_deferred > 0) {
                        if (ps->next_deferred < 0) ps->next_deferred = 0;
                        if (ps->next_deferred < ps->n_deferred) {
                            const int k = ps->next_deferred++;
                            m = ps->deferred[k];
                            ps->stage = ps->deferred_stage[k] & ~PUT_OFF_AGAIN;  // for the depth rules
                            ps->current_move = m;
                        }
                    }
                    if (!m) {
                        step = NO_MOVES;
                        break;
                    }
                    ps->legal_moves++;
                }
                // With busy marks, a move after the first into a node that
                // another process searches now waits until the others are
                // done: this process searches something else meanwhile, and
                // finds that node's result in the table later. Not at a node
                // expected to fail high, where the move put off may be the
                // one that cuts off the rest (at principal-variation and
                // all-nodes every move is searched anyway).
                const bool may_defer = busy_marks && ps->node_type != CUT_NODE &&
                                       ps->legal_moves > 1 && ps->next_deferred < 0 &&
                                       ps->n_deferred < MAX_DEFERRED &&
                                       ps->depth > BUSY_MIN_DEPTH * PLY &&
                                       !(s->master && s->ply == s->stop_ply);
                s->push_move(m);
                // A move put off whose node is still busy goes once more to
                // the end of the moves put off, if others are left.
                const int kd = ps->next_deferred - 1;
                if (busy_marks && kd >= 0 && kd < ps->n_deferred - 1 &&
                    !(ps->deferred_stage[kd] & PUT_OFF_AGAIN) && busy_elsewhere(s->hash_key)) {
                    s->pop_move();
                    ps->legal_moves--;
                    const uint8_t st = ps->deferred_stage[kd] | PUT_OFF_AGAIN;
                    for (int j = kd; j < ps->n_deferred - 1; j++) {
                        ps->deferred[j] = ps->deferred[j + 1];
                        ps->deferred_stage[j] = ps->deferred_stage[j + 1];
                    }
                    ps->deferred[ps->n_deferred - 1] = m;
                    ps->deferred_stage[ps->n_deferred - 1] = st;
                    ps->next_deferred--;
                    break;
                }
                if (may_defer && busy_elsewhere(s->hash_key)) {
                    s->pop_move();
                    ps->legal_moves--;
                    ps->deferred[ps->n_deferred] = m;
                    ps->deferred_stage[ps->n_deferred++] = uint8_t(ps->stage);
                    moves_put_off.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
                prefetch_hash(s->player, s->hash_key);
                PlyState* c = s->pstack;
                c->depth = ps->depth - PLY;
                if (s->ply == 1 && s->stop_ply == 0 && (s->master || host_id != 0)) {
                    // A root move, with the root's own depth rule: a later
                    // quiet move one ply less, no other change. In a root
                    // split, and in a worker process's own search of the
                    // root position, so that its entries for the root's moves
                    // have the depths the host's root asks for (the rule of
                    // other nodes searched moves 2 to 10 a ply deeper; with
                    // this and the host's root putting off busy moves, 2 and
                    // 4 processes reached a depth about 3 % sooner).
                    c->extended = 0;
                    c->reduction = 0;
                    if (ps->legal_moves > 1 && s->hstack[s->hply - 1].checks == 0 &&
                        !move_captured(m) && s->pawn_push_class(m) == 0)
                        c->depth -= PLY;
                    if (s->master) {
                        if (root_move_reporter) root_move_reporter(*s, m, ps->current_index - 1);
                        s->root_move_nodes = s->nodes;
                    }
                } else if (s->adjust_depth()) {
                    s->pop_move();
                    break;
                }
                if (ps->node_type == PV_NODE && ps->legal_moves > 1) {
                    c->alpha = -ps->alpha - 1;
                    c->beta = -ps->alpha;
                    c->node_type = CUT_NODE;
                } else {
                    c->alpha = -ps->beta;
                    c->beta = -ps->alpha;
                    c->node_type = ps->next_node_type;
                }
                c->state = TRY_NULL;
                step = NODE_ENTRY;
                break;
            }

            case CHILD_DONE: {
                PlyState* c = s->pstack;
                ps = c - 1;
                int sc = -c->best_score;
                if (null_move_child(ps->state)) {
                    s->ply--;
                    s->pstack--;
                    s->unmake_null();
                    if (sc >= ps->beta) {
                        ps->best_score = sc;
                        ps->best_move = 0;
                        ps->bound = LOWER;
                        store_hash(s->player, s->hash_key, plies(ps->depth), s->ply, LOWER, sc, 0,
                                   ps->mate_threat);
                        step = NODE_END;
                    } else {
                        // The opponent mates at once after the null move.
                        if (sc == mated_score(s->ply + 2)) ps->mate_threat = 1;
                        ps->state = TRY_IID;
                        step = IID;
                    }
                    break;
                }
                if (ps->node_type == PV_NODE && c->node_type == CUT_NODE && ps->alpha < sc &&
                    sc < ps->beta) {
                    c->alpha = -ps->beta;
                    c->beta = -ps->alpha;
                    c->node_type = ps->next_node_type;
                    c->state = TRY_NULL;
                    step = NODE_ENTRY;
                    break;
                }
                if (c->reduction && sc >= ps->beta) {
                    c->depth += PLY * c->reduction;
                    c->reduction = 0;
                    c->alpha = -ps->beta;
                    c->beta = -ps->alpha;
                    c->node_type = ps->next_node_type;
                    c->state = TRY_NULL;
                    step = NODE_ENTRY;
                    break;
                }
                s->pop_move();
                // The move's result at the parent.
                Move m = ps->current_move;
                if (s->ply == 0 && s->master) root_split_result(*s, m, sc);
                if (sc > ps->best_score) {
                    ps->best_score = sc;
                    ps->best_move = m;
                }
                if (sc > ps->alpha) {
                    if (sc >= ps->beta) {
                        ps->bound = LOWER;
                        if (!is_capture_or_promotion(m) && s->ply > 0) s->cutoff_update(m);
                        store_node(*s, ps);
                        if (s->master && s->ply == s->stop_ply) {
                            // A worker's fail high at its split node: it joins
                            // with it now. The end of an internal iterative
                            // deepening pass there is the split point's, done
                            // by whoever continues it; taken here, it would
                            // reset this result before the merge sees it.
                            signal_cutoff(*s->master);
                            step = NODE_END;
                            break;
                        }
                        step = AFTER_STORE;
                        break;
                    }
                    ps->alpha = sc;
                    ps->bound = EXACT;
                    s->update_pv(m);
                }
                // A node at ply 0 here is a cluster worker's own search of
                // the root: the root splits only by its move list (split_root).
                if (s->ply > 0 && try_split(*s)) {
                    s = p.searcher;
                    ps = s->pstack;
                }
                step = DISPATCH;
                break;
            }

            case NO_MOVES:
                if (s->master && s->ply == s->stop_ply) {
                    step = NODE_END;
                    break;
                }
                if (ps->legal_moves == 0) {
                    ps->best_score = s->in_check() ? mated_score(s->ply) : 0;
                    ps->bound = EXACT;
                }
                store_node(*s, ps);
                step = AFTER_STORE;
                break;

            case AFTER_STORE:
                if (ps->state == IID_LOOP) {
                    ps->hash_move = ps->best_move;
                    ps->hash_score = ps->best_score;
                    ps->hash_result = ps->bound;
                    ps->hash_depth = ps->depth;
                    ps->alpha = ps->saved_alpha;
                    ps->beta = ps->saved_beta;
                    ps->depth = ps->saved_depth;
                    ps->stage = 0;
                    ps->n_deferred = 0;
                    ps->next_deferred = -1;
                    ps->bound = UPPER;
                    ps->legal_moves = 0;
                    ps->best_score = -INFINITE_SCORE;
                    ps->best_move = 0;
                    ps->pv_length = s->ply;
                    ps->state = IID_DONE;
                    step = DISPATCH;
                } else {
                    step = NODE_END;
                }
                break;

            case NODE_END:
                if (s->pstack->busy_slot >= 0 && !(s->master && s->ply == s->stop_ply))
                    release_busy(*s, s->pstack);
                if (s->ply != s->stop_ply && !s->stop && !thinking.abort_search) {
                    step = CHILD_DONE;
                    break;
                }
                // The searcher's present search ends.
                if (s->master) {
                    Searcher* m = join_split(p, *s);
                    if (!m) return false;
                    s = m;
                    ps = s->pstack;
                    // A split point stopped from above, or by the abort, has
                    // a score from part of its moves only: no store, and its
                    // own search ends too.
                    if (s->stop || thinking.abort_search) break;
                    store_node(*s, ps);
                    step = AFTER_STORE;
                    break;
                }
                if (&p == &processors[0]) return true;
                {
                    // Another processor finished the root searcher: hand it back.
                    std::lock_guard<SpinLock> guard(split_lock);
                    s->processor_id = 0;
                    processors[0].searcher = s;
                    processors[0].state = PROC_HANDBACK;
                    p.searcher = nullptr;
                    p.state = PROC_IDLE;
                }
                return false;
        }
    }
}

}  // namespace

namespace {

// Idle loop: wait for work, for the end of the search or for the end of
// the thread.
void idle_loop(Processor& p) {
    for (;;) {
        switch (p.state.load()) {
            case PROC_STARTING:
                p.state = PROC_PARKED;
                break;
            case PROC_PARKED:
                wait_while_parked(p);
                break;
            case PROC_IDLE: {
                {
                    std::lock_guard<SpinLock> guard(split_lock);
                    n_idle++;
                }
                handle_messages(p);
                std::lock_guard<SpinLock> guard(split_lock);
                n_idle--;
                break;
            }
            case PROC_WORKING:
                if (p.searcher && drive(p, DISPATCH)) return;
                break;
            case PROC_GONE:
                return;
            case PROC_HANDBACK:
                p.state = PROC_WORKING;
                return;
            default:
                break;
        }
    }
}

}  // namespace

std::atomic<int64_t> moves_put_off{0};

bool node_busy_elsewhere(HashKey key) { return busy_marks && busy_elsewhere(key); }

void release_busy_marks(Searcher& s) {
    if (!busy_marks) return;
    for (PlyState& e : s.plystack) {
        if (e.busy_slot < 0) continue;
        uint64_t& w = busy_marks[e.busy_slot];
        if ((relaxed_load(w) & 0xFFFF) == uint64_t(host_id + 1)) relaxed_store(w, uint64_t(0));
        e.busy_slot = -1;
    }
}

void run_search(Processor& p) {
    if (p.searcher && p.state == PROC_WORKING) {
        p.searcher->stop_ply = p.searcher->ply;
        if (drive(p, NODE_ENTRY)) return;
    }
    idle_loop(p);
}

void resume_search(Processor& p) {
    if (drive(p, DISPATCH)) return;
    idle_loop(p);
}
