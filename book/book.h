// Opening book: the book file and its moves, building a book from PGN and
// merging two books.
#pragma once

extern int book_enabled;

// Opens "book.dat" in the working directory (read-only, kept open) and sets
// book_enabled from the result.
void open_book();
bool book_is_open();

void build_book(const char* pgn_file, const char* book_file, int entries, int half_plies,
                int color);
void merge_books(const char* book1, const char* book2, const char* result, double w1,
                 double w2);
