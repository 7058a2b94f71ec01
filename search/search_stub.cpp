// Placeholder definitions until the search lands.
#include "search/search.h"
#include "parallel/parallel.h"

// Each function here ignores its arguments and does nothing or returns a constant, so no node is
// searched and no table is allocated.
int hash_age = 0;
int history_table[2][4096];
uint64_t root_node_counts[256];
void resize_hash(uint32_t) {}
uint32_t hash_buckets() { return 256; }
void clear_hash() {}
void run_search(Processor&) {}
uint64_t Searcher::perft(int) { return 0; }
Move Searcher::next_move() { return 0; }
Move Searcher::next_qmove() { return 0; }
int Searcher::see(Move) { return 0; }
bool Searcher::is_draw() { return false; }
// Returns move 0 whatever the position, leaving the stack and node counters untouched.
Move Searcher::search() { return 0; }
