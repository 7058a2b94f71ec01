// Placeholder definitions until the book lands.
#include "book/book.h"
#include "board/board.h"

// Inert definitions: no book is ever open, the probe returns move 0, building and merging do
// nothing.
int book_enabled = 0;
void open_book() {}
bool book_is_open() { return false; }
void build_book(const char*, const char*, int, int, int) {}
void merge_books(const char*, const char*, const char*, double, double) {}
Move Searcher::get_book_move(bool) { return 0; }
