// Building books from PGN: the SAN parser, the round trip against a plain
// reader written here, and the build's edge cases and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "book/book.h"
#include "book_test_fixture.h"
#include "harness/book_test_util.h"
#include "searcher/searcher.h"
#include "tests/support/captured_output.h"

using namespace book_test;

using BookParseSan = BoardTest;
using BookBuild = BoardTest;

namespace {

using test_support::captured;

std::string coordinate(Move m) {
    char text[16];
    move_to_text(m, text);
    return text;
}

// ---------------------------------------------------------------- parse_san

struct SanCase {
    const char* fen;
    const char* text;
    const char* expected;  // coordinate text, "" when the text is no move here
};

// Each FEN must be spelled exactly as get_fen writes it, counters included, because the test
// compares the two texts after every parse.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// All three queens reach e1. The file alone singles out e4 and the rank alone h1, but the h4 queen
// shares its file with one and its rank with the other, so it needs both.
const char* const THREE_QUEENS = "8/2k5/8/8/4Q2Q/8/8/K6Q w - - 0 1";
// Both knights reach d7. The bishop on g5 pins the f6 knight to the queen, not to the king, so
// Nfd7 remains legal.
const char* const QGD = "rnbqkb1r/ppp2ppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR b KQkq - 1 4";
const char* const ROOKS = "k7/8/8/8/8/4R3/8/K3R3 w - - 0 1";
const char* const CASTLE_W = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const CASTLE_B = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
const char* const PROMOTE = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";
// The pawn on b2 and the bishop on d2 can both take on c3, so only the case of the letter b tells
// the two moves apart.
const char* const PAWN_OR_BISHOP = "4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1";
const char* const CENTRE = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2";
// The rook on e2 is unprotected, so taking it is legal, while Kd2 would leave the king on the
// rook's rank.
const char* const ROOK_CHECK = "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1";

// Nf3+ and Nf3# are accepted although the move gives no check: the marks are dropped, not
// verified. Castling is the opposite, as Kg1 is refused and only the O-O forms are read.
const SanCase san_cases[] = {
    {START, "e4", "e2e4"},
    {START, "Nf3", "g1f3"},
    {START, "Nf3+", "g1f3"},
    {START, "Nf3#", "g1f3"},
    {START, "e5", ""},
    {START, "Nf9", ""},
    {START, "Zz9", ""},
    {START, "", ""},
    {START, "e", ""},
    {START, "x", ""},
    {START, "N", ""},
    {START, "=Q", ""},
    {START, "Nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxf3", ""},
    // disambiguation read from the end: rank digit, then file letter
    {THREE_QUEENS, "Qh4e1", "h4e1"},
    {THREE_QUEENS, "Qh4xe1", "h4e1"},
    {THREE_QUEENS, "Qee1", "e4e1"},
    {THREE_QUEENS, "Q1e1", "h1e1"},
    {QGD, "Nbd7", "b8d7"},
    {QGD, "Nfd7", "f6d7"},
    {ROOKS, "R1e2", "e1e2"},
    {ROOKS, "R3e2", "e3e2"},
    {CENTRE, "exd5", "e4d5"},
    {PAWN_OR_BISHOP, "bxc3", "b2c3"},
    {PAWN_OR_BISHOP, "Bxc3", "d2c3"},
    // castling
    {CASTLE_W, "O-O", "e1g1"},
    {CASTLE_W, "0-0", "e1g1"},
    {CASTLE_W, "o-o", "e1g1"},
    {CASTLE_W, "O-O-O", "e1c1"},
    {CASTLE_W, "0-0-0+", "e1c1"},
    {CASTLE_W, "Kg1", ""},
    {CASTLE_B, "O-O", "e8g8"},
    {CASTLE_B, "O-O-O", "e8c8"},
    // promotion
    {PROMOTE, "e8=Q", "e7e8Q"},
    {PROMOTE, "e8=q", "e7e8Q"},
    {PROMOTE, "e8=N+", "e7e8N"},
    {PROMOTE, "e8=K", ""},
    {PROMOTE, "e8=Z", ""},
    {PROMOTE, "e8=", ""},
    // legality
    {ROOK_CHECK, "Kd2", ""},
    {ROOK_CHECK, "Kxe2", "e1e2"},
};

TEST_F(BookParseSan, ReadsStandardAlgebraicMoves) {
    auto s = std::make_unique<Searcher>();
    for (const SanCase& c : san_cases) {
        ASSERT_TRUE(s->set_board(c.fen)) << c.fen;
        Move m = 0;
        bool ok = parse_san(*s, c.text, m);
        if (*c.expected) {
            ASSERT_TRUE(ok) << c.text << " in " << c.fen;
            EXPECT_EQ(coordinate(m), c.expected) << c.text << " in " << c.fen;
        } else {
            EXPECT_FALSE(ok) << c.text << " in " << c.fen << " gave " << coordinate(m);
        }
        // Compared after refused texts as well, so a move that was tried and not taken back would
        // show.
        char fen[128];
        s->get_fen(fen);
        EXPECT_STREQ(fen, c.fen) << "parse_san changed the position";
    }
}

// ---------------------------------------------------------------- a plain reader

struct Counts {
    int wins = 0, losses = 0, draws = 0;
    // A weight that annotations multiply, starting from 100; once it is 0 it stays 0.
    uint16_t learn = 100;
};
struct PlainBook {
    // Indexed by the side that made the move, White being 0. The map keeps its keys ascending, the
    // order in which expect_same_book expects the built entries.
    std::map<uint64_t, Counts> side[2];
    std::string final_fen;
    int games = 0;
};

// Reads the games character by character, with its own rules for comments,
// variations and move numbers, and finds each move by comparing its text
// with the SAN of every legal move.
PlainBook plain_read(const std::string& pgn, int half_plies, int color) {
    PlainBook book;
    auto s = std::make_unique<Searcher>();
    s->new_position();
    // result is 1 for a White win, 2 for a Black win, 3 for a draw and 0 for none of these; games
    // with 0 are replayed but not counted.
    int result = 0, half_moves = 0;
    bool in_comment = false;
    int variation = 0;

    auto play = [&](std::string word) {
        if (variation > 0 || word.empty()) return;
        size_t digits = 0;
        while (digits < word.size() && isdigit((unsigned char)word[digits])) digits++;
        // Strips a move number only when dots or nothing follow the digits: "1.e4" becomes "e4"
        // and "2" becomes empty, while "0-0" and "1-0" pass through untouched, the latter to be
        // dropped as a result below.
        if (digits > 0 && (digits == word.size() || word[digits] == '.')) {
            while (digits < word.size() && word[digits] == '.') digits++;
            word = word.substr(digits);
        }
        // Handles the suffix glued to a move; as a word of its own it becomes empty and is dropped
        // by the next test.
        if (word.size() >= 4 && word.compare(word.size() - 4, 4, "e.p.") == 0)
            word.resize(word.size() - 4);
        if (word.empty() || word[0] == '$' || word == "1-0" || word == "0-1" ||
            word == "1/2-1/2" || word == "*")
            return;
        uint32_t factor = 1;
        // The marks are cut before the check signs, because in "Nf3+!" the plus sign is last only
        // once the "!" has gone.
        size_t marks = word.find_first_of("!?");
        if (marks != std::string::npos) {
            std::string suffix = word.substr(marks);
            word.resize(marks);
            // One "?" anywhere makes the factor 0, so "!?" counts as "?". Otherwise each "!"
            // multiplies by 4: "!" gives 4 and "!!" gives 16.
            if (suffix.find('?') != std::string::npos)
                factor = 0;
            else
                for (char c : suffix) factor *= c == '!' ? 4 : 1;
        }
        while (!word.empty() && (word.back() == '+' || word.back() == '#')) word.pop_back();
        // Raises the promotion letter, so that "e8=q" matches the SAN text "e8=Q".
        size_t eq = word.find('=');
        if (eq != std::string::npos && eq + 1 < word.size())
            word[eq + 1] = char(toupper((unsigned char)word[eq + 1]));
        std::vector<Move> legal = legal_moves(*s);
        Move found = 0;
        for (Move m : legal) {
            std::string san = san_of(*s, m, legal);
            while (san.back() == '+' || san.back() == '#') san.pop_back();
            // A long form is accepted besides SAN: piece letter, from square, an x for captures,
            // to square. A pawn has no letter, so its capture reads "e4xd5".
            std::string full;
            if (piece_type[move_piece(m)] != PAWN) full += piece_letters[piece_type[move_piece(m)]];
            full += square_text(move_from(m)) + (move_captured(m) ? "x" : "") + square_text(move_to(m));
            if (word == san || word == full || (word == "0-0" && san == "O-O") ||
                (word == "0-0-0" && san == "O-O-O"))
                found = m;
        }
        // ASSERT leaves only this lambda, so after a failure plain_read goes on with the next word
        // from an unchanged position.
        ASSERT_NE(found, 0u) << "plain reader: no move " << word << " in game " << book.games;
        // The mover is read before make_move hands the turn over, but the key is taken after it:
        // an entry stands for the position a side reached, not the one it moved from.
        int mover = s->player;
        s->make_move(found);
        half_moves++;
        // half_moves already counts this move, so a limit of 8 records half-moves 1 to 7, and a
        // limit of 1 records nothing. A color of 2 equals neither side and lets both through.
        if (half_moves < half_plies && result != 0 && mover != color) {
            Counts& c = book.side[mover][s->hash_key];
            if (result == 3)
                c.draws++;
            else if ((result == 1) == (mover == WHITE))
                c.wins++;
            else
                c.losses++;
            // The product is cut to 16 bits: 25600 times 4 is 102400, which is kept as 36864.
            c.learn = uint16_t(c.learn * factor);
        }
    };

    std::istringstream in(pgn);
    std::string line;
    while (std::getline(in, line)) {
        // Inside a comment a line that begins with a bracket is plain text, not a tag.
        if (!in_comment && !line.empty() && line[0] == '[') {
            if (line.rfind("[Result \"", 0) == 0) {
                std::string r = line.substr(9);
                // Only the Result tag begins a new game and resets the board; other tags are
                // skipped. Moves ahead of the first one are therefore played with result 0 and
                // never counted.
                result = r.rfind("1-0", 0) == 0 ? 1 : r.rfind("0-1", 0) == 0 ? 2 : r.rfind("1/2-1/2", 0) == 0 ? 3 : 0;
                book.games++;
                s->new_position();
                half_moves = 0;
            }
            continue;
        }
        // A line that begins with white space is skipped whole. It can still end a comment, but
        // whatever follows the brace on it is not read.
        if (line.empty() || isspace((unsigned char)line[0])) {
            if (in_comment && line.find('}') != std::string::npos) in_comment = false;
            continue;
        }
        std::string word;
        for (char c : line) {
            if (in_comment) {
                if (c == '}') in_comment = false;
                continue;
            }
            if (c == ';') break;
            if (c == '{' || c == '(' || c == ')' || isspace((unsigned char)c)) {
                // The pending word is played before the depth changes, so in "e4(d4)" e4 counts as
                // a main-line move and d4 is ignored.
                play(word);
                word.clear();
                if (c == '{') in_comment = true;
                if (c == '(') variation++;
                if (c == ')') variation--;
                continue;
            }
            word += c;
        }
        // The last word of a line has no separator after it, and a semicolon also leaves the loop
        // with a word pending; both are played here.
        play(word);
    }
    char fen[128];
    s->get_fen(fen);
    book.final_fen = fen;
    return book;
}

void expect_same_book(const BookImage& image, const PlainBook& plain) {
    const std::vector<BookEntry>* sections[2] = {&image.white, &image.black};
    for (int side = 0; side < 2; side++) {
        const auto& built = *sections[side];
        // Sizes are compared first and fatally, so that the loop cannot move the map iterator past
        // its end.
        ASSERT_EQ(built.size(), plain.side[side].size()) << "side " << side;
        auto expected = plain.side[side].begin();
        for (size_t i = 0; i < built.size(); i++, ++expected) {
            const BookEntry& e = built[i];
            // Fatal, because one missing or extra key would shift every later pair and bury the
            // real difference.
            ASSERT_EQ(e.key, expected->first) << "side " << side << " entry " << i;
            EXPECT_EQ(e.wins, expected->second.wins) << "side " << side << " entry " << i;
            EXPECT_EQ(e.losses, expected->second.losses) << "side " << side << " entry " << i;
            EXPECT_EQ(e.draws, expected->second.draws) << "side " << side << " entry " << i;
            EXPECT_EQ(e.learn, expected->second.learn) << "side " << side << " entry " << i;
        }
    }
}

const std::string FIXTURE = std::string(TEST_DATA_DIR) + "/book_games.pgn";

// color names the side left out of the book: 0 leaves only Black's entries, 1 only White's, and 2
// leaves out neither.
struct BuildCase {
    int entries, half_plies, color;
};

}  // namespace

TEST_F(BookBuild, RoundTripMatchesPlainReader) {
    ScratchFolder folder;
    const std::string pgn = read_file(FIXTURE);
    ASSERT_FALSE(pgn.empty());
    const BuildCase cases[] = {{10000, 60, 2}, {10000, 8, 2}, {10000, 60, 1}, {10000, 60, 0},
                               {10000, 1, 2}, {10000, 2, 2}};
    for (const BuildCase& c : cases) {
        SCOPED_TRACE("half plies " + std::to_string(c.half_plies) + " colour " + std::to_string(c.color));
        std::string out = captured([&] { EXPECT_TRUE(build_book(FIXTURE.c_str(), "out.bin", c.entries, c.half_plies, c.color)); });
        PlainBook plain = plain_read(pgn, c.half_plies, c.color);
        BookImage image;
        ASSERT_TRUE(read_book_image("out.bin", image));
        expect_same_book(image, plain);
        // The games are replayed on the main Searcher, which keeps the last one.
        char fen[128];
        main_searcher.get_fen(fen);
        EXPECT_EQ(fen, plain.final_fen);
        // The output must end with exactly this text, so the position counts are checked against
        // the file that was read back.
        std::string tail = "\nw_positions " + std::to_string(image.white.size()) + "\nb_positions " +
                           std::to_string(image.black.size()) + "\nSorting...\nWriting...\nFinished\n";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        EXPECT_EQ(out.rfind("Game 1\t\rGame 2\t\r", 0), 0u);
        EXPECT_NE(out.find("Game " + std::to_string(plain.games) + "\t\r\n"), std::string::npos);
        // These three read as "if, then": a limit of one half-move demands two empty sections, and
        // leaving out one colour demands that its section is empty and the other is not.
        EXPECT_TRUE(c.half_plies > 1 || (image.white.empty() && image.black.empty()));
        EXPECT_TRUE(c.color != 1 || (image.black.empty() && !image.white.empty()));
        EXPECT_TRUE(c.color != 0 || (image.white.empty() && !image.black.empty()));
    }
    // main_searcher outlives the test, so it goes back to the start position for whatever runs
    // next.
    main_searcher.new_position();
}

TEST_F(BookBuild, GoldenFileIsRebuiltByteForByte) {
    // The golden book was built on this machine from the fixture games; a
    // change of the hash keys or of the file layout shows here.
    ScratchFolder folder;
    captured([&] { ASSERT_TRUE(build_book(FIXTURE.c_str(), "golden.bin", 10000, 60, 2)); });
    const std::string golden = read_file(std::string(TEST_DATA_DIR) + "/book_golden.bin");
    ASSERT_FALSE(golden.empty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
    EXPECT_TRUE(read_file("golden.bin") == golden);
    main_searcher.new_position();
}

// Small PGN texts and what building them does.
struct PgnCase {
    const char* name;
    std::string pgn;
    // The room given to build_book. The overflow case passes 2, fewer than the three moves each
    // side plays in its game.
    int entries;
    bool written;
    const char* message;  // expected somewhere in the output
    // Checked only when a book is written; for a refused build they are placeholders of 0.
    int white, black;     // entries written per side
};

// The counts follow from the moves that survive. In the stray brace case the text from } to { is
// skipped, leaving e4 and d4 for White and e5 for Black, hence 2 and 1. In the over-long line Nf3
// is still read but Nc6 falls in the skipped rest, which also gives 2 and 1.
const PgnCase pgn_cases[] = {
    {"illegal move aborts", "[Result \"1-0\"]\n1. e4 e5\n2. Nf9 Nc6 1-0\n", 100, false,
     "Incorrect move Nf9 at game 1 line 3\n", 0, 0},
    {"annotation is cut before the message", "[Result \"1-0\"]\n1. e4 e5 2. Ke3!? 1-0\n", 100,
     false, "Incorrect move Ke3 at game 1 line 2\n", 0, 0},
    {"buffer overflow", "[Result \"1-0\"]\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n", 2, false,
     "Book buffer overflow\n", 0, 0},
    {"moves before the first Result tag are not recorded",
     "1. e4 e5\n[Result \"1-0\"]\n1. d4 d5 1-0\n", 100, true, "Finished\n", 1, 1},
    {"unfinished game is replayed, not recorded", "[Result \"*\"]\n1. e4 e5 *\n", 100, true,
     "Finished\n", 0, 0},
    {"other result text counts as none", "[Result \"?\"]\n1. e4 e5\n", 100, true, "Finished\n", 0,
     0},
    {"stray closing brace skips until balanced",
     "[Result \"1-0\"]\n1. e4 } Nf9 Nf9 { e5 2. d4\n", 100, true, "Finished\n", 2, 1},
    {"nested variation over lines", "[Result \"1-0\"]\n1. e4 (1. d4 (1. c4\nc5) d5\n) e5 1-0\n",
     100, true, "Finished\n", 1, 1},
    {"numbers glued to moves and bare", "[Result \"0-1\"]\n1.e4 1...e5 2 Nf3 2... Nc6 0-1\n", 100,
     true, "Finished\n", 2, 2},
    {"empty file", "", 100, true, "\nw_positions 0\nb_positions 0\n", 0, 0},
    {"binary junk", "\x01\x02\xff\xfe\x80 zz\n", 100, false, "Incorrect move", 0, 0},
    {"binary junk in a comment", "\x01{\xff\xfe\x80\n\x7f))((zz\n", 100, true, "Finished\n", 0, 0},
    {"old Mac line ends", "[Result \"1-0\"]\r1. e4 e5\r2. Nf3 1-0\r", 100, true, "Finished\n", 2,
     1},
    {"the rest of a line longer than any is skipped",
     "[Result \"1-0\"]\n1. e4 e5 2. Nf3" + std::string(70000, ' ') + "Nc6 1-0\n", 100, true,
     "Warning: line 2 of in.pgn is longer than 65536 characters, the rest of it is skipped\n", 2,
     1},
    {"a NUL byte: no text, no book", std::string("[Result \"1-0\"]\n1. e4 e5\n") + '\0' + "\n",
     100, false, "Error reading in.pgn\n", 0, 0},
};

TEST_F(BookBuild, SmallFilesAndTheirOutcomes) {
    for (const PgnCase& c : pgn_cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // Builds replay their games on main_searcher, so it is reset here to keep each case
        // independent of the one before.
        main_searcher.new_position();
        write_file("in.pgn", c.pgn);
        // An existing book shows both outcomes: a successful build must replace it, a failed one
        // must leave its bytes alone.
        write_file("out.bin", "old book");
        bool ok = false;
        std::string out = captured([&] { ok = build_book("in.pgn", "out.bin", c.entries, 60, 2); });
        EXPECT_EQ(ok, c.written);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        BookImage image;
        if (c.written) {
            ASSERT_TRUE(read_book_image("out.bin", image));
            EXPECT_EQ(image.white.size(), size_t(c.white));
            EXPECT_EQ(image.black.size(), size_t(c.black));
        } else {
            EXPECT_EQ(read_file("out.bin"), "old book");
        }
        // The two files are in.pgn and out.bin; a third entry could only come from the build.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2)
            << "a temporary file was left behind";
    }
    main_searcher.new_position();
}

TEST_F(BookBuild, RefusesBadArgumentsWithoutWriting) {
    ScratchFolder folder;
    write_file("in.pgn", "[Result \"1-0\"]\n1. e4 e5 1-0\n");
    write_file("out.bin", "old book");
    // Serves twice below: as a PGN path that cannot be read as a file and as a book path that
    // cannot be replaced by one.
    std::filesystem::create_directory("folder");
    struct Refusal {
        const char* pgn;
        const char* book;
        int entries;
        const char* message;  // "" for none
    } refusals[] = {
        {"in.pgn", "out.bin", -1, "Cannot build a book of -1 entries\n"},
        {"in.pgn", "out.bin", 0, "Cannot build a book of 0 entries\n"},
        {"missing.pgn", "out.bin", 100, ""},
        {"folder", "out.bin", 100, ""},
        {"in.pgn", "in.pgn", 100, "The book in.pgn would replace the PGN file\n"},
        {"in.pgn", "folder", 100, "Cannot create folder\n"},
        {"in.pgn", "no/such/dir/out.bin", 100, "Cannot create no/such/dir/out.bin\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.pgn) + " -> " + r.book);
        bool ok = true;
        std::string out = captured([&] { ok = build_book(r.pgn, r.book, r.entries, 60, 2); });
        EXPECT_FALSE(ok);
        // An empty message demands complete silence, which is stricter than the search for a
        // substring used for the others.
        if (*r.message)
            EXPECT_NE(out.find(r.message), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(read_file("out.bin"), "old book");
        EXPECT_EQ(read_file("in.pgn"), "[Result \"1-0\"]\n1. e4 e5 1-0\n");
        EXPECT_TRUE(std::filesystem::is_directory("folder"));
        // The input, the old book and the folder: a refusal adds nothing, neither a temporary file
        // nor the missing directories of a book path.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3);
    }
    main_searcher.new_position();
}

TEST_F(BookBuild, LongGamesAndLongLinesStayInBounds) {
    ScratchFolder folder;
    // 1,200 half-moves without a Result tag, then a normal game; every 300
    // tokens share one line.
    std::string shuffle;
    // Each pass adds four half-moves that bring both knights home, so 300 passes give 1,200
    // half-moves and the board is back at the start position after each pass.
    for (int i = 0; i < 300; i++) shuffle += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8 ";
    std::string pgn = shuffle + "\n[Result \"1-0\"]\n" + shuffle + "1-0\n[Result \"0-1\"]\n1. e4 e5 0-1\n";
    write_file("in.pgn", pgn);
    std::string out = captured([&] { EXPECT_TRUE(build_book("in.pgn", "out.bin", 1000, 10, 2)); });
    EXPECT_NE(out.find("Game 0 is too long: its moves after half-move "), std::string::npos) << out;
    EXPECT_NE(out.find("Game 1 is too long: its moves after half-move "), std::string::npos) << out;
    EXPECT_LE(main_searcher.hply, MAX_HISTORY - HISTORY_RESERVE);
    EXPECT_EQ(main_searcher.ply, 0);
    BookImage image;
    ASSERT_TRUE(read_book_image("out.bin", image));
    // Game 1 records the shuffle up to half-move 9: two placements reached
    // by White, two by Black (the start position among them); game 2 adds
    // e4 and e5.
    EXPECT_EQ(image.white.size(), 3u);
    EXPECT_EQ(image.black.size(), 3u);

    // One line of more than 255 tokens is read to its end.
    std::string one_line = "[Result \"1/2-1/2\"]\n";
    for (int i = 0; i < 150; i++) one_line += "1. Nf3 Nf6 2. Ng1 Ng8 ";
    one_line += "1. e4\n";
    write_file("line.pgn", one_line);
    captured([&] { EXPECT_TRUE(build_book("line.pgn", "line.bin", 1000, 10, 2)); });
    // 150 passes of four half-moves plus e4 make 601, so a line cut short anywhere would leave a
    // smaller count.
    EXPECT_EQ(main_searcher.hply, 601);
    main_searcher.new_position();
}

TEST_F(BookBuild, RewritingTheOpenBookLeavesItAsItWas) {
    ScratchFolder folder;
    auto s = std::make_unique<Searcher>();
    s->new_position();
    std::vector<Move> legal = legal_moves(*s);
    BookImage old_book;
    // Builds a book with one entry for each legal first move, keyed by the position after it;
    // unmake_move restores the start position, so the list made above stays valid.
    for (Move m : legal) {
        s->make_move(m);
        old_book.white.push_back(entry(s->hash_key, 1, 0, 0));
        s->unmake_move();
    }
    // Entries are put in ascending key order, the same order in which build_book writes its
    // sections.
    std::sort(old_book.white.begin(), old_book.white.end(),
              [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
    write_file("book.dat", book_bytes(old_book));
    open_book();
    ASSERT_TRUE(book_is_open());
    ASSERT_TRUE(book_enabled);

    std::string out = captured([&] { EXPECT_TRUE(build_book(FIXTURE.c_str(), "book.dat", 10000, 60, 2)); });
    EXPECT_NE(out.find("Finished\n"), std::string::npos);
    BookImage rebuilt;
    ASSERT_TRUE(read_book_image("book.dat", rebuilt));
    // Shows that the file on disk really changed; without this the reads below would prove
    // nothing.
    EXPECT_NE(rebuilt.white.size(), old_book.white.size());
    // The open book still reads the entries it had.
    for (size_t i = 0; i < old_book.white.size(); i++) {
        // Read through the book opened before the build, so overwriting that file in place would
        // show up as changed keys.
        BookEntry e = read_book_entry(int(i));
        EXPECT_EQ(e.key, old_book.white[i].key);
        EXPECT_EQ(e.wins, 1);
    }
    // One past the last old White entry reads as key 0, so the open book has not taken on the size
    // of the new one either.
    EXPECT_EQ(read_book_entry(int(old_book.white.size())).key, 0u);
    main_searcher.new_position();
}
