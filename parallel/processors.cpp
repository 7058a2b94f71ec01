// Processor records and the searcher-block pool: start-up bookkeeping for
// processor 0. (A processor's loop, idle states included, is run_search.)
#include "eval/eval.h"
#include "parallel/parallel.h"

Processor processors[MAX_PROCESSORS];
int n_processors = 1;
std::atomic<int> n_idle{0};
Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];
int SMP_SPLIT_DEPTH = 4;
int CLUSTER_SPLIT_DEPTH = 8;

void init_processors() {
    n_idle = 0;
    n_processors = 1;
    for (Searcher& s : searcher_blocks) {
        s.stop = 0;
        s.in_use = 0;
        s.processor_id = 0;
        s.master = nullptr;
        s.n_workers = 0;
        for (Searcher*& w : s.workers) w = nullptr;
        s.n_host_workers = 0;
    }
    Processor& p = processors[0];
    resize_eval_hash(p, 0);
    resize_pawn_hash(p, 0);
    Searcher& root = searcher_blocks[0];
    root.in_use = 1;
    root.processor_id = 0;
    p.searcher = &root;
    p.state = PROC_WORKING;
    root_searcher = &root;
}

void set_processors(int) {
    // One processor until the processor threads arrive; "mt" reports the
    // count in force.
}

void remove_processor(Processor& p) {
    p.searcher = nullptr;
    free_eval_tables(p);
    p.state = PROC_GONE;
}
