// Endgame bitbases: the library loaded at start-up on a thread of its own,
// and its probe.
#pragma once

#include <atomic>

extern char egbb_path[256];
extern int egbb_cache_size;  // megabytes
extern int egbb_load_type;
extern int egbb_loaded;
extern std::atomic<int> bitbase_loader_done;

// Starts the loader thread (default attributes, never joined).
void start_bitbase_loader();
void bitbase_loader();
int load_bitbases(const char* path, int cache_size_bytes);
