// Placeholder definitions until the board lands; replaced file by file.
#include "board/board.h"

// Gives the board's globals, Searcher methods and free functions bodies that do no chess work, so
// that code using them can link and run. Queries answer 0, the generators and the make and unmake
// calls change nothing, and the tables start zeroed as static storage does. A program may hold
// just one definition of each such name, so an entry has to leave here once a real one is linked
// in.
Searcher main_searcher;
Searcher* root_searcher = nullptr;
int last_book_ply = 0;
int fresh_position = 0;
char last_fen[256];
VectorEntry vector_table_storage[257];
Bitboard square_bit[128];
Bitboard between[64][64];
const Bitboard knight_attacks[64] = {};
const Bitboard king_attacks[64] = {};
const uint64_t piece_key[14][64] = {};
const uint64_t ep_key[8] = {};
const uint64_t castle_key[16] = {};

Searcher::Searcher() {}
void Searcher::init_board() {}
void Searcher::copy_position(const Searcher&) {}
bool Searcher::set_board(const char*) { return true; }
void Searcher::new_position() {}
// Stores just the terminator, so the caller's buffer needs one char and reads back as an empty
// string.
void Searcher::get_fen(char* b) const { b[0] = 0; }
void Searcher::make_move(Move) {}
void Searcher::unmake_move() {}
void Searcher::make_null() {}
void Searcher::unmake_null() {}
int Searcher::attacked(int, int) const { return 0; }
int Searcher::pin_direction(int, int) const { return 0; }
int Searcher::gives_check(Move, int& c) const { c = 0; return 0; }
int Searcher::is_illegal(Move) const { return 0; }
int Searcher::is_pseudo_legal(Move) const { return 0; }
void Searcher::gen_captures() {}
void Searcher::gen_noncaptures() {}
void Searcher::gen_all() {}
void Searcher::gen_evasions() {}
void Searcher::gen_checks() {}
void Searcher::mirror_board() {}
void Searcher::print_history() {}
void Searcher::print_board() {}
void init_vector_table() {}
void init_bitboards() {}
Bitboard bishop_attacks(int, Bitboard) { return 0; }
Bitboard rook_attacks(int, Bitboard) { return 0; }
int lowest_square(Bitboard) { return 0; }
void sq_to_text(int, char* b) { b[0] = 0; }
int text_to_sq(const char*) { return 0; }
void move_to_text(Move, char* b) { b[0] = 0; }
void move_to_long_text(Move, char* b) { b[0] = 0; }
Move text_to_move(const char*) { return 0; }
void print_move(Move) {}
