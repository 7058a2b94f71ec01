// Endgame bitbases: the library loaded at start-up on a thread of its own,
// and its probe.
#pragma once

#include <atomic>

#include "search/stack.h"

extern char egbb_path[256];
extern int egbb_cache_size;  // megabytes
extern int egbb_load_type;
extern int egbb_loaded;
// Set while no loader is running: before the loader has been started (so a
// "protover" in the start-up file answers at once) and again once it has
// finished. "protover" and start-up wait for it.
extern std::atomic<int> bitbase_loader_done;

// The library's probe entry point; null unless egbb_loaded.
using EgbbProbe = int (*)(int player, int w_king, int b_king, int piece1, int square1, int piece2,
                          int square2, int piece3, int square3);
extern EgbbProbe egbb_probe;

// The bitbase value of s's position (at most five men) into score; 0 when
// the bitbases do not know it.
int probe_bitbase(Searcher& s, int& score);

// Starts the loader thread (default attributes, never joined).
void start_bitbase_loader();
// Returns once bitbase_loader_done is set.
void wait_for_bitbase_loader();
void bitbase_loader();
int load_bitbases(const char* path, int cache_size_bytes);
// The library's file name in `directory` (a separator appended when the
// directory lacks one) into a buffer of 256 bytes; false when it does not fit.
bool bitbase_library_name(const char* directory, char* buffer);
