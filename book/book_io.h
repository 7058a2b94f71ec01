// Book file access shared by the book's own sources: validated read-only
// opening, positioned reads, and a writer that builds a file under a
// temporary name and renames it over the result only when it is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "book/book.h"

namespace book_io {

enum class Status { OK, MISSING, DAMAGED };

// A book file opened read-only and checked: a regular file whose header fits,
// whose two sections lie wholly inside it, and whose sections are each
// sorted by key, each key once.
struct ReadOnlyBook {
    ReadOnlyBook() = default;
    ReadOnlyBook(const ReadOnlyBook&) = delete;
    ReadOnlyBook& operator=(const ReadOnlyBook&) = delete;
    ~ReadOnlyBook() { close(); }

    int fd = -1;
    int64_t w_positions = 0;
    int64_t b_positions = 0;

    int64_t entries() const { return w_positions + b_positions; }
    // Opens and checks the file; on failure nothing stays open.
    Status open(const char* name);
    void close();
    // Reads n entries from entry number `index` on; false on a short read.
    bool read(int64_t index, BookEntry* out, int n) const;

  private:
    bool sections_in_order() const;
};

// Little-endian words through bytes.
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// Writes a book under a temporary name in the result's folder. commit()
// renames it over the result; a writer destroyed without a commit removes
// its file, so the result name never holds a partial book.
class Writer {
  public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { discard(); }

    // Creates the temporary file; prints "Cannot create %s\n" on failure.
    bool create(const char* result_name);
    void write_header(uint32_t w_positions, uint32_t b_positions);  // at the start of the file
    void write_entry(const BookEntry& entry);
    // Flushes, closes and renames; prints a line and removes the temporary
    // file on any failure.
    bool commit();
    void discard();

  private:
    FILE* file_ = nullptr;
    std::string result_;
    std::string temp_;
};

// True when the two names are the same text or name the same existing file.
bool same_file(const char* a, const char* b);

}  // namespace book_io
