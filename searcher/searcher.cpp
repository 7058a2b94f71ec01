// The Searcher: construction of its stack and search fields, and copying
// a position with the stack fields a split needs.
#include "searcher/searcher.h"

#include <algorithm>

Searcher main_searcher;
Searcher* root_searcher = nullptr;

Searcher::Searcher() {
    for (PlyState& p : plystack) p = PlyState{};
    pstack = plystack;
    first_ply = plystack;

    nodes = qnodes = 0;
    poll_mark = message_mark = 0;
    full_evals = lazy_evals = splits = bad_splits = egbb_probes = sel_depth = 0;
    stop = 0;
    cutoff_signalled = 0;
    split_closed = 1;  // no split point yet
    in_use = 0;
    processor_id = 0;
    master = nullptr;
    n_workers = 0;
    for (Searcher*& w : workers) w = nullptr;
    n_host_workers = 0;
    for (int& h : host_workers) h = 0;
    pawn_info = PawnInfo{};
}

void Searcher::copy_position(const Searcher& src) {
    Position::copy_position(src);
    pstack = plystack + ply;
    copy_plies(src, 0, MAX_PLY, 0);
}

void Searcher::copy_for_split(const Searcher& src) {
    // Repetitions look back to the last irreversible move, a split to other
    // processes sends the moves from the root.
    Position::copy_position(src, src.hply - std::max(src.fifty, src.ply) - 2);
    pstack = plystack + ply;
    copy_plies(src, ply, split_killer_end(src), std::max(ply - 1, 0));
}

int Searcher::split_killer_end(const Searcher& src) {
    // Extensions take a search at most about twice its depth down.
    return std::min(MAX_PLY, src.ply + 2 * plies(src.pstack->depth) + 4);
}

void Searcher::copy_plies(const Searcher& src, int killers_from, int killers_end, int fields_from) {
    for (int i = killers_from; i < killers_end; i++) {
        plystack[i].killers[0] = src.plystack[i].killers[0];
        plystack[i].killers[1] = src.plystack[i].killers[1];
    }
    for (int i = fields_from; i <= ply && i < MAX_PLY; i++) {
        PlyState& d = plystack[i];
        const PlyState& s = src.plystack[i];
        d.current_move = s.current_move;
        d.count = s.count;
        d.best_score = s.best_score;
        d.best_move = s.best_move;
        d.hash_move = s.hash_move;
        d.hash_result = s.hash_result;
        d.hash_depth = s.hash_depth;
        d.hash_score = s.hash_score;
        d.extended = s.extended;
        d.reduction = s.reduction;
        d.mate_threat = s.mate_threat;
        d.alpha = s.alpha;
        d.beta = s.beta;
        d.depth = s.depth;
        d.saved_alpha = s.saved_alpha;
        d.saved_beta = s.saved_beta;
        d.saved_depth = s.saved_depth;
        d.node_type = s.node_type;
        d.next_node_type = s.next_node_type;
        d.bound = s.bound;
        d.state = s.state;
        d.eval = s.eval;
        d.lazy_score = s.lazy_score;
        d.eval_flags = s.eval_flags;
        d.eval_key = s.eval_key;
    }
}
