// Search: transposition table, move ordering, the non-recursive search state
// machine, extensions and reductions, quiescence, and the root search.
#pragma once

#include <atomic>
#include <cstdint>

#include "searcher/searcher.h"

// ---------------------------------------------------------------- transposition table

// Probe results; EXACT, UPPER and LOWER (searcher/searcher.h) report a cutoff.
constexpr int HASH_MISS = 0, AVOID_NULL = 1, HASH_HIT = 2;

// One slot: 16 bytes. flags: bits 0-1 bound - 3, bit 2 mate threat, bits 3-7 age.
struct HashEntry {
    uint64_t key;
    uint32_t move;
    int16_t score;
    uint8_t depth;
    uint8_t flags;
};
struct alignas(64) HashBucket {
    HashEntry slot[4];
};
static_assert(sizeof(HashEntry) == 16 && sizeof(HashBucket) == 64);

// Scores beyond this are mate-range scores, kept relative to the node in the table.
constexpr int MATE_RANGE = 3000;
constexpr int MATE_STEP = 40;  // score step of one ply of mate distance

extern int hash_age;  // hply of the root AND 31, set at every search start
// n buckets per table (a power of two; other values are rounded down to
// one); 0 keeps the present count. Both tables come back empty. The old
// tables are freed first; when n buckets do not fit, the count is halved
// until they do, and false is returned (hash_buckets() tells the count).
bool resize_hash(uint32_t n);
uint32_t hash_buckets();
// The tables move to memory the caller owns and keeps mapped (2 n buckets
// at base, n a power of two, the table of side 0 first), shared with
// other processes of this machine; the tables held so far are freed. A
// resize_hash to the present count then empties them; another count gives
// this process tables of its own again.
void adopt_hash_storage(HashBucket* base, uint32_t n);
bool hash_storage_adopted();
void clear_hash_tables();  // zeroes both transposition tables
bool hash_ready();  // the tables are allocated
// Zeroes the transposition tables and the evaluation and pawn tables of
// every processor in use.
void clear_hash();

int score_to_hash(int score, int ply);    // node-relative form of a score
int score_from_hash(int stored, int ply);  // and back
// What a probe found: the result code and, unless it is HASH_MISS, the
// slot's score (relative to the root again), move, depth in plies and
// mate-threat bit.
struct HashProbe {
    int result = HASH_MISS;
    int score = 0;
    Move move = 0;
    int depth = 0;
    int mate_threat = 0;
};
// Probe of the table of side for key, at a node of `depth` whole plies and
// distance `ply` from the root with the window alpha, beta.
HashProbe probe_hash(int side, HashKey key, int depth, int ply, int alpha, int beta);
void store_hash(int side, HashKey key, int depth, int ply, int bound, int score, Move move,
                int mate_threat);
extern HashBucket* hash_tables[2];
extern uint32_t hash_mask;
// Stores an entry another process of the job found: score in the table's
// node-relative form, depth in plies. An entry of the same key that is
// deeper, or a bucket whose every slot is worth more, stays as it is. False
// when nothing was stored, also for fields no table entry can have.
bool store_shared_hash(int side, HashKey key, Move move, int score, int depth, int bound,
                       int mate_threat);
// Busy marks: processes that share one table on a machine also share a
// table of marks, one word per slot (the node's key above its low 16 bits,
// its searcher's process number + 1 in them). A node of BUSY_MIN_DEPTH
// plies or more is marked while a process searches it; at principal-
// variation and all-nodes, a move after the first into a node that another
// process has marked is tried after the node's other moves, when its result
// is often in the table; one still marked then goes once more behind the
// other moves put off. The host's root does the same with its moves after
// the first. Null in a process that shares nothing: its search is unchanged.
constexpr int BUSY_MIN_DEPTH = 3;
extern uint64_t* busy_marks;
extern uint32_t busy_mask;
// n words at base (a power of two), kept mapped by the caller; null: none.
void adopt_busy_marks(uint64_t* base, uint32_t n);
extern std::atomic<int64_t> moves_put_off;  // for busy marks, since the start
// Takes back the marks s still holds: a search that ends by a stop or an
// abort leaves its nodes without passing their ends.
void release_busy_marks(Searcher& s);
// Another process has marked the node of key.
bool node_busy_elsewhere(HashKey key);
// Every process of the job probes and stores this process's table (set by
// the cluster at start-up; false in a process of its own).
extern bool job_shares_table;
// Processor 0's poll of the host, between nodes: true, and the search
// aborted, when another process has finished the root's present iteration
// or a deeper one (its exact entry for the root in the shared table). The
// root's iteration then ends and takes that result (see Searcher::search).
bool iteration_done_elsewhere();
// While such an abort unwinds, the host reads no input: it is not the end
// of the search, and a command read now would end with it.
bool iteration_abort_pending();
// Iterations this process ended because another one had finished them
// (the host's taken so, a worker's own search's left), since the start; for
// the log.
extern std::atomic<int64_t> iterations_taken;
// Starts loading the bucket of a position that is about to be probed.
inline void prefetch_hash(int side, HashKey key) {
    __builtin_prefetch(&hash_tables[side][uint32_t(key) & hash_mask]);
}
// The slot holding key in the table of side, or nullptr (for tests and tools).
const HashEntry* find_hash_entry(int side, HashKey key);

// ---------------------------------------------------------------- move ordering

constexpr int SCORE_HASH_MOVE = 10000;
constexpr int SCORE_KILLER0 = 2000, SCORE_KILLER1 = 1000, SCORE_CASTLE = 1000;
constexpr int SCORE_TRIED = -16777216;  // marks a table move or killer met again
constexpr int SCORE_QUIET_BASE = 8388208;  // 2^23 - 400
constexpr int SCORE_EVASION_LOW = 8388608;  // 2^23
constexpr int SCORE_EVASION_KILLER0 = 90, SCORE_EVASION_KILLER1 = 80;
constexpr int HISTORY_LIMIT = 8388607;  // 2^23 - 1

extern int history_table[2][4096];
inline int history_index(Move m) { return sq64(move_from(m)) + 64 * sq64(move_to(m)); }
// Ordering score of a capture or promotion in the capture step.
inline int capture_score(Move m) {
    return (piece_value[move_promotion(m)] * 2 + piece_value[move_captured(m)]) * 16 -
           piece_value[move_piece(m)];
}

// ---------------------------------------------------------------- search

// Search states of a PlyState (TRY_NULL .. IID_DONE in searcher/searcher.h).
constexpr int INFINITE_SCORE = 30000;
constexpr int MATE_SCORE = 20000;
inline int mated_score(int ply) { return -MATE_SCORE + MATE_STEP * (ply + 1); }
// Scores beyond this are mates within the stack's reach (17440).
constexpr int MATE_BOUND = MATE_SCORE - MATE_STEP * MAX_PLY;
// A thinking line shows a score s beyond MATE_BOUND, found at ply p, as
// MATE_SHOWN - (MATE_SCORE - s) * (p + 1) / MATE_STEP (display_score).
constexpr int MATE_SHOWN = 10000;

extern uint64_t root_node_counts[256];

// What the front end asks of the next searches at the root; the default is
// the plain search: every legal move, one variation, the book.
struct RootRequest {
    int lines = 1;     // variations searched and shown each iteration, best first
    bool book = true;  // a book move may answer
    // The root moves to search (keep_only) or to leave out; none: all.
    // When no legal move is left, all are searched.
    bool keep_only = true;
    int filter_count = 0;
    Move filter[MAX_MOVES];
};
extern RootRequest root_request;
constexpr int MAX_VARIATIONS = 64;
// The variation a thinking line shows, 1 for the best, while a search shows
// several; 0 while it shows one.
extern int shown_variation;
extern bool root_in_bitbase;
extern int egbb_probe_ply;

// The processor's thread body: search state machine or idle loop.
void run_search(Processor& p);
// Processor p goes on with the searcher it was given at that searcher's
// present node (a worker that has just been attached), then idles until
// processor 0 has its root searcher back (or, for the others, until parked).
void resume_search(Processor& p);
// A worker of a root split has the result of root move m (its entry at the
// root says which): the move's node count, and when it raises alpha the
// root score for the clock and a thinking line.
void root_split_result(Searcher& w, Move m, int score);

// Null-move child depth for a node of depth `depth` whose evaluation lies
// `margin` (>= 0) at or above beta.
int null_move_depth(int depth, int margin);
// Depth of the internal iterative deepening search, or 0 when none runs.
int iid_depth(int depth, int node_type);
// Futility margin of a quiet move at a node of d whole plies (2 to 7)
// after legal_moves moves.
int futility_margin(int d, int legal_moves, bool pawn_move);
// Late-move reduction of a child of depth D (> 8): the reduced depth, and
// in `reduction` the plies a fail high gives back.
int reduced_depth(int D, int legal_moves, bool pv_node, int& reduction);
// Aspiration window after an iteration of `depth` plies that scored s:
// updates alpha, beta and the widening step w; returns -1 when the same
// depth is to be searched again, else 0.
int next_window(int s, int depth, bool bitbase_root, int& alpha, int& beta, int& w);
// Thinking line for the root's principal variation (searcher at its root).
// A front end of another protocol may set thinking_line_printer to print
// its own line instead.
void print_thinking_line(Searcher& s, int score);
extern void (*thinking_line_printer)(Searcher& s, int score);
// Called before each root move is searched (index into the root list); a
// front end may set it to report the move.
extern void (*root_move_reporter)(Searcher& s, Move m, int index);
int display_score(int score, int ply);
// A bitbase win or loss whose distance is exact as the mate score of the same
// distance (a bitbase score lies MATE_SCORE - MATE_SHOWN below it); any other
// score as it is.
int bitbase_mate_score(int score);

// Root progress for the "." status line, read from the root searcher.
// While the root is split its workers take moves from it: relaxed loads.
inline int root_move_index() {
    return root_searcher ? relaxed_load(root_searcher->plystack[0].current_index) : 0;
}
inline int root_move_count() { return root_searcher ? root_searcher->plystack[0].count : 0; }
inline Move root_move_searched() {
    return root_searcher ? relaxed_load(root_searcher->plystack[0].current_move) : 0;
}
