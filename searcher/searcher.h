// The search object: the per-ply stack (PlyState), the Searcher that owns a
// position, its stack, its counters and its split-point fields, and the
// per-thread Processor record. The evaluation, the bitbases and the book
// work on a Searcher too, so this header stands below them and uses only
// the board and the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/board.h"
#include "console/console.h"

// Node types and bound codes shared by the search and its tables.
constexpr int PV_NODE = 0, CUT_NODE = 1, ALL_NODE = 2;
constexpr int EXACT = 3, UPPER = 4, LOWER = 5, PV_MOVE = 6;

// Search states of a PlyState. The low two bits tell what a returning
// child means to its parent: 1 a null-move child, 2 a move's child.
constexpr int TRY_NULL = 1, MOVE_LOOP = 2, TRY_IID = 4, IID_LOOP = 6, IID_DONE = 8;
// The child running below a node in `state` is its null-move child.
constexpr bool null_move_child(int state) { return (state & 3) == TRY_NULL; }

// Depths are in eighths of a ply: PLY is one ply. A depth of 0 or less
// enters the quiescence search.
constexpr int PLY = 8;
// Whole plies of a depth (the depth shifted right by 3), as the table and
// the history keep them.
constexpr int plies(int depth) { return depth >> 3; }

constexpr int MAX_BAD_CAPTURES = 64;

// Pawn-structure facts of one position; also the payload of a pawn hash
// entry. The evaluation's (eval/pawns.cpp); kept here because every
// Searcher holds one.
struct PawnInfo {
    uint8_t white_passed, black_passed;
    uint8_t white_files, black_files;
    uint8_t white_king_sq, black_king_sq;
    uint8_t white_attack_units, black_attack_units;
    int8_t white_shelter, black_shelter;
    uint8_t white_shelter_done, black_shelter_done;
};

constexpr int MAX_DEFERRED = 16;  // moves a node puts off at most (busy marks)

// The fields of one ply stay in one record in this order: the move list
// (count, moves, scores), the picker, the search and the evaluation fields
// interleave, and the copy at a split takes a fixed subset of them.
// One ply of a Searcher's stack.
struct PlyState {
    int pv_length;
    Move current_move;
    int count;
    int current_index;
    int bad_count;
    int stage;
    int sort_mode;
    int best_score;
    Move best_move;
    Move hash_move;
    int hash_result;
    int hash_depth;
    int hash_score;
    int extended;
    int reduction;
    int mate_threat;
    int legal_moves;
    int alpha;
    int beta;
    int depth;
    int saved_alpha;
    int saved_beta;
    int saved_depth;
    int node_type;
    int next_node_type;
    int bound;
    int state;
    Move killers[2];
    int qcheck_depth;
    // evaluation
    int eval;
    int lazy_score;
    uint16_t eval_flags;
    // Position (eval_hash_key) that eval and lazy_score belong to; the lazy
    // estimate of the next ply uses them only when this is its parent.
    HashKey eval_key;
    // The searcher's node count when the node was entered: what the node
    // has cost so far, for the split rule.
    uint64_t entry_nodes;
    // Moves put off because another process searches the node they lead
    // to (busy marks, search/), tried after the picker's last move, each
    // with the picker stage it came from; the mark this node holds, or -1.
    int busy_slot;
    int n_deferred;
    int next_deferred;  // -1 until the picker has run dry
    Move deferred[MAX_DEFERRED];
    uint8_t deferred_stage[MAX_DEFERRED];
    Move moves[MAX_MOVES];
    int scores[MAX_MOVES];
    Move bad_captures[MAX_BAD_CAPTURES];
    Move pv[MAX_PLY];
};

// Words of tables that threads share without a lock (the transposition and
// history tables): each access is a relaxed atomic one, which costs nothing
// on x86, so a torn entry is a wrong value, never undefined behaviour.
template <typename T>
inline T relaxed_load(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
template <typename T>
inline void relaxed_store(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

// A count that one thread adds to while others may read it (the "." status
// line reads the root searcher's nodes): relaxed atomic loads and stores,
// so that counting costs no locked instruction.
class NodeCounter {
  public:
    NodeCounter() = default;
    NodeCounter(const NodeCounter&) = delete;
    NodeCounter& operator=(const NodeCounter& other) { return *this = uint64_t(other); }
    NodeCounter& operator=(uint64_t v) {
        n_.store(v, std::memory_order_relaxed);
        return *this;
    }
    // Merges add a worker's count to its split point, which nobody runs then.
    NodeCounter& operator+=(uint64_t v) { return *this = uint64_t(*this) + v; }
    uint64_t operator++(int) {
        const uint64_t v = n_.load(std::memory_order_relaxed);
        n_.store(v + 1, std::memory_order_relaxed);
        return v;
    }
    operator uint64_t() const { return n_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> n_{0};
};

// One self-contained search object: a position with its game history (the
// Position part, board/board.h), its search stack, its counters and its
// split-point fields. Never copied by value: use copy_position.
// Blocks lie side by side in one array and run on different threads: each
// starts on a cache line of its own, or one thread's writes at the end of its
// block (pawn_info, at every evaluation) would evict the next block's board
// fields from the core that searches it, at nearly every node.
struct alignas(64) Searcher : Position {
    PlyState plystack[MAX_PLY];

    // -- search counters
    NodeCounter nodes, qnodes;
    uint64_t poll_mark, message_mark;
    int full_evals, lazy_evals, splits, bad_splits, egbb_probes;
    int sel_depth;  // deepest ply a quiescence search entered on this searcher
    // A worker of a root split: its nodes when its present root move began.
    uint64_t root_move_nodes;

    // -- parallel search
    // Set from above (an ancestor's cutoff or stop): this searcher's work
    // ends at its next node end. Never cleared while the block is in use.
    std::atomic<int> stop;
    // Split point only, under split_lock: a worker's fail high has stopped
    // the other workers already.
    int cutoff_signalled;
    // Split point only: its picker has run dry or reached the losing
    // captures or the evasions, so idle processors no longer join it late.
    // Set under its lock, read by idle processors under split_lock.
    std::atomic<int> split_closed;
    uint8_t in_use;  // under split_lock
    int processor_id;
    Searcher* master;
    SpinLock lock;
    int n_workers;
    // The attached worker searchers, in free slots (null when free); a slot
    // belongs to a searcher, not to a processor, so a processor that joins
    // one split point and is attached to another never overwrites a slot.
    Searcher* workers[8];
    int n_host_workers;
    int host_workers[128];
    Move host_moves[128];  // the move each of them searches

    // -- evaluation
    PawnInfo pawn_info;

    Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // ---- the ply stack (searcher/searcher.cpp)
    // Position, history from first_record - 1 up, the killers of every ply
    // and the search fields of plies 0 to ply that a split copies.
    void copy_position(const Searcher& src);
    // The same for a worker of a split at src's present ply, with only what
    // a search below that ply reads: the history since the root or the last
    // irreversible move (whichever is older), the search fields of the
    // split node and its parent, and the killers of the plies it can reach.
    // A split costs a copy from another core's cache, so it copies little.
    void copy_for_split(const Searcher& src);
    void push_move(Move m) {
        make_move(m);
        ply++;
        pstack++;
    }
    void pop_move() {
        ply--;
        pstack--;
        unmake_move();
    }

    // Append to the current ply's list (count is set to 0 by the caller).
    void gen_captures() { append_moves(gen_captures_into(list_end())); }
    void gen_noncaptures() { append_moves(gen_noncaptures_into(list_end())); }
    void gen_all() { append_moves(gen_all_into(list_end())); }
    void gen_evasions() { append_moves(gen_evasions_into(list_end())); }
    void gen_checks() { append_moves(gen_checks_into(list_end())); }
    // The legal moves of the side to move, in generation order, as the
    // current move list; returns their count.
    int gen_legal() { return pstack->count = gen_legal_into(pstack->moves); }

    // ---- search (search/)
    uint64_t perft(int depth);
    Move next_move();
    Move next_qmove();
    int see(Move m);
    bool is_draw();
    Move search();
    // One iteration over the root moves from index `first` on (the
    // variations before it, for MultiPV, leave the moves before it out).
    void search_root(int first = 0);
    void qsearch();
    int adjust_depth();  // 1 when the move just made is pruned
    int pawn_push_class(Move m) const;
    bool probe_node_hash();
    bool probe_bitbases_in_search();
    void update_pv(Move m);
    void cutoff_update(Move m);

    // One past the last ply whose killers a split at src's ply copies.
    static int split_killer_end(const Searcher& src);

  private:
    void copy_plies(const Searcher& src, int killers_from, int killers_end, int fields_from);
    Move* list_end() { return pstack->moves + pstack->count; }
    void append_moves(Move* end) { pstack->count = int(end - pstack->moves); }
};

extern Searcher main_searcher;   // the game
extern Searcher* root_searcher;  // the searcher the search runs on (block 0)

// ---------------------------------------------------------------- processors

constexpr int MAX_PROCESSORS = 8;

constexpr int PROC_STARTING = 0, PROC_PARKED = 1, PROC_IDLE = 2, PROC_WORKING = 3,
              PROC_GONE = 4, PROC_HANDBACK = 5;

struct PawnHashEntry;
struct EvalHashEntry;

// One per thread: the searcher it works on, its state and its evaluation
// tables (eval/eval.h). Defined with the processors (parallel/).
// Its state is written with release and read with acquire, and its searcher
// is written before the state: whoever sees PROC_WORKING sees the searcher.
// A line of its own: another processor's state changes at every split, and
// this one reads its tables' pointers at every evaluation.
struct alignas(64) Processor {
    Searcher* searcher = nullptr;
    std::atomic<int> state{PROC_GONE};
    PawnHashEntry* pawn_table = nullptr;
    EvalHashEntry* eval_table = nullptr;

    int load_state() const { return state.load(std::memory_order_acquire); }
    void set_state(int s) { state.store(s, std::memory_order_release); }
};

extern Processor processors[MAX_PROCESSORS];
extern int n_processors;
extern std::atomic<int> n_idle;
