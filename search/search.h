// Search: transposition table, move ordering, the non-recursive search state
// machine, extensions and reductions, quiescence, and the root search.
#pragma once

#include <cstdint>

#include "board/board.h"

struct Processor;

// Probe results.
constexpr int HASH_MISS = 0, AVOID_NULL = 1, HASH_HIT = 2;

extern int hash_age;
// n buckets per table (power of two); 0 keeps the present count.
void resize_hash(uint32_t n);
uint32_t hash_buckets();
// Zeroes the transposition tables and the evaluation and pawn tables of
// every processor in use.
void clear_hash();

extern int history_table[2][4096];
extern uint64_t root_node_counts[256];

// The processor's thread body: search state machine or idle loop.
void run_search(Processor& p);
