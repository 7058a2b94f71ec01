// The book file: entry layout, checked opening, the open book and its
// probe, and the writer that build and merge share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "book/book.h"
#include "book/book_io.h"
#include "console/console.h"

// ---------------------------------------------------------------- entry layout

void store_book_entry(const BookEntry& e, uint8_t bytes[BOOK_ENTRY_BYTES]) {
    // The key goes into bytes 0 to 7, lowest byte first, whatever the machine's own byte order:
    // key 0x0102 is stored as 02 01 and six zeros.
    for (int i = 0; i < 8; i++) bytes[i] = uint8_t(e.key >> (8 * i));
    const uint16_t words[4] = {e.wins, e.losses, e.draws, e.learn};
    // The four 16-bit words follow from byte 8 on, again low byte first: 300 wins, 0x012C, become
    // 2C 01 at bytes 8 and 9.
    for (int i = 0; i < 4; i++) {
        bytes[8 + 2 * i] = uint8_t(words[i]);
        bytes[9 + 2 * i] = uint8_t(words[i] >> 8);
    }
}

// Exact inverse of store_book_entry; the offsets in both must change together, or existing books
// are misread.
BookEntry load_book_entry(const uint8_t bytes[BOOK_ENTRY_BYTES]) {
    BookEntry e;
    e.key = 0;
    for (int i = 7; i >= 0; i--) e.key = e.key << 8 | bytes[i];
    auto word = [&](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    e.wins = word(8);
    e.losses = word(10);
    e.draws = word(12);
    e.learn = word(14);
    return e;
}

// Orders by key alone. The keys are compared, not subtracted, because a 64-bit difference does not
// fit the int result.
int compare_book_keys(const BookEntry& a, const BookEntry& b) {
    if (a.key > b.key) return 1;
    if (a.key < b.key) return -1;
    return 0;
}

// ---------------------------------------------------------------- checked reading

namespace book_io {

// An object can be reused, as any earlier file is closed first. MISSING means no regular file
// could be opened; DAMAGED means the header is short or promises more entries than the file holds.
Status ReadOnlyBook::open(const char* name) {
    close();
    // Non-blocking, so that a FIFO of that name cannot stall start-up; only
    // regular files are accepted.
    int f = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return Status::MISSING;
    struct stat st;
    // fstat looks at the descriptor, not the name, so the file examined is the very one that was
    // opened.
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return Status::MISSING;
    }
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    // From here on the member owns the descriptor, so later failures go through close().
    fd = f;
    uint8_t header[BOOK_HEADER_BYTES];
    ssize_t got = pread(fd, header, sizeof header, 0);
    if (got != BOOK_HEADER_BYTES) {
        close();
        return Status::DAMAGED;
    }
    uint64_t w = get32(header), b = get32(header + 4);
    // The counts are 32-bit values widened to 64 bits, so neither sum nor product can wrap. A file
    // longer than its header needs is accepted.
    if (BOOK_HEADER_BYTES + BOOK_ENTRY_BYTES * (w + b) > uint64_t(st.st_size)) {
        close();
        return Status::DAMAGED;
    }
    w_positions = int64_t(w);
    b_positions = int64_t(b);
    return Status::OK;
}

// Can be called repeatedly: an fd of -1 marks nothing open, and the zeroed counts make entries()
// 0.
void ReadOnlyBook::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    w_positions = b_positions = 0;
}

// The index runs through both sections, the w section first. After a false return, out may be
// partly filled.
bool ReadOnlyBook::read(int64_t index, BookEntry* out, int n) const {
    if (fd < 0 || index < 0 || n < 0 || index + n > entries()) return false;
    // Large reads go through this stack buffer in parts: 600 entries are read as 256, 256 and 88.
    constexpr int CHUNK = 256;
    uint8_t bytes[CHUNK * BOOK_ENTRY_BYTES];
    while (n > 0) {
        int part = n < CHUNK ? n : CHUNK;
        size_t want = size_t(part) * BOOK_ENTRY_BYTES, done = 0;
        off_t at = off_t(BOOK_HEADER_BYTES + index * BOOK_ENTRY_BYTES);
        while (done < want) {
            ssize_t got = pread(fd, bytes + done, want - done, at + off_t(done));
            if (got < 0 && errno == EINTR) continue;
            // A result of 0 is the end of the file, possible if it shrank after open() checked its
            // size.
            if (got <= 0) return false;
            done += size_t(got);
        }
        for (int i = 0; i < part; i++) out[i] = load_book_entry(bytes + i * BOOK_ENTRY_BYTES);
        out += part;
        index += part;
        n -= part;
    }
    return true;
}

// ---------------------------------------------------------------- writer

bool Writer::create(const char* result_name) {
    discard();
    result_ = result_name;
    struct stat st;
    // A directory is refused now; otherwise rename would fail only in commit(), after all the
    // writing.
    if (result_.empty() || (stat(result_name, &st) == 0 && S_ISDIR(st.st_mode))) {
        print("Cannot create %s\n", result_name);
        return false;
    }
    static unsigned serial = 0;
    int f = -1;
    for (int attempt = 0; attempt < 100 && f < 0; attempt++) {
        // The temporary name extends the result's, so both lie in one folder and rename need not
        // cross file systems. The serial separates writers within one process.
        temp_ = result_ + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        f = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL never takes over an existing file. A taken name moves on to the next serial; any
        // other error would only repeat.
        if (f < 0 && errno != EEXIST) break;
    }
    if (f < 0 || !(file_ = fdopen(f, "wb"))) {
        if (f >= 0) {
            ::close(f);
            unlink(temp_.c_str());
        }
        temp_.clear();
        print("Cannot create %s\n", result_name);
        return false;
    }
    setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    // Zero counts hold the header's place so that entries land behind it; the real counts are
    // written once they are known.
    write_header(0, 0);
    return true;
}

void Writer::write_header(uint32_t w_positions, uint32_t b_positions) {
    if (!file_) return;
    uint8_t header[BOOK_HEADER_BYTES];
    put32(header, w_positions);
    put32(header + 4, b_positions);
    // The write position is restored afterwards, so the header can be rewritten at any time. On
    // the first call the position is 0 and moves to the header's end.
    long end = ftell(file_);
    if (end < BOOK_HEADER_BYTES) end = BOOK_HEADER_BYTES;
    fseek(file_, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, file_);
    fseek(file_, end, SEEK_SET);
}

void Writer::write_entry(const BookEntry& entry) {
    if (!file_) return;
    uint8_t bytes[BOOK_ENTRY_BYTES];
    store_book_entry(entry, bytes);
    // The result is not tested here: the stream's error flag stays set and commit() looks at it.
    fwrite(bytes, 1, sizeof bytes, file_);
}

bool Writer::commit() {
    if (!file_) return false;
    // The data must reach the disk before the rename, or a crash could leave the result name on an
    // incomplete file.
    bool ok = fflush(file_) == 0 && !ferror(file_) && fsync(fileno(file_)) == 0;
    // fclose stands first so that it runs even after an earlier error.
    ok = (fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) {
        print("Error writing %s\n", result_.c_str());
        discard();
        return false;
    }
    if (rename(temp_.c_str(), result_.c_str()) != 0) {
        print("Cannot create %s\n", result_.c_str());
        discard();
        return false;
    }
    // With the name cleared, the destructor's discard() has nothing to remove.
    temp_.clear();
    return true;
}

void Writer::discard() {
    if (file_) fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool same_file(const char* a, const char* b) {
    if (strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    // stat follows symbolic links, so links to one file count as the same file.
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace book_io

// ---------------------------------------------------------------- the open book

bool book_enabled = false;

namespace {

book_io::ReadOnlyBook open_book_file;
book_io::Status open_book_status = book_io::Status::MISSING;


// Binary search of one section for a key.
bool find_in_section(uint64_t key, int64_t lo, int64_t hi, BookEntry& found) {
    // Both bounds are inclusive and keys must ascend. An empty section arrives with hi one below
    // lo and ends at once.
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        BookEntry e;
        if (!open_book_file.read(mid, &e, 1)) return false;
        if (e.key == key) {
            found = e;
            return true;
        }
        if (key < e.key)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return false;
}

struct Candidate {
    BookEntry entry;
    Move move = 0;
    int played = 0;
    bool found = false;
};

}  // namespace

void open_book() {
    open_book_status = open_book_file.open("book.dat");
    book_enabled = open_book_status == book_io::Status::OK;
}

bool book_is_open() { return open_book_status == book_io::Status::OK; }

BookEntry read_book_entry(int index) {
    BookEntry e;
    if (!open_book_file.read(index, &e, 1)) e = BookEntry{};
    return e;
}

bool set_book_enabled(bool on) {
    if (!on) {
        book_enabled = false;
    } else if (book_is_open()) {
        book_enabled = true;
    } else {
        book_enabled = false;
        print(open_book_status == book_io::Status::DAMAGED
                  ? "Book stays off: book.dat is damaged\n"
                  : "Book stays off: no book.dat could be opened\n");
    }
    return book_enabled != 0;
}

void book_command(const char* arg) {
    if (arg == nullptr) {
        if (!book_enabled) return;
        // The probe takes its moves from the list at the root, so that list must be generated
        // first.
        main_searcher.gen_legal();
        get_book_move(main_searcher, true);
    } else if (strcmp(arg, "on") == 0) {
        set_book_enabled(true);
    } else if (strcmp(arg, "off") == 0) {
        set_book_enabled(false);
    }
}

Move get_book_move(Searcher& s, bool print_table) {
    if (!book_is_open()) return 0;
    // Each candidate is tried one ply deeper; keep stack and history in bounds.
    if (s.ply + 1 >= MAX_PLY || s.hply + 1 >= MAX_HISTORY) return 0;

    const int side = s.player;
    // The section follows the side moving at the root, although the keys looked up are those of
    // the positions after its moves.
    const int64_t lo = side == WHITE ? 0 : open_book_file.w_positions;
    const int64_t hi = side == WHITE ? open_book_file.w_positions - 1 : open_book_file.entries() - 1;

    PlyState* root = s.pstack;
    int n = root->count < MAX_MOVES ? root->count : MAX_MOVES;
    if (n < 0) n = 0;
    Candidate rec[MAX_MOVES];
    int64_t total = 0;
    int found_count = 0;
    for (int i = 0; i < n; i++) {
        rec[i].move = root->moves[i];
        s.push_move(rec[i].move);
        if (!s.is_draw() && find_in_section(s.hash_key, lo, hi, rec[i].entry)) {
            const BookEntry& e = rec[i].entry;
            rec[i].found = true;
            rec[i].played = e.wins + e.losses + e.draws;
            total += rec[i].played;
            found_count++;
        }
        s.pop_move();
    }

    // Exchange sort by games played, most first.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (rec[j].played > rec[i].played) std::swap(rec[i], rec[j]);

    if (found_count > 0 && print_table)
        print("  Move   Played     +        -        =     Learn  Sortv\n");

    Move choice = 0;
    int best = 0;
    for (int i = 0; i < n; i++) {
        const Candidate& c = rec[i];
        if (!c.found) continue;
        const BookEntry& e = c.entry;
        int sortv = 0;
        double win_pct = 0, loss_pct = 0, draw_pct = 0;
        // An entry whose counts wrapped to a sum of 0 is listed, never chosen.
        if (c.played > 0 && total > 0) {
            // Points per game in percent, rounded down: 7 wins, 1 draw and 2 losses give 750 / 10
            // = 75.
            int score = (50 * e.draws + 100 * e.wins) / c.played;
            // The weighting runs in extended precision on single-precision
            // factors; the printed values depend on exactly these roundings.
            const float hundredth = 0.01f;
            const float inverse_total = 1.0f / float(total);
            long double v = (long double)hundredth;
            v = v * (long double)e.learn;
            v = v * (long double)float(c.played);
            v = v * (long double)score;
            v = v * (long double)inverse_total;
            // Learn as a percentage, times the share of games played, times the score: learn 100,
            // 10 of 20 games and score 75 give 37.5, cut to 37.
            sortv = int(v);
            // A small random bonus varies the choice between close moves; a weight of 0 gets none
            // and so stays out.
            if (sortv != 0) sortv += int(int64_t(rand()) * 15 / 2147483647);
            win_pct = 100.0 * e.wins / c.played;
            loss_pct = 100.0 * e.losses / c.played;
            draw_pct = 100.0 * e.draws / c.played;
        }
        // Since best starts at 0, only a positive weight is chosen; on a tie the move played more
        // often, listed earlier, stays.
        if (sortv > best) {
            best = sortv;
            choice = c.move;
        }
        if (print_table) {
            char text[16];
            move_to_long_text(c.move, text);
            print("%6s %8d %7.2f%% %7.2f%% %7.2f%% %6d %6d\n", text, c.played, win_pct, loss_pct,
                  draw_pct, int(e.learn), sortv);
        }
    }
    return choice;
}
