// Splitting a node among idle processors, and joining: a split point stays
// where it is while every processor that takes part, the splitter included,
// searches its remaining moves in a worker searcher of its own; the last
// worker to finish continues the split point.
#include <algorithm>
#include <atomic>
#include <utility>

#include "console/console.h"
#include "parallel/host_calls.h"
#include "parallel/parallel.h"

namespace {

// The free blocks by index, taken and given back only under split_lock.
// The block given back last is taken first, while its memory is still in
// the cache; a scan of the blocks' own flags would touch 128 far-apart lines.
int free_list[MAX_SEARCHER_BLOCKS];
int n_free = 0;

// The split points with workers of this process, under split_lock: an idle
// processor may join one of them late (see late_join).
// open_count counts the live split points that have not closed (see
// close_split), for the idle processors' unlocked look.
Searcher* live_splits[MAX_SEARCHER_BLOCKS];
int n_live = 0;
std::atomic<int> open_count{0};

// A split point closes to late joiners once: when its picker runs dry or
// reaches the losing captures, at a fail high, or when its last worker joins.
void close_split(Searcher& s) {
    if (s.split_closed.exchange(1, std::memory_order_relaxed) == 0)
        open_count.fetch_sub(1, std::memory_order_relaxed);
}

void add_live(Searcher& s) {
    live_splits[n_live++] = &s;
    s.split_closed.store(0, std::memory_order_relaxed);
    open_count.fetch_add(1, std::memory_order_relaxed);
}

void remove_live(Searcher& s) {
    close_split(s);
    for (int k = 0; k < n_live; k++)
        if (live_splits[k] == &s) {
            live_splits[k] = live_splits[--n_live];
            return;
        }
}

void add_worker(Searcher& m, Searcher* w) {
    for (Searcher*& slot : m.workers)
        if (!slot) {
            slot = w;
            break;
        }
    m.n_workers++;
}

void remove_worker(Searcher& m, const Searcher* w) {
    for (Searcher*& slot : m.workers)
        if (slot == w) {
            slot = nullptr;
            break;
        }
    m.n_workers--;
}

// A worker's better score at the split node, with its move, bound and
// window, goes to the split point.
bool take_better_score(PlyState& me, const PlyState& we) {
    if (we.best_score <= me.best_score) return false;
    me.best_score = we.best_score;
    me.best_move = we.best_move;
    me.bound = we.bound;
    me.alpha = we.alpha;
    me.beta = we.beta;
    return true;
}

}  // namespace

void reset_block_pool() {
    n_free = 0;
    n_live = 0;
    open_count = 0;
    for (int i = MAX_SEARCHER_BLOCKS - 1; i >= 0; i--) {
        Searcher& b = searcher_blocks[i];
        b.in_use = i == 0;  // block 0 is the root searcher's for good
        if (i != 0) free_list[n_free++] = i;
    }
}

Searcher* take_block(int processor) {
    if (n_free == 0) return nullptr;
    // Among the blocks given back last, one that this processor ran before:
    // its ply stack is more likely still in this core's cache than in
    // another's (at four threads 2 to 4 % more nodes per second).
    constexpr int LOOK_BACK = 16;
    for (int k = n_free - 1; k >= 0 && k >= n_free - LOOK_BACK; k--)
        if (searcher_blocks[free_list[k]].processor_id == processor) {
            std::swap(free_list[k], free_list[n_free - 1]);
            break;
        }
    Searcher& b = searcher_blocks[free_list[--n_free]];
    b.in_use = 1;
    return &b;
}

void release_block(Searcher& b) {
    b.in_use = 0;
    b.master = nullptr;
    free_list[n_free++] = int(&b - searcher_blocks);
}

int free_block_count() { return n_free; }

bool try_split(Searcher& s) {
    PlyState* ps = s.pstack;
    const int d = ps->depth >> 3;
    // Shallower nodes too while a processor starves (see n_starving); the
    // starving count is read only where it can matter.
    bool to_threads = false;
    if (n_idle.load(std::memory_order_relaxed) > 0) {
        const int min_plies = SMP_SPLIT_DEPTH;
        to_threads = d > min_plies ||
                     (min_plies > 1 && d > std::max(min_plies - STARVING_SPLIT_PLIES, 1) &&
                      n_starving.load(std::memory_order_relaxed) > 0);
    }
    if (to_threads && s.nodes - ps->entry_nodes < SPLIT_MIN_NODES) to_threads = false;
    const bool to_hosts = s.ply > 0 && d > CLUSTER_SPLIT_DEPTH && hosts_waiting_for_work();
    if (!to_threads && !to_hosts) return false;
    // A worker never splits the node its work began at (its moves come from
    // its split point's picker); a searcher of its own (the root searcher,
    // a cluster job) may split its first node too, so that the first node
    // below each root move is shared. Nor among the losing captures or the
    // check evasions, nor a node with moves put off for another process
    // (the split point's picker would not give them).
    if (s.stop || (s.master && s.ply == s.stop_ply) || ps->stage > 5 || ps->n_deferred > 0)
        return false;

    std::lock_guard<SpinLock> guard(split_lock);
    // A stop that came in since the test above would not reach the new
    // workers (they start unstopped).
    if (s.stop) return false;
    // One block for each helper and one for the splitter: without two free
    // blocks nothing is split.
    const int free = n_free;
    if (free < 2) return false;

    if (to_hosts) split_to_hosts(s);

    int helpers[MAX_SPLIT_HELPERS];
    int n_helpers = 0;
    if (to_threads) {
        const int room = std::min(MAX_SPLIT_HELPERS, free - 1);
        for (int i = 0; i < n_processors && n_helpers < room; i++)
            if (i != s.processor_id && processors[i].load_state() == PROC_IDLE &&
                attach_worker(s, i))
                helpers[n_helpers++] = i;
    }
    if (s.n_workers == 0 && s.n_host_workers == 0) return false;

    s.splits++;
    s.cutoff_signalled = 0;
    add_live(s);
    attach_worker(s, s.processor_id);  // the splitter works on a copy too
    for (int k = 0; k < n_helpers; k++) processors[helpers[k]].set_state(PROC_WORKING);
    return true;
}

bool attach_worker(Searcher& s, int i) {
    Searcher* w = take_block(i);
    if (!w) return false;
    w->copy_for_split(s);
    w->master = &s;
    w->stop = 0;
    w->cutoff_signalled = 0;
    w->processor_id = i;
    w->stop_ply = s.ply;
    PlyState& e = w->plystack[s.ply];
    e.pv_length = s.ply;
    e.best_move = 0;
    w->n_host_workers = 0;
    w->n_workers = 0;
    for (Searcher*& slot : w->workers) slot = nullptr;
    w->nodes = 0;
    w->qnodes = 0;
    w->poll_mark = 0;
    // A reused block's old mark would keep it from polling messages until
    // its nodes passed it.
    w->message_mark = 0;
    w->full_evals = w->lazy_evals = w->splits = w->bad_splits = w->egbb_probes = 0;
    processors[i].searcher = w;
    add_worker(s, w);
    return true;
}

bool get_split_move(Searcher& w) {
    Searcher& m = *w.master;
    std::unique_lock<SpinLock> guard(m.lock);
    PlyState& me = *m.pstack;
    Move move;
    if (m.ply == 0) {
        // A root split: the root moves in their order, from the root's list.
        move = me.current_index < me.count ? me.moves[me.current_index] : 0;
        if (move) {
            relaxed_store(me.current_index, me.current_index + 1);
            relaxed_store(me.current_move, move);
        }
    } else {
        move = m.next_move();
    }
    if (!move || me.stage > 5) close_split(m);
    // Beyond the moves of the picker: the last local worker searches the
    // moves still out with other processes itself rather than wait for them.
    bool taken_back = false;
    if (!move && m.n_host_workers > 0) {
        guard.unlock();
        move = take_back_host_move(m, w.processor_id);
        guard.lock();
        taken_back = move != 0;
    }
    if (!move) return false;
    PlyState& we = *w.pstack;
    // What the depth adjustment reads of the move's place in the list.
    we.count = me.count;
    we.current_index = me.current_index;
    we.current_move = move;
    const int k = me.current_index - 1;
    if (k >= 0) {
        we.moves[k] = me.moves[k];
        we.scores[k] = me.scores[k];
    }
    we.stage = me.stage;
    if (!taken_back) me.legal_moves++;  // a handed-out move counted already
    we.legal_moves = me.legal_moves;
    // The best score so far, and its window, go to whichever side is behind.
    if (!take_better_score(me, we) && we.best_score < me.best_score) {
        we.best_score = me.best_score;
        we.bound = me.bound;
        we.alpha = me.alpha;
        we.beta = me.beta;
        we.best_move = 0;
    }
    return true;
}

void merge_worker(Searcher& w, Searcher& m) {
    m.nodes += w.nodes;
    m.qnodes += w.qnodes;
    // Summed with the node counts, so that the split point's distance to
    // its next input poll stays what it was.
    m.poll_mark += w.poll_mark;
    m.full_evals += w.full_evals;
    m.lazy_evals += w.lazy_evals;
    m.splits += w.splits;
    m.bad_splits += w.bad_splits;
    m.egbb_probes += w.egbb_probes;

    const int sp = m.ply;
    w.ply = sp;
    w.hply = m.hply;
    w.pstack = w.plystack + sp;
    const PlyState& we = w.plystack[sp];
    PlyState& me = m.plystack[sp];
    take_better_score(me, we);
    if (we.best_move != 0 && we.best_move == me.best_move) {
        if (we.bound == EXACT) {
            const int end = std::min(we.pv_length, MAX_PLY);
            for (int i = sp; i < end; i++) me.pv[i] = we.pv[i];
            me.pv_length = end;
        }
        for (int i = sp, end = Searcher::split_killer_end(m); i < end; i++) {
            m.plystack[i].killers[0] = w.plystack[i].killers[0];
            m.plystack[i].killers[1] = w.plystack[i].killers[1];
        }
    }
    remove_worker(m, &w);
}

Searcher* join_split(Processor& p, Searcher& w) {
    Searcher& m = *w.master;
    int remote;
    {
        std::lock_guard<SpinLock> guard(split_lock);
        int left;
        {
            std::lock_guard<SpinLock> m_guard(m.lock);
            merge_worker(w, m);
            left = m.n_workers;
            remote = m.n_host_workers;
        }
        if (left == 0) remove_live(m);
        if (left > 0) {
            // Others still work here: the last of them continues m.
            release_block(w);
            if (p.load_state() == PROC_WORKING) {
                p.searcher = nullptr;
                p.set_state(PROC_IDLE);
            }
            return nullptr;
        }
        if (remote == 0) {
            p.searcher = &m;
            m.processor_id = w.processor_id;
            release_block(w);
            return &m;
        }
    }
    // The last thread waits for the other processes' results.
    wait_for_host_workers(p, m);
    std::lock_guard<SpinLock> guard(split_lock);
    p.searcher = &m;
    m.processor_id = w.processor_id;
    release_block(w);
    return &m;
}

void signal_cutoff(Searcher& m) {
    std::lock_guard<SpinLock> guard(split_lock);
    // Flag and count inside the lock: two fail highs at once count once.
    if (m.cutoff_signalled) return;
    m.cutoff_signalled = 1;
    remove_live(m);
    m.bad_splits++;
    stop_workers(m);
}

void stop_workers(Searcher& m) {
    // Worker lists change only under split_lock, which the caller holds, so
    // no split point's own lock is needed to walk them: split point locks
    // never nest (blocks change places in the tree from split to split).
    for (Searcher* w : m.workers) {
        if (!w) continue;
        // Its own stop before its workers': whichever of them finishes last
        // then finds w stopped and stores nothing for it.
        w->stop = 1;
        if (w->n_workers != 0) stop_workers(*w);
    }
    if (m.n_host_workers > 0) {
        std::lock_guard<SpinLock> guard(m.lock);
        stop_host_workers(m);
    }
}

// Late join: beyond the split of a node with a searched first move, an idle
// processor attaches itself to a split point that already runs, so that
// the last moves of a split are not searched by one thread while others
// wait for a new split. It takes the split point with the most depth left
// (ties: fewer workers) among those not stopped, without a fail high, with
// moves left in their picker (not yet the losing captures or evasions) and
// with room for another worker.
bool late_join(Processor& p) {
    if (open_count.load(std::memory_order_relaxed) <= 0) return false;
    std::lock_guard<SpinLock> guard(split_lock);
    if (p.load_state() != PROC_IDLE || n_free == 0) return false;
    Searcher* best = nullptr;
    for (int k = 0; k < n_live; k++) {
        Searcher* s = live_splits[k];
        if (s->stop || s->cutoff_signalled || s->n_workers == 0 ||
            s->n_workers >= MAX_SPLIT_WORKERS || s->split_closed.load(std::memory_order_relaxed))
            continue;
        if (!best || s->pstack->depth > best->pstack->depth ||
            (s->pstack->depth == best->pstack->depth && s->n_workers < best->n_workers))
            best = s;
    }
    if (!best) return false;
    const int i = int(&p - processors);
    {
        // The split node's entry changes under its lock as workers take moves.
        std::lock_guard<SpinLock> m_guard(best->lock);
        if (!attach_worker(*best, i)) return false;
    }
    p.set_state(PROC_WORKING);
    return true;
}

Searcher* open_split_for_hosts(int min_plies) {
    Searcher* best = nullptr;
    for (int k = 0; k < n_live; k++) {
        Searcher* s = live_splits[k];
        // The root's own split hands root moves from its list, not by the
        // picker that jobs are taken with.
        if (s->ply == 0 || s->stop || s->cutoff_signalled || s->n_workers == 0 ||
            s->split_closed.load(std::memory_order_relaxed) || (s->pstack->depth >> 3) <= min_plies)
            continue;
        if (!best || s->pstack->depth > best->pstack->depth) best = s;
    }
    return best;
}
