// The table entries the processes of a job share: every store of at least
// CLUSTER_HASH_DEPTH plies joins the storing thread's batch, a full batch
// goes to every other process that has a table of its own (HASH), and a
// receiver stores the entries in its own table. So a job starts with the
// move order the host and the other workers found, not with a table cold
// for its part of the tree.
#include "cluster/messages.h"
#include "search/search.h"

std::atomic<int> CLUSTER_HASH_DEPTH{4};

namespace {

struct Batch {
    int n = 0;
    HashShare entries[HASH_BATCH];
};
thread_local Batch batch;

}  // namespace

void flush_hash_entries() {
    if (batch.n == 0) return;
    for (int rank = 0; rank < n_hosts; rank++)
        if (!shares_table_with(rank)) send_hash_entries(rank, batch.entries, batch.n);
    batch.n = 0;
}

void share_hash_entry(int side, HashKey key, Move move, int score, int depth, int bound,
                      int mate_threat) {
    if (!cluster_active()) return;
    HashShare& e = batch.entries[batch.n++];
    e.key = key;
    e.move = move;
    e.score = int16_t(score);
    e.depth = uint8_t(depth);
    e.flags = uint8_t((bound - EXACT) | (mate_threat ? 4 : 0) | (side << 3));
    if (batch.n == HASH_BATCH) flush_hash_entries();
}

int apply_hash_entries(const HashShare* entries, int n) {
    int stored = 0;
    for (int i = 0; i < n && i < HASH_BATCH; i++) {
        const HashShare& e = entries[i];
        if (e.flags > 15) continue;
        stored += store_shared_hash(e.flags >> 3, e.key, Move(e.move), e.score, e.depth,
                                    (e.flags & 3) + EXACT, (e.flags >> 2) & 1);
    }
    return stored;
}
