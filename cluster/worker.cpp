// A worker process: the position of each search (INIT), its threads woken
// and parked, and the job: one move of another process's split node,
// searched on the root searcher and reported back.
//
// Records come from the network: counts are clamped, text is terminated and
// every replayed move is checked for legality before it is made.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cluster/cluster_internal.h"
#include "console/console.h"
#include "parallel/parallel.h"
#include "search/search.h"

bool position_ready = false;
std::atomic<bool> own_search_running{false};
int64_t own_search_nodes = 0;

namespace {

// The deepest iteration the worker's own search of this search finished.
int own_depth = 0;
// The iteration it is in (0: none), and whether that was aborted because
// another process finished it.
int own_iteration = 0;
bool own_superseded = false;
HashKey own_root_key = 0;
int own_root_side = 0;
// Half the width of its iterations' first window, in centipawns.
constexpr int OWN_WINDOW = 25;

// The root searcher at its present node as a searcher of its own (no split
// point above it, nothing counted yet), for a job or the own search.
void begin_own_work(Searcher& w) {
    thinking.abort_search = false;
    w.master = nullptr;
    w.stop_ply = w.ply;
    w.stop = 0;
    w.in_use = 1;
    w.processor_id = 0;
    w.n_host_workers = 0;
    w.n_workers = 0;
    for (Searcher*& x : w.workers) x = nullptr;
    w.nodes = w.qnodes = w.poll_mark = w.message_mark = 0;
    w.full_evals = w.lazy_evals = w.splits = w.bad_splits = w.egbb_probes = 0;
}

bool legal_move(Searcher& s, Move m) {
    if (m == 0 || s.hply >= MAX_HISTORY - HISTORY_RESERVE) return false;
    const int n = s.gen_legal();
    return std::find(s.pstack->moves, s.pstack->moves + n, m) != s.pstack->moves + n;
}

void unwind(Searcher& w, int to_ply) {
    release_busy_marks(w);
    while (w.ply > to_ply) {
        w.ply--;
        w.pstack--;
        if (w.hstack[w.hply - 1].move)
            w.unmake_move();
        else
            w.unmake_null();
    }
}

// Plays the path of a job from the root of the search; false (and back at
// the root) at the first move that cannot be played. The entries below the
// job node get the marks the root gives its own entry, so that nothing left
// over from earlier jobs is read as an evaluation of the parent.
bool replay_path(Searcher& w, const SplitRecord& r) {
    for (int i = 0; i < r.move_count; i++) {
        const Move m = Move(r.moves[i]);
        w.pstack->eval_flags = 1;
        w.pstack->state = MOVE_LOOP;
        w.pstack->current_move = m;
        if (m == 0) {
            // A null move: not out of check, not as the split move itself.
            if (w.in_check() || i == r.move_count - 1 || w.hply >= MAX_HISTORY - HISTORY_RESERVE) {
                unwind(w, 0);
                return false;
            }
            w.make_null();
        } else if (legal_move(w, m)) {
            w.make_move(m);
        } else {
            unwind(w, 0);
            return false;
        }
        w.ply++;
        w.pstack++;
    }
    return true;
}

// The fields of a SplitRecord a search can be run with.
bool sound_job(const SplitRecord& r) {
    return r.move_count >= 1 && r.move_count <= SPLIT_MOVES && r.depth > -8 * MAX_PLY &&
           r.depth <= 8 * MAX_PLY && r.alpha >= -INFINITE_SCORE && r.beta <= INFINITE_SCORE &&
           r.alpha < r.beta && r.node_type >= PV_NODE && r.node_type <= ALL_NODE &&
           r.state == TRY_NULL && (r.extended == 0 || r.extended == 1) && r.reduction >= 0 &&
           r.reduction <= 3;
}

void set_window(PlyState& node, const SplitRecord& r) {
    node.alpha = r.alpha;
    node.beta = r.beta;
    node.node_type = r.node_type;
    node.state = TRY_NULL;
}

// Processor 0 leaves the idle count while it runs a job (the job runs
// inside its idle loop) and comes back afterwards.
void enter_job(Searcher& w) {
    std::lock_guard<SpinLock> guard(split_lock);
    n_idle--;
    processors[0].searcher = &w;
    processors[0].state = PROC_WORKING;
}

void leave_job() {
    std::lock_guard<SpinLock> guard(split_lock);
    processors[0].searcher = nullptr;
    processors[0].state = PROC_IDLE;
    n_idle++;
}

}  // namespace

bool apply_init(InitRecord& r) {
    r.fen[sizeof r.fen - 1] = 0;
    const int n = std::clamp(int(r.move_count), 0, INIT_MOVES);
    Searcher& w = *root_searcher;
    position_ready = false;
    if (!w.set_board(r.fen)) return false;
    for (int i = 0; i < n; i++) {
        const Move m = Move(r.moves[i]);
        if (!legal_move(w, m)) {
            print("Error (cluster position): move %d of %d is not legal\n", i + 1, n);
            return false;
        }
        w.make_move(m);
    }
    // What the host's search sets at its start.
    w.ply = 0;
    w.pstack = w.plystack;
    thinking.poll_interval = 5000;
    hash_age = w.hply & 31;
    for (PlyState& ps : w.plystack) {
        ps.killers[0] = ps.killers[1] = 0;
        ps.best_move = ps.hash_move = 0;
    }
    memset(history_table, 0, sizeof history_table);
    own_depth = 0;
    position_ready = true;
    return true;
}

void wake_processors() {
    for (int i = 1; i < n_processors; i++) processors[i].state = PROC_IDLE;
    wake_parked_processors();
    // Processor 0 is counted too: it is in its idle loop.
    while (n_idle < n_processors) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void park_processors() {
    for (int i = 1; i < n_processors; i++) processors[i].state = PROC_PARKED;
}

void run_job(const SplitRecord& record, int source, MergeRecord& out) {
    const SplitRecord r = record;  // the caller's buffer may be reused by nested polls
    memset(&out, 0, sizeof out);
    out.split_id[0] = r.split_id[0];
    out.split_id[1] = r.split_id[1];
    jobs_run++;
    Searcher& w = *root_searcher;
    unwind(w, 0);
    if (!position_ready || r.split_id[1] != search_serial || !sound_job(r) || !replay_path(w, r)) {
        jobs_stopped++;
        return;
    }

    // The job node, searched as the root of this processor's work.
    begin_own_work(w);
    const int job_ply = w.ply;
    const int split_ply = job_ply - 1;
    PlyState& node = w.plystack[job_ply];
    node.extended = r.extended;
    node.reduction = r.reduction;
    node.depth = r.depth;
    set_window(node, r);
    // A zero window first, at the split node's alpha (the record's beta), as
    // the local search tests a later move: the move either stays at or below
    // alpha, fails high, or lands inside the real window and is searched
    // again with it. (Put at the split node's beta, the test would tell only
    // whether the move fails high, and every other move of a PV split node
    // would need the full window again.)
    bool narrowed = false;
    if (node.beta != node.alpha + 1) {
        node.node_type = CUT_NODE;
        node.alpha = r.beta - 1;
        narrowed = true;
    }
    job_source = source;
    job_block = r.split_id[0];
    job_running = true;
    enter_job(w);

    Move v = w.hstack[w.hply - 1].move;
    int u;
    for (;;) {
        run_search(processors[0]);
        job_searches++;
        u = -node.best_score;
        if (w.stop || thinking.abort_search) {
            v = 0;
            break;
        }
        if (narrowed && -r.beta < u && u < -r.alpha) {
            set_window(node, r);
            narrowed = false;
            continue;
        }
        if (node.reduction != 0 && u >= -r.alpha) {
            // A reduced move failed high: again at its full depth.
            node.depth += 8 * node.reduction;
            node.reduction = 0;
            set_window(node, r);
            narrowed = false;
            continue;
        }
        break;
    }

    out.nodes = int64_t(w.nodes);
    job_nodes += out.nodes;
    out.qnodes = int64_t(w.qnodes);
    out.poll_mark = int64_t(w.poll_mark);
    out.full_evals = w.full_evals;
    out.lazy_evals = w.lazy_evals;
    out.splits = w.splits;
    out.bad_splits = w.bad_splits;
    out.egbb_probes = w.egbb_probes;
    out.move = int32_t(v);
    out.score = u;
    out.pv_length = split_ply;
    if (v && -r.beta < u && u < -r.alpha) {
        out.pv[split_ply] = int32_t(v);
        const int end = std::min(node.pv_length, MERGE_PV);
        for (int i = split_ply + 1; i < end; i++) out.pv[i] = int32_t(node.pv[i]);
        out.pv_length = std::max(end, split_ply + 1);
    }
    if (!v) jobs_stopped++;

    unwind(w, 0);
    job_running = false;
    leave_job();
    thinking.abort_search = false;
}

void check_own_iteration() {
    if (own_iteration == 0 || own_superseded || thinking.abort_search) return;
    const HashProbe h = probe_hash(own_root_side, own_root_key, own_iteration, 0,
                                   -INFINITE_SCORE, INFINITE_SCORE);
    if (h.result != EXACT) return;
    own_superseded = true;
    iterations_taken.fetch_add(1, std::memory_order_relaxed);
    thinking.abort_search = true;
}

void run_own_search() {
    Searcher& w = *root_searcher;
    unwind(w, 0);
    if (!position_ready || own_depth + 1 > MAX_PLY - 8) return;
    begin_own_work(w);
    own_root_key = w.hash_key;
    own_root_side = w.player;
    own_superseded = false;
    own_search_running = true;
    enter_job(w);
    // Iterative deepening of the root; what it finds reaches the host
    // through the table alone. An iteration goes at least one ply beyond the
    // deepest one the root's table entry shows (the host's last, or a
    // worker's): so the workers search the host's present iteration with
    // it, rather than follow behind it, and the busy marks keep them off
    // the nodes it searches. (Before the marks, half of the workers went
    // one ply further still; with them, that is slower.)
    for (;;) {
        int depth = own_depth + 1;
        const HashProbe root = probe_hash(w.player, w.hash_key, 0, 0, -INFINITE_SCORE, INFINITE_SCORE);
        if (root.move) depth = std::max(depth, root.depth + 1);
        if (depth > MAX_PLY - 8) break;
        // A window of OWN_WINDOW around the root entry's score, once it
        // comes from an iteration of some depth; the whole window again
        // after a score outside it.
        int lo = -INFINITE_SCORE, hi = INFINITE_SCORE;
        if (root.move && root.depth >= 4 && std::abs(root.score) < MATE_RANGE) {
            lo = root.score - OWN_WINDOW;
            hi = root.score + OWN_WINDOW;
        }
        PlyState& node = w.plystack[0];
        own_iteration = depth;
        for (;;) {
            node.eval_flags = 1;
            node.pv_length = 0;
            node.extended = 0;
            node.reduction = 0;
            node.depth = 8 * depth;
            node.alpha = lo;
            node.beta = hi;
            node.node_type = PV_NODE;
            node.state = TRY_NULL;
            run_search(processors[0]);
            if (w.stop || thinking.abort_search) break;
            const bool outside = (lo > -INFINITE_SCORE && node.best_score <= lo) ||
                                 (hi < INFINITE_SCORE && node.best_score >= hi);
            if (!outside) break;
            lo = -INFINITE_SCORE;
            hi = INFINITE_SCORE;
        }
        own_iteration = 0;
        if (own_superseded) {
            // Another process finished this iteration: on to the next one,
            // unless a message ends the search as well.
            own_superseded = false;
            if (!own_search_must_end() && !w.stop) {
                thinking.abort_search = false;
                unwind(w, 0);
                continue;
            }
        }
        if (w.stop || thinking.abort_search) break;
        own_depth = depth;
    }
    own_search_nodes += int64_t(w.nodes);
    unwind(w, 0);
    own_search_running = false;
    leave_job();
    thinking.abort_search = false;
}
