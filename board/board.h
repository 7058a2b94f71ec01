// Board and move generation: the position and its game history, and
// everything that changes or inspects a position. The search object that
// owns a position (Searcher, with its ply stack) is searcher/searcher.h's.
//
// Squares are 0x88 indexes (rank * 16 + file, a1 = 0, h8 = 119); bitboards
// use bit rank * 8 + file. Piece codes: 0 empty, 1..6 white K Q R B N P,
// 7..12 black k q r b n p, 13 off-board border.
#pragma once

#include <array>
#include <cstdint>

// ---------------------------------------------------------------- basics

using Move = uint32_t;
using HashKey = uint64_t;
using Bitboard = uint64_t;

constexpr int WHITE = 0;
constexpr int BLACK = 1;
constexpr int NO_SIDE = 2;  // neither colour (force mode; empty and border squares)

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

// ---------------------------------------------------------------- records

struct PieceNode {
    int sq = 0;
    PieceNode* prev = nullptr;
    PieceNode* next = nullptr;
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

// One ply of a Searcher's stack (searcher/searcher.h). Of it the board knows only
// the pointer to the current one; the generators below write into a plain
// move array, and the Searcher hands them its current ply's list.
struct PlyState;

// Middlegame and endgame values of each man on each square, material
// included: [piece][sq] middlegame, [piece][sq + 8] endgame. The board keeps
// pcsq_sum up to date from it; the evaluation fills it at start-up
// (init_piece_square_tables).
extern int32_t PieceSquareTable[14][128];

// The position part of a Searcher.
struct Board {
    int* board;        // square array, indexable from -48 to 175
    PlyState* pstack;  // entry `ply` of the owner's plystack (searcher/searcher.h)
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

// The position with its game history and piece-list nodes: what the board's
// operations work on. A Searcher (searcher/searcher.h) is a Position with a ply
// stack and the fields of the search. Never copied by value (the square
// array and the lists point into the object itself): use copy_position.
struct Position : Board {
    HistoryRecord hstack[MAX_HISTORY];

    // -- piece-list storage, one node per 0x88 index
    PieceNode node_storage[128];

    // Distance between `hply` and the game's real ply count, non-zero when a
    // FEN's move number lay too close to the end of the history (see set_board)
    // or when a set-up position in check needed room for its check record.
    int hply_offset = 0;
    // First history index filled by make_move since the position was set up.
    // Records below it belong to no move: the one at first_record - 1 holds
    // only the check status of the set-up position (checks, checker and a
    // move word whose `to` is the direct checker), the rest are zero.
    int first_record = 0;
    // The owner's ply 0, where init_board puts pstack back (set by the
    // Searcher; the board never looks into a PlyState).
    PlyState* first_ply = nullptr;

    Position();
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    // Rebuilds the derived fields from the square array and the scalars, and
    // writes the set-up check record (see first_record). Sets ply to 0 and
    // pstack to first_ply.
    void init_board();
    // Position and history from first_record - 1 up. Leaves pstack alone:
    // Searcher::copy_position points it into its own stack. With
    // `oldest_record`, records below it (and below the set-up's check
    // record) are left as they were: a split's worker never reads them.
    void copy_position(const Position& src, int oldest_record = 0);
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

    // Squares of the men of `color` attacking `sq`, written to `squares`
    // (room for 16); returns how many there are.
    int attackers(int color, int sq, int* squares) const;

    void make_move(Move m);
    void unmake_move();
    void make_null();
    void unmake_null();

    int attacked(int color, int sq) const;  // 0 or 1; 0 for a colour other than 0 and 1
    // With the king's own colour: the step along which the man on sq is
    // pinned; with the enemy colour: the line its leaving would uncover.
    int pin_direction(int sq, int color) const;
    // 0 none, 1 direct, 2 discovered (or the castling rook's), 3 double; a
    // 3 can also be two lines opened by one en passant capture.
    int gives_check(Move m, int& checker) const;
    int is_illegal(Move m) const;       // for a side not in check
    int is_pseudo_legal(Move m) const;  // 1 exactly when gen_all would write the word

    // The generators: each writes moves of `player` from `list` on and
    // returns the end of what it wrote. The Searcher's gen_captures() and
    // the others append to its current ply's list through these.
    Move* gen_captures_into(Move* list) const;     // captures, en passant, queen promotions
    Move* gen_noncaptures_into(Move* list) const;  // castling, quiet moves, under-promotions by push
    Move* gen_all_into(Move* list) const;
    Move* gen_evasions_into(Move* list);  // legal replies to check; only when in_check()
    Move* gen_checks_into(Move* list) const;    // quiet checks: no captures, promotions or castling
    // The legal moves of the side to move, in generation order, into `list`
    // (room for MAX_MOVES); returns their count.
    int gen_legal_into(Move* list);

    void mirror_board();
    void print_history();  // the moves made since the set-up position
    void print_board();    // the "d" diagram and FEN
};

// ---------------------------------------------------------------- globals

// Set by init_board so that the front end knows a position was set up
// (the board's notice to the layers above it).
extern int last_book_ply;
extern bool fresh_position;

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

// Both may run again (they rebuild the same data); the Position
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
