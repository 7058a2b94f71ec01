// Helpers of the book tests and the book benchmark: legal moves and SAN
// text written independently of the book's own parser, random legal games,
// book files read and written as plain byte images, a scratch folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "harness/move_lists.h"
#include "searcher/searcher.h"

namespace book_test {

// The tables a position needs, built once, and the main Searcher at the
// start position (the test program has no start-up of its own).
inline void ensure_board_ready() {
    static bool ready = false;
    if (ready) return;
    init_vector_table();
    init_bitboards();
    main_searcher.new_position();
    ready = true;
}

using test_support::legal_moves;

// The legal moves, as the probe expects them, in the current move list.
inline void fill_move_list(Searcher& s) {
    std::vector<Move> legal = legal_moves(s);
    s.pstack->count = int(legal.size());
    std::copy(legal.begin(), legal.end(), s.pstack->moves);
}

inline std::string square_text(int sq) {
    return std::string{char('a' + file_of(sq)), char('1' + rank_of(sq))};
}

// Standard algebraic text of a legal move, with the least disambiguation
// and the check or mate mark.
inline std::string san_of(Searcher& s, Move m, const std::vector<Move>& legal) {
    std::string text;
    const int from = move_from(m), to = move_to(m), type = piece_type[move_piece(m)];
    if (move_is_castle(m)) {
        text = to > from ? "O-O" : "O-O-O";
    } else {
        if (type != PAWN) {
            text += piece_letters[type];
            bool ambiguous = false, same_file = false, same_rank = false;
            for (Move o : legal) {
                if (o == m || move_to(o) != to || move_piece(o) != move_piece(m)) continue;
                ambiguous = true;
                if (file_of(move_from(o)) == file_of(from)) same_file = true;
                if (rank_of(move_from(o)) == rank_of(from)) same_rank = true;
            }
            if (ambiguous) {
                if (!same_file)
                    text += char('a' + file_of(from));
                else if (!same_rank)
                    text += char('1' + rank_of(from));
                else
                    text += square_text(from);
            }
        } else if (move_captured(m)) {
            text += char('a' + file_of(from));
        }
        if (move_captured(m)) text += 'x';
        text += square_text(to);
        if (move_promotion(m)) {
            text += '=';
            text += piece_letters[piece_type[move_promotion(m)]];
        }
    }
    s.make_move(m);
    if (s.attacked(s.opponent, s.king_square(s.player))) text += legal_moves(s).empty() ? '#' : '+';
    s.unmake_move();
    return text;
}

// A random legal game from the start position, as PGN text with a Result
// tag; the Searcher is left at the game's end.
inline std::string random_game(Searcher& s, std::mt19937& rng, int max_plies) {
    static const char* results[] = {"1-0", "0-1", "1/2-1/2"};
    const char* result = results[rng() % 3];
    std::string moves;
    size_t column = 0;
    s.new_position();
    for (int ply = 0; ply < max_plies; ply++) {
        std::vector<Move> legal = legal_moves(s);
        if (legal.empty()) break;
        Move m = legal[rng() % legal.size()];
        if (ply % 2 == 0) {
            std::string number = std::to_string(ply / 2 + 1) + ". ";
            moves += number;
            column += number.size();
        }
        std::string text = san_of(s, m, legal) + " ";
        if (column + text.size() > 72) {
            moves += "\n";
            column = 0;
        }
        moves += text;
        column += text.size();
        s.make_move(m);
    }
    return std::string("[Event \"random\"]\n[Result \"") + result + "\"]\n\n" + moves + result +
           "\n\n";
}

// ---------------------------------------------------------------- book files as byte images

struct BookImage {
    std::vector<BookEntry> white, black;
};

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// False when the file is missing or its size disagrees with its header.
inline bool read_book_image(const std::string& name, BookImage& image) {
    std::string b = read_file(name);
    if (b.size() < 8) return false;
    uint64_t w = le32(b, 0), n = w + le32(b, 4);
    if (b.size() != 8 + 16 * n) return false;
    image = {};
    for (uint64_t i = 0; i < n; i++) {
        BookEntry e = load_book_entry(reinterpret_cast<const uint8_t*>(b.data()) + 8 + 16 * i);
        (i < w ? image.white : image.black).push_back(e);
    }
    return true;
}

inline std::string book_bytes(const BookImage& image) {
    std::string b(8, '\0');
    uint32_t counts[2] = {uint32_t(image.white.size()), uint32_t(image.black.size())};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 4; i++) b[4 * k + i] = char(counts[k] >> (8 * i));
    for (const auto* section : {&image.white, &image.black})
        for (const BookEntry& e : *section) {
            uint8_t bytes[16];
            store_book_entry(e, bytes);
            b.append(reinterpret_cast<const char*>(bytes), 16);
        }
    return b;
}

inline BookEntry entry(uint64_t key, int wins, int losses, int draws, int learn = 100) {
    BookEntry e;
    e.key = key;
    e.wins = uint16_t(wins);
    e.losses = uint16_t(losses);
    e.draws = uint16_t(draws);
    e.learn = uint16_t(learn);
    return e;
}

// ---------------------------------------------------------------- scratch folder

// Runs in a fresh folder that is removed afterwards; the book state is
// reset on the way out (no book.dat where the tests start).
class ScratchFolder {
  public:
    ScratchFolder() {
        char pattern[] = "/tmp/morvane_book_XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(old_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        open_book();
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::filesystem::path old_;
};

}  // namespace book_test
