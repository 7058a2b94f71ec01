// Parallel search in one process: the processor (thread) records, the pool
// of searcher blocks, and splitting a node among idle processors.
#pragma once

#include <atomic>

#include "board/board.h"
#include "eval/eval.h"

constexpr int MAX_PROCESSORS = 8;
constexpr int MAX_SEARCHER_BLOCKS = 128;

constexpr int PROC_STARTING = 0, PROC_PARKED = 1, PROC_IDLE = 2, PROC_WORKING = 3,
              PROC_GONE = 4, PROC_HANDBACK = 5;

struct Processor {
    Searcher* searcher = nullptr;
    std::atomic<int> state{PROC_GONE};
    PawnHashEntry* pawn_table = nullptr;
    EvalHashEntry* eval_table = nullptr;
};

extern Processor processors[MAX_PROCESSORS];
extern int n_processors;
extern std::atomic<int> n_idle;
extern Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];

extern int SMP_SPLIT_DEPTH;      // plies
extern int CLUSTER_SPLIT_DEPTH;  // plies

// Start-up bookkeeping: processor 0 bound to block 0 (the root searcher),
// with its evaluation and pawn tables at their preset sizes.
void init_processors();
// Sets the processor count (1..8); prints a line per thread started or stopped.
// Until the processor threads exist the count stays 1 and nothing is printed.
void set_processors(int n);
// Drops a processor: no searcher, its evaluation tables freed, PROC_GONE
// (its thread, if any, ends at its next look at the state).
void remove_processor(Processor& p);
// Offers the node at s.pstack for splitting; true when it split and the
// calling processor now works on a new worker searcher.
bool try_split(Searcher& s);

// Split-point operations used by the search state machine.
// A worker at its split node takes the split point's next move into its own
// entry (current_move, legal_moves and the picker fields); false when none is left.
bool get_split_move(Searcher& w);
// A worker failed high at the split node of m: stops m's other workers once.
void signal_cutoff(Searcher& m);
// End of a worker's search: merges it into its split point. Returns the split
// point when this worker was the last one and its processor now continues it
// (the caller stores the split node's table entry and finishes the node), or
// nullptr when the processor goes idle.
Searcher* join_split(Processor& p, Searcher& w);
