// Placeholder definitions until the bitbase loader lands.
#include "bitbase/bitbase.h"
#include "board/board.h"

char egbb_path[256] = "./egbb/";
int egbb_cache_size = 4;
int egbb_load_type = 1;
int egbb_loaded = 0;
std::atomic<int> bitbase_loader_done{0};
void start_bitbase_loader() { bitbase_loader_done = 1; }
void bitbase_loader() {}
int load_bitbases(const char*, int) { return 0; }
int Searcher::probe_bitbase(int&) { return 0; }
