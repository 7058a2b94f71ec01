// Parallel search in one process: the processor (thread) records, the pool
// of searcher blocks, and splitting a node among idle processors.
#pragma once

#include <atomic>

#include "eval/eval.h"
#include "search/hooks.h"

// The Processor record, processors, n_processors and n_idle are declared
// with the Searcher (search/stack.h), the split calls the search makes in
// search/hooks.h; this folder defines them.

constexpr int MAX_SEARCHER_BLOCKS = 128;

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
