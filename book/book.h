// Opening book: the book file and its moves, building a book from PGN and
// merging two books.
//
// A book file is an 8-byte header (White and Black entry counts, 32-bit
// little-endian) followed by the White section and the Black section, each
// sorted by key and holding each key once. An entry is 16 bytes, little-endian:
// key (64 bits, the hash_key of the position reached by the move), wins,
// losses, draws and learn (16 bits each). Files are read and written through
// byte arrays, so the layout is the same on every host.
#pragma once

#include <cstdint>

#include "searcher/searcher.h"

struct BookEntry {
    uint64_t key = 0;
    uint16_t wins = 0;    // games won by the side that made the move
    uint16_t losses = 0;  // games lost by that side
    uint16_t draws = 0;
    uint16_t learn = 100;  // weight of the move, 100 when neutral
};

constexpr int BOOK_HEADER_BYTES = 8;
constexpr int BOOK_ENTRY_BYTES = 16;

void store_book_entry(const BookEntry& entry, uint8_t bytes[BOOK_ENTRY_BYTES]);
BookEntry load_book_entry(const uint8_t bytes[BOOK_ENTRY_BYTES]);
// 1 when a's key is greater (unsigned), -1 when smaller, 0 when equal.
int compare_book_keys(const BookEntry& a, const BookEntry& b);

// ---------------------------------------------------------------- the open book

extern bool book_enabled;

// Opens "book.dat" in the working directory (read-only, kept open) and sets
// book_enabled from the result. A missing, unreadable or damaged file (one
// whose header promises more entries than it holds) leaves the book off,
// without a message. Start-up calls it once; a later call replaces the book.
void open_book();
bool book_is_open();
// Entry number `index` of the open book, counted through both sections; a
// default entry (key 0) when the index lies outside the book.
BookEntry read_book_entry(int index);

// The book move of s's position, 0 when the book has none. The current
// PlyState's move list must hold the legal moves of s.player. Prints the
// table of book moves when any is found and print_table is set.
Move get_book_move(Searcher& s, bool print_table);

// "book on" / "book off". Switching on when no usable book is open keeps the
// book off and prints why in one line. Returns book_enabled.
bool set_book_enabled(bool on);
// The "book" command: "on", "off", any other word (consumed, no effect), or
// nullptr for none, which lists the book moves of the main Searcher's position
// when the book is on.
void book_command(const char* arg);

// ---------------------------------------------------------------- building and merging

// Reads the PGN games, replays them on main_searcher (which afterwards holds
// the last game's final position) and writes the book. Colour code: 1 records
// White's moves only, 0 Black's only, anything else both. Returns true when
// the book was written; the result file is replaced only by a complete book.
bool build_book(const char* pgn_file, const char* book_file, int entries, int half_plies,
                int color);
// Finds the legal move of s.player that the SAN text denotes, using s's
// current move list. The text is not changed.
bool parse_san(Searcher& s, const char* text, Move& move);

// Merges two books into `result`, scaling each book's learn values by its
// weight (0 to 65535). Returns true when the result was written.
bool merge_books(const char* book1, const char* book2, const char* result, double w1,
                 double w2);
