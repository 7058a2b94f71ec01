// The side of a process that hands work out: the start and end of the
// host's searches, the queue of processes asking for work, single moves of
// a split node sent to them, their results merged back, and stops passed on.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "cluster/cluster_internal.h"
#include "console/console.h"
#include "parallel/parallel.h"
#include "search/search.h"

namespace {

// Ranks waiting for work, in order of arrival; guarded by split_lock (the
// length is read unlocked by the pre-test of a split).
int help_queue[MAX_SEARCHER_BLOCKS];
std::atomic<int> help_queue_length{0};

void drop_first_request() {
    const int n = help_queue_length.load();
    for (int i = 1; i < n; i++) help_queue[i - 1] = help_queue[i];
    help_queue_length = n - 1;
}

// A move that may be played at s's position (s's move lists stay untouched).
bool legal_here(Searcher& s, Move m) {
    if (m == 0 || !s.is_pseudo_legal(m) || s.hply >= MAX_HISTORY - 1) return false;
    s.make_move(m);
    const bool legal = !s.attacked(s.player, s.king_square(s.opponent));
    s.unmake_move();
    return legal;
}

// End (exclusive) of the part of a reported variation that can be played
// from the split node of l, its first move being the split move.
int playable_pv_end(Searcher& l, const MergeRecord& r) {
    const int from = l.ply;
    int end = from;
    while (end < r.pv_length && legal_here(l, Move(r.pv[end]))) {
        l.make_move(Move(r.pv[end]));
        end++;
    }
    for (int i = from; i < end; i++) l.unmake_move();
    return end;
}

// Hand-outs of each block, counted under split_lock: the split identity
// sent with a job names the block and its hand-out, so that a MERGE that
// comes after its split point was given up (below) is known as stale even
// when the block has since split again for the same processes.
std::atomic<uint32_t> block_rounds[MAX_SEARCHER_BLOCKS];
constexpr uint32_t ROUND_MASK = 0xffffff;

// How long a stopped split point gives the processes working for it to
// answer its QUIT before it goes on without them. A process that answers
// QUIT in time is not held up; one that is stalled (stopped, swapped out, a
// slow link) is not waited for.
constexpr int QUIT_GRACE_MS = 50;

}  // namespace

int split_identity(int block) {
    return block + MAX_SEARCHER_BLOCKS * int(block_rounds[block] & ROUND_MASK);
}

// The block named by a split identity, when the identity is its current one;
// else -1. Caller holds split_lock.
static int named_block(int32_t identity) {
    if (identity < 0) return -1;
    const int b = identity % MAX_SEARCHER_BLOCKS;
    return split_identity(b) == identity ? b : -1;
}

int block_index(const Searcher& s) {
    const ptrdiff_t i = &s - searcher_blocks;
    return i >= 0 && i < MAX_SEARCHER_BLOCKS ? int(i) : -1;
}

// ---------------------------------------------------------------- host searches

void send_init(const char* fen, const uint32_t* moves, int move_count) {
    static InitRecord r;
    memset(&r, 0, sizeof r);
    snprintf(r.fen, sizeof r.fen, "%s", fen);
    r.move_count = std::clamp(move_count, 0, INIT_MOVES);
    for (int i = 0; i < r.move_count; i++) r.moves[i] = int32_t(moves[i]);
    search_serial++;
    search_active = true;
    for (int rank = 1; rank < n_hosts; rank++) send_init_record(rank, r);
}

void send_relax() {
    decline_help_requests();
    for (int rank = 1; rank < n_hosts; rank++) send_empty(rank, RELAX);
    search_active = false;
}

// ---------------------------------------------------------------- requests for work

bool hosts_waiting_for_work() { return help_queue_length.load(std::memory_order_relaxed) > 0; }

void queue_help_request(int source) {
    if (source == host_id || source < 0 || source >= n_hosts) return;
    {
        std::lock_guard<SpinLock> guard(split_lock);
        // Busy: the host during its search, a worker in a job. A process
        // that has nothing to hand out says so at once.
        const bool busy = host_id == 0 ? search_active.load() : job_running.load();
        const int n = help_queue_length.load();
        const bool queued = std::find(help_queue, help_queue + n, source) != help_queue + n;
        if (busy && !queued && n < MAX_SEARCHER_BLOCKS) {
            help_queue[n] = source;
            help_queue_length = n + 1;
            return;
        }
        if (queued) return;  // one request per peer is outstanding at most
    }
    send_empty(source, CANCEL);
}

void decline_help_requests() {
    std::lock_guard<SpinLock> guard(split_lock);
    const int n = help_queue_length.load();
    for (int i = 0; i < n; i++) send_empty(help_queue[i], CANCEL);
    help_queue_length = 0;
}

namespace {
int help_asked = -1;  // the rank asked last (processor 0 only)
}

void split_answers_help(int source) {
    if (pending_help > 0 && source == help_asked) pending_help--;
}

void ask_for_work_from(int rank) {
    if (rank < 0 || rank >= n_hosts || rank == host_id) return;
    help_asked = rank;
    pending_help++;
    send_empty(rank, HELP);
}

void ask_for_work() {
    {
        std::lock_guard<SpinLock> guard(split_lock);
        for (int i = 0; i < n_processors; i++)
            if (processors[i].state != PROC_IDLE) return;
    }
    int r;
    do r = rand() % n_hosts;
    while (r == host_id);
    help_asked = r;
    pending_help++;
    send_empty(r, HELP);
}

// ---------------------------------------------------------------- split points

bool next_remote_move(Searcher& s, SplitRecord& r) {
    std::lock_guard<SpinLock> guard(s.lock);
    PlyState* ps = s.pstack;
    if (s.ply + 1 > SPLIT_MOVES || s.hply >= MAX_HISTORY - HISTORY_RESERVE) return false;
    for (;;) {
        const Move m = s.next_move();
        if (!m) return false;
        ps->legal_moves++;
        s.push_move(m);
        PlyState* c = s.pstack;
        c->depth = ps->depth - 8;
        if (s.adjust_depth()) {
            s.pop_move();
            continue;
        }
        memset(&r, 0, sizeof r);
        r.split_id[0] = split_identity(block_index(s));
        r.split_id[1] = search_serial;
        r.depth = c->depth;
        r.alpha = -ps->beta;
        r.beta = -ps->alpha;
        r.node_type = ps->next_node_type;
        r.state = TRY_NULL;
        r.extended = c->extended;
        r.reduction = c->reduction;
        r.move_count = s.ply;
        for (int i = 0; i < s.ply; i++) r.moves[i] = int32_t(s.hstack[s.hply - s.ply + i].move);
        s.pop_move();
        return true;
    }
}

void split_to_hosts(Searcher& s) {
    const int d = s.pstack->depth >> 3;
    const int b = block_index(s);
    if (s.ply == 0 || d <= CLUSTER_SPLIT_DEPTH || !hosts_waiting_for_work() || b < 0) return;
    if (s.n_host_workers == 0) block_rounds[b]++;  // a new hand-out of this block
    SplitRecord r;
    while (help_queue_length.load() > 0 && next_remote_move(s, r)) {
        const int rank = help_queue[0];
        {
            std::lock_guard<SpinLock> guard(s.lock);
            s.host_moves[s.n_host_workers] = Move(r.moves[r.move_count - 1]);
            s.host_workers[s.n_host_workers++] = rank;
        }
        send_split_record(rank, r);
        drop_first_request();
    }
}

void serve_waiting_hosts() {
    if (!hosts_waiting_for_work()) return;
    std::lock_guard<SpinLock> guard(split_lock);
    // Like a thread that joins late: a process asking for work takes the
    // next move of a split point that runs already, rather than wait until
    // the search reaches a new node deep enough to split.
    while (hosts_waiting_for_work()) {
        Searcher* s = open_split_for_hosts(CLUSTER_SPLIT_DEPTH);
        if (!s) return;
        const int before = help_queue_length.load();
        split_to_hosts(*s);
        if (help_queue_length.load() == before) return;  // its picker ran dry meanwhile
    }
}

void stop_host_workers(Searcher& m) {
    const int id = split_identity(block_index(m));
    for (int i = 0; i < m.n_host_workers; i++) send_quit(m.host_workers[i], id);
}

Move take_back_host_move(Searcher& m, int processor) {
    if (n_hosts <= 1) return 0;
    // Results that have come in meanwhile first: most jobs are done, or
    // nearly, when the picker runs dry, and a move taken back would be
    // searched twice. Only processor 0 serves messages.
    if (processor == 0) handle_messages(processors[0]);
    std::lock_guard<SpinLock> blocks(split_lock);
    std::lock_guard<SpinLock> guard(m.lock);
    if (m.n_host_workers <= 0 || m.n_workers != 1 || m.stop || m.cutoff_signalled ||
        thinking.abort_search)
        return 0;
    // The youngest job: the one furthest from its end.
    const int k = --m.n_host_workers;
    send_quit(m.host_workers[k], split_identity(block_index(m)));
    jobs_taken_back++;
    return m.host_moves[k];
}

void wait_for_host_workers(Processor& p, Searcher& m) {
    bool quit_sent = false;
    int aborted_at = 0;
    bool aborted = false;
    for (unsigned i = 1;; i++) {
        {
            std::lock_guard<SpinLock> guard(m.lock);
            if (m.n_host_workers == 0) return;
            if (!quit_sent && (thinking.abort_search || m.stop)) {
                stop_host_workers(m);
                quit_sent = true;
            }
        }
        // The whole search stops (the clock, "?", "quit", or the job's own
        // QUIT): after a short grace the processes that have not answered
        // are given up. Their split identity is void from then on, so their
        // MERGE, should it come, is dropped as stale. A cutoff alone (m's
        // stop) waits on: the block may split again only once its results
        // are in, and the clock still ends the wait.
        if (thinking.abort_search && !aborted) {
            aborted = true;
            aborted_at = get_time();
            if (!quit_sent) {
                std::lock_guard<SpinLock> guard(m.lock);
                stop_host_workers(m);
                quit_sent = true;
            }
        }
        if (aborted && get_time() - aborted_at >= QUIT_GRACE_MS) {
            std::lock_guard<SpinLock> blocks(split_lock);
            std::lock_guard<SpinLock> guard(m.lock);
            jobs_abandoned += m.n_host_workers;
            m.n_host_workers = 0;
            const int b = block_index(m);
            if (b >= 0) block_rounds[b]++;
            return;
        }
        if (&p == &processors[0]) {
            handle_messages(p);
            poll_host_input();
        }
        cpu_relax();
        if (i % 64 == 0) std::this_thread::yield();  // more threads than cores
    }
}

// Whether the block lists the source among its processes (under its lock).
static bool lists_host(const Searcher& l, int source) {
    const int* const end = l.host_workers + std::clamp(l.n_host_workers, 0, MAX_SEARCHER_BLOCKS);
    return std::find(l.host_workers, end, source) != end;
}

bool apply_merge(const MergeRecord& r, int source) {
    if (r.split_id[1] != search_serial) return false;
    // The identity and the worker list are read under split_lock, under
    // which blocks are freed and taken again, and the block's own lock. While
    // the source is listed, the block stays this split point: its last worker
    // waits for every listed process, and only a give-up after QUIT, under
    // both locks, clears the list.
    std::unique_lock<SpinLock> blocks(split_lock);
    const int b = named_block(r.split_id[0]);
    if (b < 0 || !searcher_blocks[b].in_use) return false;
    Searcher& l = searcher_blocks[b];
    std::unique_lock<SpinLock> guard(l.lock);
    if (!lists_host(l, source)) return false;
    blocks.unlock();

    PlyState& ps = *l.pstack;
    const Move move = Move(r.move);
    // A result counts only for a move that can be played here, with a score
    // a search can give.
    if (move && r.score > -INFINITE_SCORE && r.score < INFINITE_SCORE && legal_here(l, move) &&
        r.score > ps.best_score) {
        ps.best_score = r.score;
        ps.best_move = move;
        if (r.score > ps.alpha) {
            if (r.score >= ps.beta) {
                // A zero window at beta: a score of beta is already a fail high.
                ps.bound = LOWER;
                guard.unlock();
                signal_cutoff(l);
                guard.lock();
            } else {
                ps.bound = EXACT;
                ps.alpha = r.score;
                // The variation only when it starts with the move and stays
                // inside the record; else none.
                int end = l.ply;
                if (r.pv_length > l.ply && r.pv_length <= MERGE_PV && Move(r.pv[l.ply]) == move)
                    end = playable_pv_end(l, r);
                for (int i = l.ply; i < end; i++) ps.pv[i] = Move(r.pv[i]);
                ps.pv_length = end;
            }
        }
    }
    // The counters and the worker list change under split_lock as well, as
    // the threads' merges and stops read and change them under it. While the
    // block's lock was open for the cutoff, the split point may have given
    // its processes up (and the block gone to another split): then nothing
    // more is written.
    guard.unlock();
    blocks.lock();
    guard.lock();
    if (!l.in_use || named_block(r.split_id[0]) != b) return true;
    l.nodes = l.nodes + uint64_t(std::max<int64_t>(r.nodes, 0));
    l.qnodes = l.qnodes + uint64_t(std::max<int64_t>(r.qnodes, 0));
    l.poll_mark += uint64_t(std::max<int64_t>(r.poll_mark, 0));
    l.full_evals += r.full_evals;
    l.lazy_evals += r.lazy_evals;
    l.splits += r.splits;
    l.bad_splits += r.bad_splits;
    l.egbb_probes += r.egbb_probes;
    // The source works for this split point no more.
    const int listed = std::clamp(l.n_host_workers, 0, MAX_SEARCHER_BLOCKS);
    int kept = 0;
    for (int i = 0; i < listed; i++)
        if (l.host_workers[i] != source) {
            l.host_workers[kept] = l.host_workers[i];
            l.host_moves[kept++] = l.host_moves[i];
        }
    l.n_host_workers = kept;
    return true;
}
