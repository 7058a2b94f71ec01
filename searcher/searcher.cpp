// The Searcher: construction of its stack and search fields, and copying
// a position with the stack fields a split needs.
#include "searcher/searcher.h"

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

    for (int i = 0; i < MAX_PLY; i++) {
        plystack[i].killers[0] = src.plystack[i].killers[0];
        plystack[i].killers[1] = src.plystack[i].killers[1];
    }
    for (int i = 0; i <= ply && i < MAX_PLY; i++) {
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
