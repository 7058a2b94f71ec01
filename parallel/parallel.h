// Parallel search in one process: the processor (thread) records, the pool
// of searcher blocks, and splitting a node among idle processors.
//
// Locks: split_lock (blocks, attaching and joining, worker lists, processor
// hand-over) before a split point's own lock (its move picker and shared
// bound); no thread holds two split points' locks at once. A processor's state is written with release and read with acquire, and
// its `searcher` is written before its state: whoever sees PROC_WORKING sees
// the searcher it was given.
#pragma once

#include <atomic>

#include "board/board.h"
#include "eval/eval.h"

constexpr int MAX_PROCESSORS = 8;
constexpr int MAX_SEARCHER_BLOCKS = 128;
// Idle processors that join one split at most, besides the splitter.
constexpr int MAX_SPLIT_HELPERS = 4;

constexpr int PROC_STARTING = 0, PROC_PARKED = 1, PROC_IDLE = 2, PROC_WORKING = 3,
              PROC_GONE = 4, PROC_HANDBACK = 5;

struct Processor {
    Searcher* searcher = nullptr;
    std::atomic<int> state{PROC_GONE};
    PawnHashEntry* pawn_table = nullptr;
    EvalHashEntry* eval_table = nullptr;

    int load_state() const { return state.load(std::memory_order_acquire); }
    void set_state(int s) { state.store(s, std::memory_order_release); }
};

// One step of a busy wait: tells the core that this thread only spins, which
// leaves more of it to the other thread on the same core.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

extern Processor processors[MAX_PROCESSORS];
extern int n_processors;
extern std::atomic<int> n_idle;  // processors waiting in PROC_IDLE; changed under split_lock
extern Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];

extern int SMP_SPLIT_DEPTH;      // plies
extern int CLUSTER_SPLIT_DEPTH;  // plies

// Start-up bookkeeping: processor 0 bound to block 0 (the root searcher),
// with its evaluation and pawn tables at their preset sizes.
void init_processors();
// Sets the processor count (1..8): "+ Thread %d started." for each thread
// started, "- Thread %d terminated." for each one ended. A thread that cannot
// be started (no memory for its tables, no thread) leaves the count where it
// got to, with one line saying so.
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

// ---------------------------------------------------------------- splitting

// Offers the node at s.pstack for splitting; true when it split and the
// calling processor now works on a new worker searcher (processors[
// s.processor_id].searcher), which it continues at its node's state.
bool try_split(Searcher& s);
// Gives processor i a worker searcher for split point s. Caller holds
// split_lock. False when no block is free.
bool attach_worker(Searcher& s, int i);

// Split-point operations used by the search state machine.
// A worker at its split node takes the split point's next move into its own
// entry (current_move, legal_moves and the picker fields); false when none is left.
bool get_split_move(Searcher& w);
// Folds a finished worker's counters, bound and principal variation into its
// split point. Caller holds split_lock and m.lock.
void merge_worker(Searcher& w, Searcher& m);
// A worker failed high at the split node of m: stops m's other workers once.
void signal_cutoff(Searcher& m);
// Sets `stop` on every worker of m and of their own split points, and tells
// the processes working for m to stop. Caller holds split_lock.
void stop_workers(Searcher& m);
// End of a worker's search: merges it into its split point. Returns the split
// point when this worker was the last one and its processor now continues it
// (the caller stores the split node's table entry, unless the split point
// was stopped, and finishes the node), or nullptr when the processor goes idle.
Searcher* join_split(Processor& p, Searcher& w);
