// Placeholder split-point operations until threads land: with one thread no
// node is ever split, so no searcher has a master and none of these runs.
#include "parallel/parallel.h"

bool get_split_move(Searcher&) { return false; }
void signal_cutoff(Searcher&) {}
Searcher* join_split(Processor&, Searcher&) { return nullptr; }
