// Parallel search in one process: the processor (thread) records, the pool
// of searcher blocks, and splitting a node among idle processors.
//
// Locks: split_lock (blocks, attaching and joining, worker lists, processor
// hand-over) before a split point's own lock (its move picker and shared
// bound); no thread holds two split points' locks at once. A processor's
// state is written with release and read with acquire, and its `searcher`
// is written before its state: whoever sees PROC_WORKING sees the searcher
// it was given.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "eval/eval.h"
#include "search/hooks.h"

// The Processor record, processors, n_processors and n_idle are declared
// with the Searcher (searcher/searcher.h), the split calls the search makes in
// search/hooks.h; this folder defines them.

constexpr int MAX_SEARCHER_BLOCKS = 128;
// Idle processors that join one split at most, besides the splitter.
constexpr int MAX_SPLIT_HELPERS = 4;
// Workers of one split point at most, late joiners included.
constexpr int MAX_SPLIT_WORKERS = 8;

// One step of a busy wait: tells the core that this thread only spins, which
// leaves more of it to the other thread on the same core.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Idle processors that have waited for work longer than STARVING_WAIT_US.
// While there is one, try_split also splits nodes STARVING_SPLIT_PLIES
// shallower than smp_depth: at eight threads a thread that went idle often
// found no split point for a millisecond or more while the seven others
// searched, as nodes of more than smp_depth plies finish a move only now
// and then. (Splitting the shallower nodes at all times, a lower smp_depth,
// costs about as much as it gives.)
constexpr int STARVING_WAIT_US = 30;
constexpr int STARVING_SPLIT_PLIES = 2;
extern std::atomic<int> n_starving;

// A node is given to other threads only once its search so far (the first
// move, and the null-move and internal-deepening searches before it) has
// taken SPLIT_MIN_NODES nodes. In endgames that a table full of hits takes
// thirty plies deep, nodes of many plies finish in a few dozen nodes; split
// by depth alone, they cost more in splits and joins than the helpers gave
// back (four threads then reached a depth later than one).
constexpr uint64_t SPLIT_MIN_NODES = 100;

// One idle processor's wait for work, ticked every few dozen spins: counts
// in n_starving from STARVING_WAIT_US after the first tick until it ends.
// Only its own thread uses it.
class IdleWait {
  public:
    IdleWait() = default;
    IdleWait(const IdleWait&) = delete;
    IdleWait& operator=(const IdleWait&) = delete;
    ~IdleWait() { end(); }
    // The wait is over (work came, or a message that runs a job).
    void end() {
        if (starving_) n_starving.fetch_sub(1, std::memory_order_relaxed);
        started_ = starving_ = false;
    }
    void tick() {
        if (starving_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            since_ = now;
            started_ = true;
        } else if (now - since_ > std::chrono::microseconds(STARVING_WAIT_US)) {
            starving_ = true;
            n_starving.fetch_add(1, std::memory_order_relaxed);
        }
    }
    bool starving() const { return starving_; }

  private:
    std::chrono::steady_clock::time_point since_;
    bool started_ = false;
    bool starving_ = false;
};

// Attaches idle processor p to a running split point that has work left
// for it (a late join); false when there is none. The idle loops call it
// every few microseconds.
bool late_join(Processor& p);
// Waits while processor p stays PROC_IDLE: spins, so that it starts at once
// on the work a split gives it, and now and then lets another thread have
// the core, which matters when there are more threads than cores.
inline void spin_while_idle(Processor& p) {
    IdleWait wait;
    for (unsigned i = 1; p.load_state() == PROC_IDLE; i++) {
        cpu_relax();
        if (i % 16 == 0 && late_join(p)) return;
        if (i % 64 == 0) {
            std::this_thread::yield();
            wait.tick();
        }
    }
}

extern Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];

// Plies; atomic, as "smp_depth" and "cluster_depth" may come during a search.
extern std::atomic<int> SMP_SPLIT_DEPTH;
extern std::atomic<int> CLUSTER_SPLIT_DEPTH;

// Start-up bookkeeping: processor 0 bound to block 0 (the root searcher),
// with its evaluation and pawn tables at their preset sizes.
void init_processors();
// Sets the processor count (1..8): "+ Thread %d started." for each thread
// started, "- Thread %d terminated." for each one ended. When a thread cannot
// be started (no memory for its tables, no thread) the count stays as it
// was, with one line saying so.
void set_processors(int n);
// Starts the thread of processor i (1..7) with its tables and waits until it
// has parked. False, with nothing started, when that fails.
bool start_thread(int i);
// Drops a processor: its thread (if any) is told to end and joined, then its
// searcher and its evaluation tables go.
void remove_processor(Processor& p);
// Ends and joins every processor thread (before the process ends).
void stop_processor_threads();
// Blocks in use, block 0 (the root searcher) included; for tests and tools.
int blocks_in_use();

// The block pool, under split_lock: every block but 0 free again (start-up),
// a free block taken for a processor (marked in use; null when none is
// left; one the processor ran last if one was given back lately) or given
// back, and the count of free ones.
void reset_block_pool();
Searcher* take_block(int processor);
void release_block(Searcher& b);
int free_block_count();

// ---------------------------------------------------------------- splitting
// try_split, get_split_move, signal_cutoff and join_split, which the search
// calls, are declared in search/hooks.h.

// Gives processor i a worker searcher for split point s. Caller holds
// split_lock. False when no block is free.
bool attach_worker(Searcher& s, int i);
// The open split point with the most depth left, more than min_plies,
// that another process may join late (not the root's, not stopped, no fail
// high, moves left in its picker, a local worker still at work); nullptr
// when there is none. Caller holds split_lock.
Searcher* open_split_for_hosts(int min_plies);
// Folds a finished worker's counters, bound and principal variation into its
// split point. Caller holds split_lock and m.lock.
void merge_worker(Searcher& w, Searcher& m);
// Sets `stop` on every worker of m and of their own split points, and tells
// the processes working for m to stop. Caller holds split_lock.
void stop_workers(Searcher& m);
