// Placeholder definitions until the processors land.
#include "parallel/parallel.h"

Processor processors[MAX_PROCESSORS];
int n_processors = 1;
std::atomic<int> n_idle{0};
Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];
int SMP_SPLIT_DEPTH = 4;
int CLUSTER_SPLIT_DEPTH = 8;
void init_processors() {}
void set_processors(int) {}
bool try_split(Searcher&) { return false; }
