// The book file: byte layout, opening damaged and hostile files, the "book"
// switch and listing, and the choice of a book move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "book/book.h"
#include "book_test_fixture.h"
#include "harness/book_test_util.h"
#include "searcher/searcher.h"
#include "tests/support/captured_output.h"

using namespace book_test;

using BookMoves = BoardTest;
using BookFileBoard = BoardTest;

namespace {

using test_support::captured;

// The move of the position whose coordinate text is `text`.
Move find_move(Searcher& s, const char* text) {
    // Texts are compared in coordinate form, such as "e2e4", and only among the legal moves of the
    // current position, so a move sequence must be given in playing order.
    for (Move m : legal_moves(s)) {
        char t[16];
        move_to_text(m, t);
        if (strcmp(t, text) == 0) return m;
    }
    // ADD_FAILURE marks the test as failed without leaving it, so a value must still be returned;
    // callers go on with move 0.
    ADD_FAILURE() << "no move " << text;
    return 0;
}

// The key reached from the start position by the moves, and the side that
// made the last of them.
uint64_t key_after(std::initializer_list<const char*> moves) {
    // A Searcher of its own replays the moves, so main_searcher keeps its position. Book entries
    // are keyed by the position after the book move: the White entry for e2e4 carries the key with
    // Black to move.
    auto s = std::make_unique<Searcher>();
    s->new_position();
    for (const char* m : moves) s->make_move(find_move(*s, m));
    return s->hash_key;
}

// Each section must rise strictly by unsigned key for a book to open, so tests add entries in a
// readable order and sort them here before writing. Duplicates are not removed.
void sort_sections(BookImage& image) {
    for (auto* section : {&image.white, &image.black})
        std::sort(section->begin(), section->end(),
                  [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
}

// The line end belongs to the text, so that parsing can start right at the first row behind it.
const char* const TABLE_HEADER = "  Move   Played     +        -        =     Learn  Sortv\n";

// One row of the listing. The three doubles are percentages of the games played, in the printed
// order: wins, losses, draws.
struct Row {
    std::string move;
    int played, learn, sortv;
    double wins, losses, draws;
};

// Gives no rows when the header is missing, which a caller sees as a wrong row count. Reading ends
// at the first line that is not a full row.
std::vector<Row> parse_table(const std::string& out) {
    std::vector<Row> rows;
    size_t start = out.find(TABLE_HEADER);
    if (start == std::string::npos) return rows;
    std::istringstream lines(out.substr(start + strlen(TABLE_HEADER)));
    std::string line;
    while (std::getline(lines, line)) {
        Row r;
        char move[16];
        // %15s leaves room for the closing zero in move[16] and skips the blank before pawn moves,
        // so " e2-e4" is stored as "e2-e4". Each %% matches a printed percent sign. Fewer than
        // seven values mean the table is over.
        if (sscanf(line.c_str(), "%15s %d %lf%% %lf%% %lf%% %d %d", move, &r.played, &r.wins,
                   &r.losses, &r.draws, &r.learn, &r.sortv) != 7)
            break;
        r.move = move;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

// Every byte of the entry differs, so a swapped field or byte order shows up. The key takes bytes
// 0 to 7, then wins, losses, draws and learn take two bytes each, low byte first: wins 0x090A is
// stored as 0x0A, 9.
TEST(BookFile, EntryBytesAreLittleEndian) {
    BookEntry e = entry(0x0102030405060708ull, 0x090A, 0x0B0C, 0x0D0E, 0x0F10);
    uint8_t bytes[16];
    store_book_entry(e, bytes);
    const uint8_t expected[16] = {8, 7, 6, 5, 4, 3, 2, 1, 0x0A, 9, 0x0C, 0x0B, 0x0E, 0x0D, 0x10, 0x0F};
    EXPECT_EQ(memcmp(bytes, expected, 16), 0);
    BookEntry back = load_book_entry(expected);
    EXPECT_EQ(back.key, e.key);
    EXPECT_EQ(back.wins, e.wins);
    EXPECT_EQ(back.losses, e.losses);
    EXPECT_EQ(back.draws, e.draws);
    EXPECT_EQ(back.learn, e.learn);

    // Keys compare as unsigned numbers.
    BookEntry high = entry(0x8000000000000000ull, 0, 0, 0), low = entry(1, 0, 0, 0);
    // Read as a signed number, the key with only the top bit set would be negative and sort before
    // 1.
    EXPECT_EQ(compare_book_keys(high, low), 1);
    EXPECT_EQ(compare_book_keys(low, high), -1);
    EXPECT_EQ(compare_book_keys(low, low), 0);
}

TEST(BookFile, GoldenBookReadsBackByteForByte) {
    ScratchFolder folder;
    const std::string golden = read_file(std::string(TEST_DATA_DIR) + "/book_golden.bin");
    ASSERT_GT(golden.size(), 8u);
    write_file("book.dat", golden);
    open_book();
    ASSERT_TRUE(book_is_open());
    // The header takes 8 bytes and each entry 16, so a file of 40 bytes would hold (40 - 8) / 16 =
    // 2 entries.
    const int n = int((golden.size() - 8) / 16);
    // Only entries pass through load and store; the header is copied from the file. The comparison
    // with the whole golden file therefore also fails if bytes follow the last full entry.
    std::string again = golden.substr(0, 8);
    for (int i = 0; i < n; i++) {
        uint8_t bytes[16];
        store_book_entry(read_book_entry(i), bytes);
        again.append(reinterpret_cast<const char*>(bytes), 16);
    }
    EXPECT_TRUE(again == golden);
    // n is one past the last entry and -1 one before the first. Reading outside the book must
    // yield key 0 and not touch memory beyond it.
    EXPECT_EQ(read_book_entry(n).key, 0u);
    EXPECT_EQ(read_book_entry(-1).key, 0u);
}

TEST_F(BookFileBoard, DamagedOrHostileFilesLeaveTheBookOff) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::string random_bytes(1000, '\0');
    for (char& c : random_bytes) c = char(rng());
    BookImage one;
    one.white.push_back(entry(key_after({"e2e4"}), 1, 0, 0));
    const std::string one_entry = book_bytes(one);
    // A probe's binary search misses keys of a section out of order.
    BookImage shuffled, twice;
    for (const char* m : {"e2e4", "d2d4", "c2c4", "g1f3"}) {
        shuffled.white.push_back(entry(key_after({m}), 1, 0, 0));
        twice.white.push_back(entry(key_after({m}), 1, 0, 0));
    }
    for (const char* m : {"e7e5", "d7d5", "c7c5", "g8f6"})
        twice.black.push_back(entry(key_after({"e2e4", m}), 1, 0, 0));
    sort_sections(shuffled);
    // Swapping two neighbours after the sort spoils nothing but the order: the counts and the file
    // size still agree, so only a check of the keys can refuse this book.
    std::swap(shuffled.white[1], shuffled.white[2]);
    sort_sections(twice);
    // The largest Black key is replaced by the one before it. The section still never falls, but
    // it no longer rises strictly. The White section is in order, so the check has to reach the
    // Black one to find this.
    twice.black[3] = twice.black[2];
    struct Hostile {
        const char* name;
        std::string bytes;  // "dir" makes book.dat a folder
        const char* why;    // the line "book on" prints
    } cases[] = {
        {"missing", "", "Book stays off: no book.dat could be opened\n"},
        {"folder", "dir", "Book stays off: no book.dat could be opened\n"},
        {"empty", "", "Book stays off: book.dat is damaged\n"},
        {"shorter than the header", std::string("\1\0\0", 3), "Book stays off: book.dat is damaged\n"},
        {"header promises more", one_entry.substr(0, 8 + 15), "Book stays off: book.dat is damaged\n"},
        {"header counts beyond any file", std::string(8, '\xff') + std::string(64, '\0'),
         "Book stays off: book.dat is damaged\n"},
        {"random bytes", random_bytes, "Book stays off: book.dat is damaged\n"},
        {"White section out of order", book_bytes(shuffled), "Book stays off: book.dat is damaged\n"},
        {"a key twice in the Black section", book_bytes(twice),
         "Book stays off: book.dat is damaged\n"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // "dir" and the name "missing" steer the set-up: one makes a folder, the other writes
        // nothing. The "empty" case has the same empty bytes as "missing" but does create a file,
        // and expects another message.
        if (c.bytes == "dir")
            std::filesystem::create_directory("book.dat");
        else if (strcmp(c.name, "missing") != 0)
            write_file("book.dat", c.bytes);
        std::string out = captured([] { open_book(); });
        EXPECT_EQ(out, "") << "start-up says nothing about the book";
        EXPECT_FALSE(book_is_open());
        EXPECT_FALSE(book_enabled);
        // Start-up stayed silent, so this is where the user learns the reason. The command tries
        // the file again and must leave the switch off when that fails.
        out = captured([] { book_command("on"); });
        EXPECT_EQ(out, c.why);
        EXPECT_FALSE(book_enabled);
        // With no book open, even index 0 counts as outside and gives key 0.
        EXPECT_EQ(read_book_entry(0).key, 0u);
        out = captured([] { book_command(nullptr); });
        EXPECT_EQ(out, "") << "a bare book while the book is off does nothing";
        // The probe itself never touches a missing book.
        main_searcher.new_position();
        fill_move_list(main_searcher);
        // Move 0 means that the book has no move to offer.
        EXPECT_EQ(get_book_move(main_searcher, true), 0u);
    }
}

TEST_F(BookFileBoard, UsableOddFilesOpen) {
    // A book of no entries, one with bytes after its sections, and one of
    // random entries all open; probing them finds what it finds and stays
    // inside the file.
    std::mt19937_64 rng(11);
    // Sorted random keys make a well-formed book whose entries have nothing to do with real
    // positions, so it opens and the searches run through full sections of 300 entries.
    BookImage junk;
    for (int i = 0; i < 300; i++) junk.white.push_back(entry(rng(), int(rng() % 7), 0, 1));
    for (int i = 0; i < 300; i++) junk.black.push_back(entry(rng(), 0, 0, 0));
    sort_sections(junk);
    BookImage one;
    one.white.push_back(entry(key_after({"e2e4"}), 1, 0, 0));
    // Eight zero bytes are a header counting no entries in either section, which is valid, unlike
    // a file of no bytes at all. Bytes behind the last section, here "extra", are no damage
    // either.
    const std::string files[] = {std::string(8, '\0'), book_bytes(one) + "extra", book_bytes(junk)};
    for (const std::string& bytes : files) {
        ScratchFolder folder;
        write_file("book.dat", bytes);
        open_book();
        EXPECT_TRUE(book_is_open());
        EXPECT_TRUE(book_enabled);
        // Switching off and on again must work silently on a usable book.
        std::string out = captured([] { book_command("off"); });
        EXPECT_FALSE(book_enabled);
        EXPECT_EQ(out, "");
        // An unknown argument must not change the switch, which is off at this point.
        out = captured([] { book_command("maybe"); });
        EXPECT_FALSE(book_enabled);
        out = captured([] { book_command("on"); });
        EXPECT_EQ(out, "");
        EXPECT_TRUE(book_enabled);
        main_searcher.new_position();
        out = captured([] { book_command(nullptr); });
        // Only the book of no entries is 8 bytes long, so the size picks it out. For the other two
        // books the listing just has to run; its content is left open.
        if (bytes.size() == 8) {
            EXPECT_EQ(out, "") << "an empty book lists nothing";
        }
    }
}

namespace {

// A small book for the start position: e4 and d4 with games, Nf3 with the
// most games but learn 0, c4 only in the Black section (never seen by
// White), a4 with counts that wrapped to 0.
BookImage small_book() {
    BookImage book;
    book.white.push_back(entry(key_after({"e2e4"}), 6, 2, 2));
    book.white.push_back(entry(key_after({"d2d4"}), 3, 1, 1));
    // The last argument is learn. Nf3 has the most games, so it heads the table, but learn 0 makes
    // its weight 0 and it must not be chosen.
    book.white.push_back(entry(key_after({"g1f3"}), 10, 5, 5, 0));
    book.white.push_back(entry(key_after({"a2a4"}), 0, 0, 0));
    // With 500 wins c4 would top the table if White's listing ever looked into the Black section.
    book.black.push_back(entry(key_after({"c2c4"}), 500, 0, 0));
    // Keyed by the position after both moves, this entry is found once e2e4 has been played.
    book.black.push_back(entry(key_after({"e2e4", "e7e5"}), 4, 0, 0));
    sort_sections(book);
    return book;
}

}  // namespace

TEST_F(BookMoves, TableOfTheStartPosition) {
    ScratchFolder folder;
    write_file("book.dat", book_bytes(small_book()));
    open_book();
    ASSERT_TRUE(book_is_open());
    main_searcher.new_position();

    // The single-precision steps make these 19 and 9 rather than 20 and 10.
    const int base_e4 = 19, base_d4 = 9;
    std::set<Move> chosen;
    for (unsigned seed = 1; seed <= 40; seed++) {
        // The random part of sortv comes from rand(), so each seed gives a repeatable table and 40
        // seeds give a spread of them.
        srand(seed);
        std::string out = captured([] { book_command(nullptr); });
        ASSERT_EQ(out.rfind(TABLE_HEADER, 0), 0u) << out;
        std::vector<Row> rows = parse_table(out);
        ASSERT_EQ(rows.size(), 4u) << out;
        // Most games first; the wrapped entry is listed with 0 games.
        EXPECT_EQ(rows[0].move, "Ng1-f3");
        EXPECT_EQ(rows[1].move, "e2-e4");
        EXPECT_EQ(rows[2].move, "d2-d4");
        EXPECT_EQ(rows[3].move, "a2-a4");
        std::vector<std::string> lines;
        std::istringstream table(out);
        for (std::string line; std::getline(table, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u);
        // Percentages follow the order wins, losses, draws: 10, 5 and 5 of 20 games. The full line
        // can be compared because a weight of 0 gets no random part.
        EXPECT_EQ(lines[1], "Ng1-f3       20   50.00%   25.00%   25.00%      0      0");
        // The first 50 characters end just before the sortv column, which changes with the seed
        // and is checked by range below.
        EXPECT_EQ(lines[2].substr(0, 50), " e2-e4       10   60.00%   20.00%   20.00%    100 ");
        EXPECT_EQ(lines[3].substr(0, 50), " d2-d4        5   60.00%   20.00%   20.00%    100 ");
        // With 0 games the percentages must come out as 0 and not as a division by zero, and the
        // move stays listed without weight.
        EXPECT_EQ(lines[4], " a2-a4        0    0.00%    0.00%    0.00%    100      0");
        // The weight is 0.01 * learn * games * P / total, P being the win percentage plus half the
        // draw percentage. For e4 P is 60 + 20 / 2 = 70 and the total is 20 + 10 + 5 + 0 = 35, so
        // 10 * 70 / 35 = 20, or 19 after rounding. Nf3 counts in the total despite its learn of 0.
        // A random part of at most 15 is added.
        EXPECT_GE(rows[1].sortv, base_e4);
        EXPECT_LE(rows[1].sortv, base_e4 + 15);
        EXPECT_GE(rows[2].sortv, base_d4);
        EXPECT_LE(rows[2].sortv, base_d4 + 15);

        // The choice is the best sortv, the earlier row among equals.
        srand(seed);
        // rand() was seeded as for the listing, so this probe draws the same random parts and its
        // choice can be predicted from the rows parsed above.
        fill_move_list(main_searcher);
        Move m = 0;
        // Capturing only keeps any printed text out of the test log; the move leaves the lambda by
        // reference.
        captured([&] { m = get_book_move(main_searcher, false); });
        char text[16];
        move_to_long_text(m, text);
        // e4 stands before d4 in the table, so with 24 against 24 e4 is chosen, hence >= and not
        // >.
        EXPECT_EQ(text, rows[1].sortv >= rows[2].sortv ? std::string("e2-e4") : std::string("d2-d4"));
        chosen.insert(m);
    }
    // The ranges 19 to 34 and 9 to 24 overlap, so d4 can win, for example with 24 against 19. A
    // set of one move would mean that the random part has no effect.
    EXPECT_EQ(chosen.size(), 2u) << "both weighted moves come up over the seeds";

    // Probing leaves the position as it was.
    char fen[128];
    main_searcher.get_fen(fen);
    EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(main_searcher.ply, 0);

    // Black to move looks in the Black section only.
    main_searcher.make_move(find_move(main_searcher, "e2e4"));
    std::string out = captured([] { book_command(nullptr); });
    std::vector<Row> rows = parse_table(out);
    ASSERT_EQ(rows.size(), 1u) << out;
    EXPECT_EQ(rows[0].move, "e7-e5");
    // Four wins in the only listed entry give 0.01 * 100 * 4 * 100 / 4 = 100, which single
    // precision brings down to 99.
    EXPECT_GE(rows[0].sortv, 99);
    EXPECT_LE(rows[0].sortv, 99 + 15);
    // main_searcher is shared between tests, so it goes back to the start position.
    main_searcher.new_position();
}

// One e2e4 entry and the weight it should get. The other move has only losses: it earns no weight
// but its games raise the total the weight is divided by.
struct SortvCase {
    int wins, losses, draws, learn;
    int other_played;  // games of a second book move
    int expected;      // before the random part
};

TEST_F(BookMoves, SortvArithmetic) {
    // Values worked out by hand with the roundings of single precision for
    // 0.01 and 1 / total and of extended precision for the products.
    const SortvCase cases[] = {
        {10, 0, 0, 100, 10, 49},  // 0.01 * 100 * 10 * 100 / 20
        {6, 2, 2, 100, 25, 19},   // 0.01 * 100 * 10 * 70 / 35
        {3, 0, 0, 100, 4, 42},    // 0.01 * 100 * 3 * 100 / 7 = 42.86
        {4, 3, 0, 400, 3, 159},   // P = 57: 0.01 * 400 * 7 * 57 / 10 = 159.6
        {1, 0, 0, 1, 0, 0},       // 0.99999998: no weight at all, never chosen
        {1, 0, 0, 100, 0, 99},
        {0, 5, 0, 100, 0, 0},     // only losses
    };
    ScratchFolder folder;
    for (const SortvCase& c : cases) {
        BookImage book;
        book.white.push_back(entry(key_after({"e2e4"}), c.wins, c.losses, c.draws, c.learn));
        // With other_played 0 the second entry is left out, so e2e4 is the only move and the total
        // is its own games. In the first case 10 + 10 games make the total 20.
        if (c.other_played) book.white.push_back(entry(key_after({"h2h3"}), 0, c.other_played, 0));
        sort_sections(book);
        write_file("book.dat", book_bytes(book));
        open_book();
        main_searcher.new_position();
        srand(3);
        std::string out = captured([] { book_command(nullptr); });
        std::vector<Row> rows = parse_table(out);
        // The row is looked up by name because rows are ordered by games: with 25 games h2h3
        // stands above the 10 games of e2e4.
        auto e4 = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.move == "e2-e4"; });
        ASSERT_NE(e4, rows.end()) << out;
        // No random part is added to a weight of 0, so the value must be exactly 0. A range up to
        // 15 would hide a move that can be chosen by mistake.
        if (c.expected == 0) {
            EXPECT_EQ(e4->sortv, 0) << out;
        } else {
            EXPECT_GE(e4->sortv, c.expected) << out;
            EXPECT_LE(e4->sortv, c.expected + 15) << out;
        }
    }
}

TEST_F(BookMoves, NeverPlaysIntoARepetition) {
    auto probe = std::make_unique<Searcher>();
    probe->new_position();
    // The fifth move brings back the position after the first g1f3. The assertion below shows that
    // is_draw already counts this second occurrence, which is what the book must avoid.
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}) probe->make_move(find_move(*probe, m));
    ASSERT_TRUE(probe->is_draw());

    ScratchFolder folder;
    BookImage book;
    // With 100 wins against 1, Nf3 would be chosen if repetitions were not filtered out.
    book.white.push_back(entry(key_after({"g1f3"}), 100, 0, 0));
    book.white.push_back(entry(key_after({"e2e4"}), 1, 0, 0));
    sort_sections(book);
    write_file("book.dat", book_bytes(book));
    open_book();
    main_searcher.new_position();
    // The knights go out and home, so the start position is back with White to move and both book
    // keys match again, but now the game history holds the position after g1f3.
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) main_searcher.make_move(find_move(main_searcher, m));
    for (unsigned seed = 1; seed <= 10; seed++) {
        srand(seed);
        std::string out = captured([] { book_command(nullptr); });
        std::vector<Row> rows = parse_table(out);
        // The repeating move is missing from the table altogether, not merely listed with no
        // weight.
        ASSERT_EQ(rows.size(), 1u) << out;
        EXPECT_EQ(rows[0].move, "e2-e4");
    }
    main_searcher.new_position();
}

TEST_F(BookFileBoard, HashKeysArePinned) {
    // Book files hold these keys: a change of the Zobrist values would make
    // every existing book unreadable without a word.
    const struct {
        const char* fen;
        uint64_t key;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0xB2EA77E0A58E095Bull},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x7840D5C9E6B9E65Cull},
        {"rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", 0x4354520D04675930ull},
        {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0xDE4D2C503ECA8BB6ull},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", 0xC4920175A0721F3Cull},
        {"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9", 0x352F456EF4EDB8EFull},
        {"8/P6k/8/3pP3/8/8/6p1/K7 w - d6 0 50", 0xD578FCBA7ADE6EA2ull},
    };
    auto s = std::make_unique<Searcher>();
    for (const auto& c : cases) {
        // A FEN that is refused ends the test here, since the key left in the Searcher would say
        // nothing.
        ASSERT_TRUE(s->set_board(c.fen)) << c.fen;
        EXPECT_EQ(s->hash_key, c.key) << c.fen;
    }
    // Keys made move by move agree with keys set from FEN.
    EXPECT_EQ(key_after({"e2e4"}), cases[1].key);
    // Together with the check above, this ties both ways of reaching a key: playing e2e4 must hash
    // the same as the FEN that names e3 as en passant square, though no Black pawn can capture
    // there. Otherwise a book built from games would miss positions set up by FEN.
    EXPECT_EQ(key_after({"e2e4", "c7c5", "g1f3"}), cases[2].key);
}
