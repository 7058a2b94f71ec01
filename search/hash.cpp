// Transposition table: one table per side to move (the key has no side
// component), buckets of four slots, mate scores kept relative to the node.
//
// Shared by every search thread without a lock (and, in a cluster job, by
// the processes of one machine): a store writes the key last, and a reader
// that pairs a key with another store's fields only gets a worse move order
// or score, since table moves are tested before use.
// Every word is read and written as a relaxed atomic.
#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "eval/eval.h"
#include "search/hooks.h"
#include "search/search.h"

int hash_age = 0;

HashBucket* hash_tables[2] = {nullptr, nullptr};
uint32_t hash_mask = 255;
uint64_t* busy_marks = nullptr;
uint32_t busy_mask = 0;

// Large tables sit on 2 MB boundaries and ask for huge pages, which saves
// most of the address-translation misses of random probes.
static HashBucket* allocate_table(uint32_t n) {
    const size_t bytes = size_t(n) * sizeof(HashBucket);
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    const bool huge = bytes >= HUGE_PAGE;
    void* p = std::aligned_alloc(huge ? HUGE_PAGE : 64, bytes);
    if (!p) return nullptr;
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
    std::memset(p, 0, bytes);
    return static_cast<HashBucket*>(p);
}

// One bucket per side for the case that not even that much can be had, so
// that the search always finds a table to probe.
static HashBucket spare_buckets[2];
// The tables lie in memory this process shares with others (adopt_hash_storage).
static bool storage_adopted = false;

static void free_tables() {
    for (HashBucket*& t : hash_tables) {
        if (!storage_adopted && t != spare_buckets && t != spare_buckets + 1) std::free(t);
        t = nullptr;
    }
    storage_adopted = false;
}

bool resize_hash(uint32_t n) {
    if (n == 0) n = hash_mask + 1;
    n = std::bit_floor(n);
    const uint32_t wanted = n;
    // Shared tables of the size asked for stay shared; they are emptied.
    if (storage_adopted && n == hash_mask + 1) {
        clear_hash_tables();
        return true;
    }
    // The old tables go first, so that the old and the new are never held
    // at once: a resize to the size in force needs no more memory than it.
    free_tables();
    for (; n >= 1; n /= 2) {
        HashBucket* w = allocate_table(n);
        HashBucket* b = w ? allocate_table(n) : nullptr;
        if (w && b) {
            hash_tables[0] = w;
            hash_tables[1] = b;
            hash_mask = n - 1;
            return n == wanted;
        }
        std::free(w);
    }
    std::memset(spare_buckets, 0, sizeof spare_buckets);
    hash_tables[0] = spare_buckets;
    hash_tables[1] = spare_buckets + 1;
    hash_mask = 0;
    return false;
}

void adopt_hash_storage(HashBucket* base, uint32_t n) {
    free_tables();
    hash_tables[0] = base;
    hash_tables[1] = base + n;
    hash_mask = n - 1;
    storage_adopted = true;
}

bool hash_storage_adopted() { return storage_adopted; }

void adopt_busy_marks(uint64_t* base, uint32_t n) {
    busy_marks = n > 0 ? base : nullptr;
    busy_mask = n > 0 ? n - 1 : 0;
}

void clear_hash_tables() {
    for (auto* t : hash_tables) std::memset(t, 0, size_t(hash_mask + 1) * sizeof(HashBucket));
}

uint32_t hash_buckets() { return hash_mask + 1; }
bool hash_ready() { return hash_tables[0] != nullptr; }

void clear_hash() {
    if (!hash_tables[0]) {
        resize_hash(0);
    } else {
        clear_hash_tables();
    }
    for (int i = 0; i < n_processors; i++) clear_eval_tables(processors[i]);
}

int score_to_hash(int score, int ply) {
    if (score > MATE_RANGE) return score + MATE_STEP * (ply + 1);
    if (score < -MATE_RANGE) return score - MATE_STEP * (ply + 1);
    return score;
}

int score_from_hash(int stored, int ply) {
    if (stored > MATE_RANGE) return stored - MATE_STEP * (ply + 1);
    if (stored < -MATE_RANGE) return stored + MATE_STEP * (ply + 1);
    return stored;
}

static inline HashBucket& bucket_of(int side, HashKey key) {
    return hash_tables[side][uint32_t(key) & hash_mask];
}

const HashEntry* find_hash_entry(int side, HashKey key) {
    if (!hash_tables[0]) return nullptr;
    HashBucket& b = bucket_of(side, key);
    for (auto& e : b.slot)
        if (relaxed_load(e.key) == key) return &e;
    return nullptr;
}

static int probe_result(int depth, int alpha, int beta, const HashProbe& h, int bound) {
    const int s = h.score, d = h.depth;
    if (d >= depth) {
        if (bound == EXACT) return EXACT;
        if (bound == LOWER && s >= beta) return LOWER;
        if (bound == UPPER && s <= alpha) return UPPER;
    }
    if (d >= depth - 4 && bound == UPPER && s < beta) return AVOID_NULL;
    return HASH_HIT;
}

HashProbe probe_hash(int side, HashKey key, int depth, int ply, int alpha, int beta) {
    HashProbe h;
    HashBucket& b = bucket_of(side, key);
    for (auto& e : b.slot) {
        if (relaxed_load(e.key) != key) continue;
        // Other processes of the machine may write the table too: a score
        // no search can give is read as no entry.
        const int stored = relaxed_load(e.score);
        if (stored <= -INFINITE_SCORE || stored >= INFINITE_SCORE) return h;
        const int flags = relaxed_load(e.flags);
        h.score = score_from_hash(stored, ply);
        h.move = relaxed_load(e.move);
        h.depth = relaxed_load(e.depth);
        h.mate_threat = (flags >> 2) & 1;
        h.result = probe_result(depth, alpha, beta, h, (flags & 3) + 3);
        return h;
    }
    return h;
}

// Replacement: a key not in its bucket takes an empty slot if there is
// one, else the slot of least worth, where an entry stored by the present
// search (same age) is worth more than any older one and, within the same
// age, a deeper entry more than a shallower one; ties take the lowest slot.
static inline int slot_worth(const HashEntry& e) {
    if (relaxed_load(e.key) == 0) return -1;
    int current = (relaxed_load(e.flags) >> 3) == (hash_age & 31);
    return current * 256 + relaxed_load(e.depth);
}

// The slot holding key in b (`found`), or else the slot of least worth,
// with that worth in `worth`.
static HashEntry* slot_for(HashBucket& b, HashKey key, bool& found, int& worth) {
    for (auto& s : b.slot)
        if (relaxed_load(s.key) == key) {
            found = true;
            return &s;
        }
    found = false;
    HashEntry* e = &b.slot[0];
    worth = slot_worth(*e);
    for (int i = 1; i < 4 && worth >= 0; i++) {
        int w = slot_worth(b.slot[i]);
        if (w < worth) {
            worth = w;
            e = &b.slot[i];
        }
    }
    return e;
}

static inline void write_entry(HashEntry& e, HashKey key, int stored_score, int depth, int bound,
                               int mate_threat) {
    relaxed_store(e.score, int16_t(stored_score));
    relaxed_store(e.depth, uint8_t(depth));
    relaxed_store(e.flags, uint8_t((bound - 3) | (mate_threat ? 4 : 0) | ((hash_age & 31) << 3)));
    relaxed_store(e.key, key);
}

void store_hash(int side, HashKey key, int depth, int ply, int bound, int score, Move move,
                int mate_threat) {
    bool found;
    int worth;
    HashEntry* e = slot_for(bucket_of(side, key), key, found, worth);
    if (found) {
        if (bound == PV_MOVE && relaxed_load(e->move) == move) return;
        if (move) relaxed_store(e->move, move);
    } else {
        relaxed_store(e->move, move);
    }
    if (depth < 0) depth = 0;
    if (depth > 255) depth = 255;
    write_entry(*e, key, score_to_hash(score, ply), depth, bound, mate_threat);
    if (shares_hash(depth))
        share_hash_entry(side, key, relaxed_load(e->move), relaxed_load(e->score), depth, bound,
                         mate_threat);
}

bool store_shared_hash(int side, HashKey key, Move move, int score, int depth, int bound,
                       int mate_threat) {
    if (key == 0 || side < 0 || side > 1 || depth < 0 || depth > 255 || bound < EXACT ||
        bound > PV_MOVE || score <= -INFINITE_SCORE || score >= INFINITE_SCORE)
        return false;
    bool found;
    int worth;
    HashEntry* e = slot_for(bucket_of(side, key), key, found, worth);
    if (found) {
        // What this process found itself at a greater depth stays.
        if (relaxed_load(e->depth) > depth) return false;
        if (move) relaxed_store(e->move, move);
    } else {
        // Only a slot worth less than the entry would be as a local one of
        // this search; a bucket of deeper entries of this search stays whole.
        if (worth >= 256 + depth) return false;
        relaxed_store(e->key, HashKey(0));  // no reader pairs the old key with the new fields
        relaxed_store(e->move, move);
    }
    write_entry(*e, key, score, depth, bound, mate_threat);
    return true;
}
