// Building a book from PGN games: the SAN move parser, the PGN reader that
// replays every game on the main Searcher, and the per-side entry buffers.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/book_io.h"
#include "console/console.h"

namespace {

// A game may fill the history up to this point; the rest stays free for the
// searches that run on the game's final position.
constexpr int GAME_HISTORY_LIMIT = MAX_HISTORY - HISTORY_RESERVE;

bool is_file_letter(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank_digit(char c) { return c >= '1' && c <= '8'; }

// Piece type named by a letter of "_KQRBNPkqrbnpZ", 0 when it is none of
// them (the terminator included).
int piece_type_of_letter(char c) {
    if (c == 0) return 0;
    const char* p = strchr(piece_letters, c);
    return p ? piece_type[p - piece_letters] : 0;
}

// The positions reached by one side's moves, in order of first appearance,
// with an open-addressing index from key to entry so that looking a
// position up costs the same however full the buffer is.
class EntryBuffer {
  public:
    EntryBuffer() = default;
    EntryBuffer(const EntryBuffer&) = delete;
    EntryBuffer& operator=(const EntryBuffer&) = delete;
    ~EntryBuffer() {
        free(entries_);
        free(slots_);
    }

    bool allocate(int size) {
        size_ = size;
        entries_ = static_cast<BookEntry*>(calloc(size_t(size), sizeof(BookEntry)));
        return entries_ != nullptr && grow_index(1024);
    }

    enum Outcome { READY, FULL, NO_MEMORY };

    // The entry of `key`, appended (zero counts, learn 100) when missing.
    Outcome find_or_add(uint64_t key, BookEntry*& entry) {
        size_t i = slot_of(key);
        for (; slots_[i] != 0; i = (i + 1) & mask_) {
            BookEntry& e = entries_[slots_[i] - 1];
            if (e.key == key) {
                entry = &e;
                return READY;
            }
        }
        if (fill_ >= size_) return FULL;
        if (2 * size_t(fill_ + 1) > mask_ + 1) {
            if (!grow_index(2 * (mask_ + 1))) return NO_MEMORY;
            i = slot_of(key);
            while (slots_[i] != 0) i = (i + 1) & mask_;
        }
        entry = &entries_[fill_];
        *entry = BookEntry{};
        entry->key = key;
        slots_[i] = uint32_t(++fill_);
        return READY;
    }

    int fill() const { return fill_; }
    BookEntry* begin() { return entries_; }
    BookEntry* end() { return entries_ + fill_; }

  private:
    size_t slot_of(uint64_t key) const {
        return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    bool grow_index(size_t capacity) {
        uint32_t* fresh = static_cast<uint32_t*>(calloc(capacity, sizeof(uint32_t)));
        if (!fresh) return false;
        free(slots_);
        slots_ = fresh;
        mask_ = capacity - 1;
        for (int n = 0; n < fill_; n++) {
            size_t i = slot_of(entries_[n].key);
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = uint32_t(n + 1);
        }
        return true;
    }

    BookEntry* entries_ = nullptr;
    int size_ = 0;
    int fill_ = 0;
    uint32_t* slots_ = nullptr;
    size_t mask_ = 0;
};

// The reader's state across the lines of one PGN file.
class PgnBuilder {
  public:
    PgnBuilder(Searcher& s, int half_plies, int color) : s_(s), half_plies_(half_plies), color_(color) {}

    bool allocate(int size) { return buffers_[WHITE].allocate(size) && buffers_[BLACK].allocate(size); }

    // Handles one line of the file; false stops the build (a message has
    // been printed).
    bool read_line(char* line) {
        line_number_++;
        if (line[0] == '[' && comment_depth_ == 0) {
            read_tag(line);
            return true;
        }
        if (isspace(static_cast<unsigned char>(line[0]))) {
            // An indented line is no move text, but its braces still open
            // and close comments, so that a comment can go on over it.
            for_each_token(line, [&](char* t) {
                if (strchr(t, '{')) comment_depth_++;
                if (strchr(t, '}')) comment_depth_--;
                return true;
            });
            return true;
        }
        if (line[0] == '%' && comment_depth_ == 0) return true;  // escape line
        line_comment_ = false;
        return for_each_token(line, [&](char* t) { return line_comment_ || read_token(t); });
    }

    EntryBuffer& buffer(int side) { return buffers_[side]; }

  private:
    // Splits the line at blanks and line ends and calls f on each token
    // until it returns false.
    template <class F>
    static bool for_each_token(char* text, F f) {
        char* p = text;
        for (;;) {
            while (*p && strchr(" \n\r\t", *p)) p++;
            if (!*p) return true;
            char* token = p;
            while (*p && !strchr(" \n\r\t", *p)) p++;
            bool more = *p != 0;
            *p = 0;
            if (!f(token)) return false;
            if (!more) return true;
            p++;
        }
    }

    void read_tag(const char* line) {
        variation_depth_ = 0;
        if (strncmp(line + 1, "Result ", 7) != 0) return;
        const char* r = strlen(line) > 9 ? line + 9 : "";
        if (strncmp(r, "1-0", 3) == 0)
            result_ = 1;
        else if (strncmp(r, "0-1", 3) == 0)
            result_ = 2;
        else if (strncmp(r, "1/2-1/2", 7) == 0)
            result_ = 3;
        else
            result_ = 0;
        game_++;
        print("Game %d\t\r", game_);
        s_.new_position();
        half_moves_ = 0;
        skipping_game_ = false;
    }

    bool read_token(char* t) {
        // A token with a brace is never a move, even when a stray '}' had
        // taken the depth below 0 and this '{' brings it back to 0.
        bool opens = strchr(t, '{') != nullptr;
        if (opens) comment_depth_++;
        if (strchr(t, '}')) {
            comment_depth_--;
            return true;
        }
        if (comment_depth_ != 0 || opens) return true;
        if (char* semicolon = strchr(t, ';')) {  // comment to the end of the line
            *semicolon = 0;
            line_comment_ = true;
        }
        // Variations are skipped like comments, however deep or long.
        if (strpbrk(t, "()")) {
            for (const char* p = t; *p; p++) {
                if (*p == '(') variation_depth_++;
                if (*p == ')' && variation_depth_ > 0) variation_depth_--;
            }
            return true;
        }
        if (variation_depth_ > 0) return true;
        if (char* nag = strchr(t, '$')) *nag = 0;  // numeric annotation glyph
        t = skip_move_number(t);
        size_t n = strlen(t);
        if (n >= 4 && strcmp(t + n - 4, "e.p.") == 0) t[n - 4] = 0;
        if (*t == 0) return true;
        if (strchr(t, '.') || strchr(t, '*') || (strchr(t, '-') && strchr(t, '1'))) return true;

        // Annotation marks weigh the move: '?' for good, '!' by 4 a mark.
        uint32_t factor = 1;
        if (char* q = strchr(t, '?')) {
            *q = 0;
            factor = 0;
        }
        if (char* x = strchr(t, '!')) {
            factor = factor == 0 ? 0 : 4;
            for (const char* p = x + 1; *p == '!'; p++) factor *= 4;
            *x = 0;
        }

        if (skipping_game_) return true;
        if (s_.hply >= GAME_HISTORY_LIMIT) {
            print("Game %d is too long: its moves after half-move %d are skipped\n", game_,
                  half_moves_);
            skipping_game_ = true;
            return true;
        }
        Move m;
        if (!parse_san(s_, t, m)) {
            print("Incorrect move %s at game %d line %d\n", t, game_, line_number_);
            s_.print_board();
            return false;
        }
        const int mover = s_.player;
        s_.make_move(m);
        half_moves_++;
        if (half_moves_ < half_plies_ && result_ != 0 && mover != color_) return record(mover, factor);
        return true;
    }

    // "12." and "12..." in front of a move, or a bare move number.
    static char* skip_move_number(char* t) {
        char* p = t;
        while (isdigit(static_cast<unsigned char>(*p))) p++;
        if (p == t) return t;
        if (*p == 0) return p;
        if (*p != '.') return t;
        while (*p == '.') p++;
        return p;
    }

    bool record(int mover, uint32_t factor) {
        BookEntry* e = nullptr;
        switch (buffers_[mover].find_or_add(s_.hash_key, e)) {
        case EntryBuffer::FULL:
            print("Book buffer overflow\n");
            return false;
        case EntryBuffer::NO_MEMORY:
            print("Not enough memory for the book buffers\n");
            return false;
        case EntryBuffer::READY:
            break;
        }
        if (result_ == 1) {
            if (mover == WHITE)
                e->wins++;
            else
                e->losses++;
        } else if (result_ == 2) {
            if (mover == BLACK)
                e->wins++;
            else
                e->losses++;
        } else if (result_ == 3) {
            e->draws++;
        }
        e->learn = uint16_t(e->learn * factor);
        return true;
    }

    Searcher& s_;
    const int half_plies_;
    const int color_;
    EntryBuffer buffers_[2];
    int comment_depth_ = 0;
    int variation_depth_ = 0;
    bool line_comment_ = false;
    int result_ = 0;
    int game_ = 0;
    int line_number_ = 0;
    int half_moves_ = 0;  // of the current game
    bool skipping_game_ = false;
};

}  // namespace

bool parse_san(Searcher& s, const char* text, Move& move) {
    char buf[32];
    size_t len = strlen(text);
    if (len >= sizeof buf) return false;
    memcpy(buf, text, len + 1);
    if (char* plus = strchr(buf, '+'))
        *plus = 0;
    else if (char* hash = strchr(buf, '#'))
        *hash = 0;

    int to, type, promotion = 0, castle_from = 0, from_file = -1, from_rank = -1;
    const bool back_rank_white = s.player == WHITE;
    if (!strcmp(buf, "o-o") || !strcmp(buf, "O-O") || !strcmp(buf, "0-0")) {
        type = KING;
        to = back_rank_white ? 6 : 118;
        castle_from = back_rank_white ? 4 : 116;
    } else if (!strcmp(buf, "o-o-o") || !strcmp(buf, "O-O-O") || !strcmp(buf, "0-0-0")) {
        type = KING;
        to = back_rank_white ? 2 : 114;
        castle_from = back_rank_white ? 4 : 116;
    } else {
        if (char* eq = strchr(buf, '=')) {
            promotion = piece_type_of_letter(eq[1]);
            if (promotion < QUEEN || promotion > KNIGHT) return false;
            *eq = 0;
        }
        len = strlen(buf);
        if (len < 2 || !is_file_letter(buf[len - 2]) || !is_rank_digit(buf[len - 1])) return false;
        to = (buf[len - 1] - '1') * 16 + (buf[len - 2] - 'a');
        len -= 2;
        if (len > 0 && buf[len - 1] == 'x') len--;
        // Disambiguation, read from the end: a rank digit, then a file letter.
        if (len > 0 && is_rank_digit(buf[len - 1])) from_rank = buf[--len] - '1';
        if (len > 0 && is_file_letter(buf[len - 1])) from_file = buf[--len] - 'a';
        type = PAWN;
        if (len > 0) {
            int named = piece_type_of_letter(buf[len - 1]);
            if (named != 0) type = named;
        }
    }

    if (s.hply >= MAX_HISTORY - 1) return false;
    s.pstack->count = 0;
    s.gen_all();
    for (int i = 0; i < s.pstack->count; i++) {
        Move m = s.pstack->moves[i];
        if (move_to(m) != to || piece_type[move_piece(m)] != type) continue;
        if (promotion && piece_type[move_promotion(m)] != promotion) continue;
        if (move_is_castle(m) && move_from(m) != castle_from) continue;
        if (from_file >= 0 && file_of(move_from(m)) != from_file) continue;
        if (from_rank >= 0 && rank_of(move_from(m)) != from_rank) continue;
        s.make_move(m);
        bool legal = !s.attacked(s.player, s.king_square(s.opponent));
        s.unmake_move();
        if (legal) {
            move = m;
            return true;
        }
    }
    return false;
}

bool build_book(const char* pgn_file, const char* book_file, int entries, int half_plies,
                int color) {
    if (entries <= 0) {
        print("Cannot build a book of %d entries\n", entries);
        return false;
    }
    FILE* pgn = fopen(pgn_file, "r");
    if (!pgn) return false;
    struct stat st;
    if (fstat(fileno(pgn), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(pgn);
        return false;
    }
    if (book_io::same_file(pgn_file, book_file)) {
        fclose(pgn);
        print("The book %s would replace the PGN file\n", book_file);
        return false;
    }
    PgnBuilder builder(main_searcher, half_plies, color);
    if (!builder.allocate(entries)) {
        fclose(pgn);
        print("Not enough memory for %d book entries\n", entries);
        return false;
    }

    char* line = nullptr;
    size_t capacity = 0;
    bool ok = true;
    while (ok && getline(&line, &capacity, pgn) >= 0) ok = builder.read_line(line);
    bool read_failed = ferror(pgn) != 0;
    free(line);
    fclose(pgn);
    if (!ok) return false;
    if (read_failed) {
        print("Error reading %s\n", pgn_file);
        return false;
    }

    book_io::Writer writer;
    if (!writer.create(book_file)) return false;
    EntryBuffer& white = builder.buffer(WHITE);
    EntryBuffer& black = builder.buffer(BLACK);
    print("\nw_positions %d\nb_positions %d\n", white.fill(), black.fill());
    print("Sorting...\n");
    auto by_key = [](const BookEntry& a, const BookEntry& b) { return compare_book_keys(a, b) < 0; };
    std::sort(white.begin(), white.end(), by_key);
    std::sort(black.begin(), black.end(), by_key);
    print("Writing...\n");
    writer.write_header(uint32_t(white.fill()), uint32_t(black.fill()));
    for (const BookEntry& e : white) writer.write_entry(e);
    for (const BookEntry& e : black) writer.write_entry(e);
    if (!writer.commit()) return false;
    print("Finished\n");
    return true;
}
