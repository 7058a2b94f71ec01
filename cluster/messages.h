// The messages between the processes of a job: their tags, the payload
// records with their MPI datatypes, and sending and receiving under
// mpi_lock with a count of every message by tag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mpi.h>

#include "cluster/cluster.h"

constexpr int N_TAGS = 11;
extern const char* const message_names[N_TAGS];

constexpr int INIT_MOVES = 128;  // moves of an InitRecord
constexpr int SPLIT_MOVES = 63;  // path length of a SplitRecord
constexpr int MERGE_PV = 62;     // principal-variation entries of a MergeRecord

// The position of a search: FEN text and the moves played from it.
struct InitRecord {
    char fen[256];
    int32_t move_count;
    int32_t moves[INIT_MOVES];
};

// One move of a split node, handed to another process. split_id[0] names
// the sender's split point (its block index plus 128 times the block's
// hand-out count), split_id[1] the number of the search (INIT) it belongs
// to; both come back unchanged in the MergeRecord.
struct SplitRecord {
    int32_t split_id[2];
    int32_t depth;
    int32_t alpha;
    int32_t beta;
    int32_t node_type;
    int32_t state;
    int32_t extended;
    int32_t reduction;
    int32_t move_count;
    int32_t moves[SPLIT_MOVES];  // root to child, the split move last; 0 a null move
};

// The result of a job. pv is indexed by ply: pv[split ply] is the split move.
struct MergeRecord {
    int64_t nodes;
    int64_t qnodes;
    int64_t poll_mark;
    int32_t full_evals;
    int32_t lazy_evals;
    int32_t splits;
    int32_t bad_splits;
    int32_t egbb_probes;
    int32_t reserved;
    int32_t split_id[2];
    int32_t move;  // 0: the job was stopped or refused
    int32_t score;
    int32_t pv_length;
    int32_t pv[MERGE_PV];
};

// One table entry, as a HASH message carries it (an array of 1 to
// HASH_BATCH of them): the fields of the sender's table entry, the score in
// its node-relative form, and in `flags` the bound (bits 0-1, the bound less
// EXACT), the mate threat (bit 2) and the side to move (bit 3).
struct HashShare {
    uint64_t key;
    uint32_t move;
    int16_t score;
    uint8_t depth;
    uint8_t flags;
};
constexpr int HASH_BATCH = 48;

// The layouts the datatypes describe (and that a peer sends).
static_assert(offsetof(InitRecord, fen) == 0 && offsetof(InitRecord, move_count) == 256 &&
              offsetof(InitRecord, moves) == 260 && sizeof(InitRecord) == 772);
static_assert(offsetof(SplitRecord, split_id) == 0 && offsetof(SplitRecord, depth) == 8 &&
              offsetof(SplitRecord, move_count) == 36 && offsetof(SplitRecord, moves) == 40 &&
              sizeof(SplitRecord) == 292);
static_assert(offsetof(MergeRecord, nodes) == 0 && offsetof(MergeRecord, poll_mark) == 16 &&
              offsetof(MergeRecord, full_evals) == 24 && offsetof(MergeRecord, reserved) == 44 &&
              offsetof(MergeRecord, split_id) == 48 && offsetof(MergeRecord, move) == 56 &&
              offsetof(MergeRecord, pv_length) == 64 && offsetof(MergeRecord, pv) == 68);
// 316 bytes of data; the 8-byte alignment pads the C++ record to 320. It is
// always sent as one element, so the padding never travels.
static_assert(sizeof(MergeRecord) == 320);
static_assert(offsetof(HashShare, move) == 8 && offsetof(HashShare, score) == 12 &&
              offsetof(HashShare, depth) == 14 && offsetof(HashShare, flags) == 15 &&
              sizeof(HashShare) == 16);
constexpr int MERGE_RECORD_BYTES = 316;

extern MPI_Datatype init_type, split_type, merge_type, hash_type;

// Messages sent and received by this process, by tag.
extern int64_t messages_sent[N_TAGS];
extern int64_t messages_received[N_TAGS];
// Jobs this process ran, those that ended with move 0, and their nodes;
// the searches they made (a job searches again inside its window or at
// full depth).
extern int64_t jobs_run, jobs_stopped, job_nodes, job_searches;
// Jobs of other processes this process stopped waiting for (they did not
// answer QUIT in time).
extern int64_t jobs_abandoned;
// Jobs whose moves the host's last local worker took back (see take_back_host_move).
extern std::atomic<int64_t> jobs_taken_back;
// One log line with all the counts (at the end of the process).
void log_message_counts();

// True once MPI is up and the job has more than one process: before that
// (the start-up file) and in a job of one, sends and probes do nothing.
bool cluster_active();

// Each send holds mpi_lock for the MPI call only and never waits for the
// receiver: the record is copied and sent in the background.
void send_empty(int rank, int tag);
void send_quit(int rank, int job_id);  // QUIT carries the job's block index
void send_init_record(int rank, const InitRecord& r);
void send_split_record(int rank, const SplitRecord& r);
void send_merge_record(int rank, const MergeRecord& r);
// n (1..HASH_BATCH) entries to one process.
void send_hash_entries(int rank, const HashShare* entries, int n);
// Sends this thread's batch of table entries to every other process now
// (a worker before the MERGE of its job).
void flush_hash_entries();
// Frees the slots of the sends that have completed; the caller holds
// mpi_lock (the message loop calls it at every probe).
void complete_sends();
// Some sends have not completed yet (takes mpi_lock).
bool sends_pending();

// Handlers, callable directly (the tests call them with hostile records).
// Each takes its record by value or as a copy it may bound in place.

// Sets the root searcher to the record's position, replaying its moves with a
// legality check; false (and the position marked unusable) on a bad record.
bool apply_init(InitRecord& r);
// Runs the job of a SPLIT from `source` and fills `out` (move 0 when the
// record is refused or the job stopped). Does not send.
void run_job(const SplitRecord& r, int source, MergeRecord& out);
// Applies a MERGE from `source` to the split point it names; false when the
// record names no split point that `source` works for (then nothing changes).
bool apply_merge(const MergeRecord& r, int source);
// Stores the entries of a HASH in this process's table; an entry with fields
// no table entry has is skipped. Returns the count stored.
int apply_hash_entries(const HashShare* entries, int n);
