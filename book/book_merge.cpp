// Merging two books section by section, adding up the counts of positions
// found in both and scaling each book's weights by a factor of its own.
#include <algorithm>
#include <cmath>

#include "book/book.h"
#include "book/book_io.h"
#include "console/console.h"

namespace {

// Reads one section of a book in order, in chunks, weighting each entry's
// learn value as it comes.
class SectionCursor {
  public:
    SectionCursor(const book_io::ReadOnlyBook& book, int64_t first, int64_t end, double weight)
        : book_(book), next_(first), end_(end), weight_(weight) {}

    bool get(BookEntry& e) {
        if (at_ == have_) {
            if (next_ >= end_) return false;
            int n = int(std::min<int64_t>(CHUNK, end_ - next_));
            if (!book_.read(next_, chunk_, n)) {
                failed_ = true;
                return false;
            }
            next_ += n;
            have_ = n;
            at_ = 0;
        }
        e = chunk_[at_++];
        // The product is at most 65535 * 65535: exact in a 64-bit integer,
        // then kept to the 16 bits an entry holds.
        e.learn = uint16_t(int64_t(weight_ * e.learn));
        return true;
    }
    bool failed() const { return failed_; }

  private:
    static constexpr int CHUNK = 1024;
    const book_io::ReadOnlyBook& book_;
    int64_t next_, end_;
    double weight_;
    BookEntry chunk_[CHUNK];
    int at_ = 0, have_ = 0;
    bool failed_ = false;
};

// Merges one section of each book into the writer; returns the number of
// entries written, or -1 when an input could not be read.
int64_t merge_section(SectionCursor& a, SectionCursor& b, book_io::Writer& out) {
    int64_t written = 0;
    BookEntry ea, eb;
    bool has_a = a.get(ea), has_b = b.get(eb);
    while (has_a && has_b) {
        if (ea.key < eb.key) {
            out.write_entry(ea);
            has_a = a.get(ea);
        } else if (ea.key > eb.key) {
            out.write_entry(eb);
            has_b = b.get(eb);
        } else {
            BookEntry sum = ea;
            sum.wins = uint16_t(ea.wins + eb.wins);
            sum.losses = uint16_t(ea.losses + eb.losses);
            sum.draws = uint16_t(ea.draws + eb.draws);
            sum.learn = uint16_t(ea.learn + eb.learn);
            out.write_entry(sum);
            has_a = a.get(ea);
            has_b = b.get(eb);
        }
        written++;
    }
    for (; has_a; has_a = a.get(ea), written++) out.write_entry(ea);
    for (; has_b; has_b = b.get(eb), written++) out.write_entry(eb);
    return a.failed() || b.failed() ? -1 : written;
}

bool valid_weight(double w) { return std::isfinite(w) && w >= 0 && w <= 65535; }

}  // namespace

bool merge_books(const char* book1, const char* book2, const char* result, double w1,
                 double w2) {
    if (!valid_weight(w1) || !valid_weight(w2)) {
        print("Merge weights must be numbers from 0 to 65535\n");
        return false;
    }
    book_io::ReadOnlyBook in[2];
    const char* names[2] = {book1, book2};
    for (int k = 0; k < 2; k++) {
        book_io::Status status = in[k].open(names[k]);
        if (status == book_io::Status::OK) continue;
        print(status == book_io::Status::DAMAGED ? "Book %s is damaged\n" : "Cannot open book %s\n",
              names[k]);
        return false;
    }
    if (book_io::same_file(result, book1) || book_io::same_file(result, book2)) {
        print("The result %s is one of the books to merge\n", result);
        return false;
    }

    book_io::Writer out;
    bool ok = out.create(result);
    int64_t counts[2] = {0, 0};
    if (ok) {
        print("Merging...\n");
        const double weights[2] = {w1, w2};
        for (int side = 0; side < 2 && ok; side++) {
            auto first = [&](int k) { return side == WHITE ? 0 : in[k].w_positions; };
            auto end = [&](int k) { return side == WHITE ? in[k].w_positions : in[k].entries(); };
            SectionCursor a(in[0], first(0), end(0), weights[0]);
            SectionCursor b(in[1], first(1), end(1), weights[1]);
            counts[side] = merge_section(a, b, out);
            if (counts[side] < 0) {
                print("Error reading %s\n", a.failed() ? book1 : book2);
                ok = false;
            }
        }
        if (ok) {
            out.write_header(uint32_t(counts[WHITE]), uint32_t(counts[BLACK]));
            ok = out.commit();
        }
    }
    if (ok) {
        print("%d %d positions from %s\n", int(in[0].w_positions), int(in[0].b_positions), book1);
        print("%d %d positions from %s\n", int(in[1].w_positions), int(in[1].b_positions), book2);
        print("%d %d positions  to  %s\n", int(counts[WHITE]), int(counts[BLACK]), result);
        print("Finished\n");
    }
    return ok;
}
