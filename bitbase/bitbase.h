// Endgame bitbases: the library loaded at start-up on a thread of its own,
// and its probe.
#pragma once

#include <atomic>

#include "searcher/searcher.h"

extern char egbb_path[256];
extern int egbb_cache_size;  // megabytes
extern int egbb_load_type;
extern bool egbb_loaded;
// Set while no loader is running: before the loader has been started (so a
// "protover" in the start-up file answers at once) and again once it has
// finished. "protover" and start-up wait for it.
extern std::atomic<bool> bitbase_loader_done;

// The library's probe entry point; null unless egbb_loaded.
using EgbbProbe = int (*)(int player, int w_king, int b_king, int piece1, int square1, int piece2,
                          int square2, int piece3, int square3);
extern EgbbProbe egbb_probe;

// 1 with the library's value in score when it answers for s's position
// (at most five men, library loaded), else 0.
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
// egbb_cache_size in bytes for the library: 2^20 per megabyte, at most
// INT_MAX, 0 for a negative size.
int bitbase_cache_bytes(int megabytes);

// The library answers 0 for a draw and +-(10000 - 40 x plies to mate) for a
// win or loss, kept at 5600 or more in size so that the score, less 40 per
// ply of the search, stays a mate-range score at every ply. Any other value
// (99999 for a position it does not hold, or one outside that range) is no
// answer.
constexpr int BITBASE_NO_ANSWER = 99999;
constexpr int BITBASE_WIN_FLOOR = 5600;
constexpr int BITBASE_WIN_CEILING = 10000;
bool bitbase_value_usable(int v);
