// Board and move generation: the position, its history, the search object
// that owns both, and everything that changes or inspects a position.
//
// Squares are 0x88 indexes (rank * 16 + file, a1 = 0, h8 = 119); bitboards
// use bit rank * 8 + file. Piece codes: 0 empty, 1..6 white K Q R B N P,
// 7..12 black k q r b n p, 13 off-board border.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------- basics

using Move = uint32_t;
using HashKey = uint64_t;
using Bitboard = uint64_t;

constexpr int WHITE = 0;
constexpr int BLACK = 1;

constexpr int EMPTY = 0;
constexpr int KING = 1, QUEEN = 2, ROOK = 3, BISHOP = 4, KNIGHT = 5, PAWN = 6;
constexpr int WKING = 1, WQUEEN = 2, WROOK = 3, WBISHOP = 4, WKNIGHT = 5, WPAWN = 6;
constexpr int BKING = 7, BQUEEN = 8, BROOK = 9, BBISHOP = 10, BKNIGHT = 11, BPAWN = 12;
constexpr int OFF_BOARD = 13;

constexpr char piece_letters[] = "_KQRBNPkqrbnpZ";

constexpr int MAX_HISTORY = 1024;  // records of the game history
// A position set from FEN leaves at least this many records free: a move
// number that would start the history closer to its end is kept in
// `hply_offset` instead (see set_board).
constexpr int SETUP_HISTORY_ROOM = 600;
constexpr int MAX_PLY = 64;        // entries of the search stack
constexpr int MAX_MOVES = 256;     // moves of one ply's list
constexpr int MAX_BAD_CAPTURES = 64;

// Moves that the history must still be able to take after a game move:
// the deepest search stack plus the principal-variation walks on top of it.
constexpr int HISTORY_RESERVE = 2 * MAX_PLY + 8;

// Move word layout.
constexpr Move FLAG_EP = 0x10000000u;
constexpr Move FLAG_CASTLE = 0x20000000u;
constexpr Move MOVE_TEXT_MASK = 0x0F00FFFFu;  // from, to, promotion

constexpr int move_from(Move m) { return int(m & 0xFF); }
constexpr int move_to(Move m) { return int((m >> 8) & 0xFF); }
constexpr int move_piece(Move m) { return int((m >> 16) & 0xF); }
constexpr int move_captured(Move m) { return int((m >> 20) & 0xF); }
constexpr int move_promotion(Move m) { return int((m >> 24) & 0xF); }
constexpr bool move_is_ep(Move m) { return (m & FLAG_EP) != 0; }
constexpr bool move_is_castle(Move m) { return (m & FLAG_CASTLE) != 0; }
constexpr Move make_move_word(int from, int to, int piece, int captured = 0, int promotion = 0,
                              Move flags = 0) {
    return Move(from) | Move(to) << 8 | Move(piece) << 16 | Move(captured) << 20 |
           Move(promotion) << 24 | flags;
}

constexpr int sq64(int sq) { return (sq >> 4) * 8 + (sq & 7); }
constexpr int sq88(int s) { return (s >> 3) * 16 + (s & 7); }
constexpr bool on_board(int sq) { return (sq & 0x88) == 0; }
constexpr int file_of(int sq) { return sq & 7; }
constexpr int rank_of(int sq) { return sq >> 4; }

// Piece property tables, indexed by piece code (16 entries).
constexpr int piece_type[16] = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 13, 0, 0};
constexpr int piece_color[16] = {2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 0, 0};
constexpr int unit_value[16] = {0, 0, 9, 5, 3, 3, 1, 0, 9, 5, 3, 3, 1, 0, 0, 0};
constexpr int piece_value[16] = {0,   9900, 900, 500, 300, 300, 100, 9900,
                                 900, 500,  300, 300, 100, 0,   0,   0};
constexpr int piece_mask[16] = {0, 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 64, 0, 0, 0};
constexpr int pawn_dir[2] = {16, -16};

// Middlegame / endgame pair of 16-bit values.
struct ScorePair {
    int16_t mg = 0;
    int16_t eg = 0;
};

// Node types and bound codes shared by the search and its tables.
constexpr int PV_NODE = 0, CUT_NODE = 1, ALL_NODE = 2;
constexpr int EXACT = 3, UPPER = 4, LOWER = 5, PV_MOVE = 6;

// Search states of a PlyState.
constexpr int TRY_NULL = 1, MOVE_LOOP = 2, TRY_IID = 4, IID_LOOP = 6, IID_DONE = 8;

// A count that one thread at a time updates while others may read it (the
// root's node count, shown by the status line while helpers merge into it).
// Relaxed loads and stores: an increment costs what a plain one does, and
// is not atomic, so two threads must never update it at the same time.
struct RelaxedCounter {
    std::atomic<uint64_t> value{0};
    operator uint64_t() const { return value.load(std::memory_order_relaxed); }
    RelaxedCounter& operator=(uint64_t v) {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    RelaxedCounter& operator+=(uint64_t v) { return *this = uint64_t(*this) + v; }
    RelaxedCounter& operator++() { return *this += 1; }
    uint64_t operator++(int) {
        uint64_t old = *this;
        *this = old + 1;
        return old;
    }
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

// ---------------------------------------------------------------- records

struct PieceNode {
    int sq = 0;
    PieceNode* prev = nullptr;
    PieceNode* next = nullptr;
};

// Pawn-structure facts of one position; also the payload of a pawn hash entry.
struct PawnInfo {
    uint8_t white_passed, black_passed;
    uint8_t white_files, black_files;
    uint8_t white_king_sq, black_king_sq;
    uint8_t white_attack_units, black_attack_units;
    int8_t white_shelter, black_shelter;
    uint8_t white_shelter_done, black_shelter_done;
};

// Undo record of one made move (or null move).
struct HistoryRecord {
    Move move;
    int castle, epsquare, fifty;
    int checks;   // 0 none, 1 direct, 2 discovered, 3 both
    int checker;  // square of the discovered checker, 0 when none
    PieceNode* captured_prev;
    PieceNode* promoted_prev;
    ScorePair pcsq_sum[2];
    HashKey hash_key;
    uint64_t pawn_hash_key;
    Bitboard pieces_bb[2];
    Bitboard pawns_bb[2];
};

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
    Move moves[MAX_MOVES];
    int scores[MAX_MOVES];
    Move bad_captures[MAX_BAD_CAPTURES];
    Move pv[MAX_PLY];
};

// The position part of a Searcher.
struct Board {
    int* board;        // square array, indexable from -48 to 175
    PlyState* pstack;  // entry `ply` of plystack
    int player;
    int opponent;
    int castle;  // 1 K, 2 Q, 4 k, 8 q
    int epsquare;
    int fifty;
    int hply;
    int ply;
    int stop_ply;
    int pawn_count[2];
    int material[2];
    int man_count[15];
    int all_men;
    Bitboard all_bb;
    Bitboard pieces_bb[2];
    Bitboard pawns_bb[2];
    HashKey hash_key;
    uint64_t pawn_hash_key;
    ScorePair pcsq_sum[2];
    int board_storage[224];  // cell 48 is a1; every non-square cell holds 13
    PieceNode* square_node[128];
    PieceNode* plist[13];
};

// One self-contained search object: a position with its game history and
// search stack, its counters and its split-point fields. Never copied by
// value (the square array points into itself): use copy_position.
struct Searcher : Board {
    HistoryRecord hstack[MAX_HISTORY];
    PlyState plystack[MAX_PLY];

    // -- search counters
    RelaxedCounter nodes;
    uint64_t qnodes;
    uint64_t poll_mark, message_mark;
    int full_evals, lazy_evals, splits, bad_splits, egbb_probes;

    // -- parallel search
    // Set from above (an ancestor's cutoff or stop): this searcher's work
    // ends at its next node end. Never cleared while the block is in use.
    std::atomic<int> stop;
    // Split point only, under split_lock: a worker's fail high has stopped
    // the other workers already.
    int cutoff_signalled;
    uint8_t in_use;  // under split_lock
    int processor_id;
    Searcher* master;
    std::mutex lock;
    int n_workers;
    // The attached worker searchers, in free slots (null when free); a slot
    // belongs to a searcher, not to a processor, so a processor that joins
    // one split point and is attached to another never overwrites a slot.
    Searcher* workers[8];
    int n_host_workers;
    int host_workers[128];

    // -- evaluation
    PawnInfo pawn_info;

    // -- piece-list storage, one node per 0x88 index
    PieceNode node_storage[128];

    Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // ---- position (board/)
    // Rebuilds the derived fields from the square array and the scalars, and
    // writes the set-up check record (see first_record).
    void init_board();
    // Position, history from first_record - 1 up, killers and split fields.
    void copy_position(const Searcher& src);
    // Malformed text (missing fields, bad characters, wrong file or rank
    // counts, not one king a side, the side not to move in check, more than
    // two checkers, pawns on the first or last rank, more men than
    // promotions allow) prints one "Error (bad FEN: ...)" line and returns
    // false with the position unchanged. Castling rights without their king
    // and rook at home and impossible en passant squares are dropped.
    bool set_board(const char* fen);
    void new_position();
    void get_fen(char* buffer) const;  // at least 100 bytes
    int king_square(int color) const { return plist[6 * color + 1]->sq; }
    bool in_check() const { return hply > 0 && hstack[hply - 1].checks != 0; }
    int game_ply() const { return hply + hply_offset; }  // ply count of the game for output

    // Distance between `hply` and the game's real ply count, non-zero when a
    // FEN's move number lay too close to the end of the history (see set_board)
    // or when a set-up position in check needed room for its check record.
    int hply_offset = 0;
    // First history index filled by make_move since the position was set up.
    // Records below it belong to no move: the one at first_record - 1 holds
    // only the check status of the set-up position (checks, checker and a
    // move word whose `to` is the direct checker), the rest are zero.
    int first_record = 0;

    // Squares of the men of `color` attacking `sq`, written to `squares`
    // (room for 16); returns how many there are.
    int attackers(int color, int sq, int* squares) const;

    void make_move(Move m);
    void unmake_move();
    void make_null();
    void unmake_null();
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

    int attacked(int color, int sq) const;  // 0 or 1; 0 for a colour other than 0 and 1
    // With the king's own colour: the step along which the man on sq is
    // pinned; with the enemy colour: the line its leaving would uncover.
    int pin_direction(int sq, int color) const;
    // 0 none, 1 direct, 2 discovered (or the castling rook's), 3 double; a
    // 3 can also be two lines opened by one en passant capture.
    int gives_check(Move m, int& checker) const;
    int is_illegal(Move m) const;       // for a side not in check
    int is_pseudo_legal(Move m) const;  // 1 exactly when gen_all would write the word

    // Append to the current ply's list (count is set to 0 by the caller).
    void gen_captures();     // captures, en passant, queen promotions
    void gen_noncaptures();  // castling, quiet moves, under-promotions by push
    void gen_all();
    void gen_evasions();  // legal replies to check; only when in_check()
    void gen_checks();    // quiet checks: no captures, promotions or castling
    // The legal moves of the side to move, in generation order, as the
    // current move list; returns their count.
    int gen_legal();

    void mirror_board();
    void print_history();  // the moves made since the set-up position
    void print_board();    // the "d" diagram and FEN

    // ---- evaluation (eval/)
    int evaluate(int mode);

    // ---- search (search/)
    uint64_t perft(int depth);
    Move next_move();
    Move next_qmove();
    int see(Move m);
    bool is_draw();
    Move search();
    void search_root();
    void qsearch();
    int adjust_depth();  // 1 when the move just made is pruned
    int pawn_push_class(Move m) const;
    bool probe_node_hash();
    bool probe_bitbases_in_search();
    void update_pv(Move m);
    void cutoff_update(Move m);

    // ---- game control (engine/)
    int check_game_result(bool print_result);
    void print_game_record();

    // ---- bitbases (bitbase/)
    int probe_bitbase(int& score);

    // ---- opening book (book/)
    Move get_book_move(bool print_table);
};

// ---------------------------------------------------------------- globals

extern Searcher main_searcher;  // the game
extern Searcher* root_searcher;  // the searcher the search runs on (block 0)

// Set by init_board so that the front end knows a position was set up.
extern int last_book_ply;
extern int fresh_position;

// Last FEN text given to set_board (for the game record).
extern char last_fen[256];

// Tables of the attack tests (built by init_vector_table / init_bitboards).
struct VectorEntry {
    int step;
    int attack_mask;
};
extern VectorEntry vector_table_storage[257];
inline const VectorEntry* const vector_table = vector_table_storage + 128;
extern Bitboard square_bit[128];
extern Bitboard between[64][64];
extern const std::array<Bitboard, 64> knight_attacks;
extern const std::array<Bitboard, 64> king_attacks;

// Magic bitboards: per square (64-square index) the relevant occupancy mask,
// the multiplier, the shift and where the square's attack array starts in
// the flat table of its kind.
struct SliderMagic {
    Bitboard mask;
    Bitboard magic;
    int shift;
    int offset;
};
extern const std::array<SliderMagic, 64> bishop_magics;
extern const std::array<SliderMagic, 64> rook_magics;
extern Bitboard bishop_table[];
extern Bitboard rook_table[];

// Both may run again (they rebuild the same data); the Searcher
// constructor runs them once so that tables exist before any position.
void init_vector_table();
void init_bitboards();

inline Bitboard bishop_attacks(int sq64_index, Bitboard occupancy) {
    const SliderMagic& m = bishop_magics[sq64_index];
    return bishop_table[m.offset + (((occupancy & m.mask) * m.magic) >> m.shift)];
}
inline Bitboard rook_attacks(int sq64_index, Bitboard occupancy) {
    const SliderMagic& m = rook_magics[sq64_index];
    return rook_table[m.offset + (((occupancy & m.mask) * m.magic) >> m.shift)];
}

// Lowest set bit by a de Bruijn multiplication; this table gives the 0x88
// square directly.
constexpr uint64_t DEBRUIJN_88 = 0x021C9A5EDD467E2BULL;
constexpr std::array<uint8_t, 64> lowest_square_table = [] {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 64; i++) t[((uint64_t(1) << i) * DEBRUIJN_88) >> 58] = uint8_t(sq88(i));
    return t;
}();
inline int lowest_square(Bitboard b) {  // 0x88 square of the lowest bit; b not 0
    return lowest_square_table[((b & (0 - b)) * DEBRUIJN_88) >> 58];
}

// Zobrist tables (fixed constants: book files depend on them).
extern const uint64_t piece_key[14][64];
extern const uint64_t ep_key[8];
extern const uint64_t castle_key[16];

// Text of squares and moves.
void sq_to_text(int sq, char* buffer);
int text_to_sq(const char* text);
void move_to_text(Move m, char* buffer);       // e2e4, e7e8Q
void move_to_long_text(Move m, char* buffer);  // Ng1-f3, e4xd5, e7-e8=Q
Move text_to_move(const char* text);           // partial move, 0 when not a move
void print_move(Move m);
