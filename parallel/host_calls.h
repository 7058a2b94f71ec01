// What a split asks of the other processes of a cluster. Declared here, where
// the split points live, and defined by cluster/; with one process they do
// nothing (no process ever waits for work, no split point has host workers).
#pragma once

#include "board/board.h"

struct Searcher;
struct Processor;

// Whether some process waits for work (the pre-test of a split, unlocked).
bool hosts_waiting_for_work();
// Hands the next moves of the node at s.pstack, one each, to processes
// waiting for work, recording them in s.n_host_workers and s.host_workers.
// Caller holds split_lock.
void split_to_hosts(Searcher& s);
// Tells every process working for split point m to stop (QUIT). Caller
// holds split_lock and m.lock.
void stop_host_workers(Searcher& m);
// The last local worker of split point m, whose picker has run dry, takes
// back the move handed last to a process still working for m, so that no
// processor stands still while that process searches: the process is told
// to stop (QUIT) and its result, should it come, no longer counts. 0 when m
// is stopped, has a fail high, has other local workers or no process
// working for it. Called with no lock held by that worker, running on
// `processor` (processor 0 serves the messages that came first).
Move take_back_host_move(Searcher& m, int processor);
// The last worker of m on processor p waits here until every process working
// for m has sent its result (m.n_host_workers is 0). Called without locks.
void wait_for_host_workers(Processor& p, Searcher& m);
