// FEN text in and out, malformed FEN, and the text of squares and moves.
#include "tests/board_support.h"

namespace {

using namespace board_test;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(BoardFen, RoundTripsAndCounters) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: same as in
        // hply counts half-moves from the start of the game: 2 * (move number - 1), plus one if
        // Black is to move. "b - - 12 40" gives 2 * 39 + 1 = 79. A missing or zero move number
        // counts as 1, and a negative fifty counter as 0.
        int player, fifty, hply;
    };
    const Case cases[] = {
        {START, nullptr, WHITE, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 12 40", nullptr, BLACK, 12, 79},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", nullptr, BLACK, 0, 1},
        // Four fields and a space, as the EPD runners pass them.
        {"4k3/8/8/8/8/8/8/4K3 w - - ", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", BLACK, 0, 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 7", "4k3/8/8/8/8/8/8/4K3 w - - 7 1", WHITE, 7, 0},
        {"  4k3/8/8/8/8/8/8/4K3 W - - 3 2", "4k3/8/8/8/8/8/8/4K3 w - - 3 2", WHITE, 3, 2},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - -5 3", "4k3/8/8/8/8/8/8/4K3 w - - 0 3", WHITE, 0, 4},
    };
    auto s = std::make_unique<Searcher>();
    // One Searcher serves all cases, so a value left over from the previous case would show up as
    // a failure in the next.
    for (const Case& c : cases) {
        ASSERT_TRUE(s->set_board(c.in)) << c.in;
        EXPECT_EQ(fen_of(*s), c.out ? c.out : c.in);
        EXPECT_EQ(s->player, c.player) << c.in;
        EXPECT_EQ(s->opponent, 1 - c.player) << c.in;
        EXPECT_EQ(s->fifty, c.fifty) << c.in;
        EXPECT_EQ(s->hply, c.hply) << c.in;
        // The set-up position starts its own history: first_record equals hply even when the FEN's
        // move number puts hply well above zero.
        EXPECT_EQ(s->first_record, s->hply) << c.in;
        EXPECT_EQ(s->ply, 0);
        // These two are not reached through the Searcher, yet every successful set_board has to
        // renew them as well.
        EXPECT_EQ(last_book_ply, s->hply);
        EXPECT_TRUE(fresh_position);
    }
}

TEST(BoardFen, AfterFirstMoveAndNewPosition) {
    auto s = std::make_unique<Searcher>();
    s->new_position();
    EXPECT_EQ(fen_of(*s), START);
    EXPECT_STREQ(last_fen, START);
    // The move is looked up among the generated ones because text alone lacks the moving piece,
    // which the full move word holds.
    std::vector<Move> moves = legal_moves(*s);
    auto e4 = std::find_if(moves.begin(), moves.end(), [](Move m) { return move_text(m) == "e2e4"; });
    ASSERT_NE(e4, moves.end());
    s->make_move(*e4);
    // The e3 square is written after the double step although no black pawn stands ready to
    // capture there.
    EXPECT_EQ(fen_of(*s), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
}

// Rights and en passant squares that the board contradicts are dropped silently; the FEN is still
// accepted, unlike the malformed texts of the next test.
TEST(BoardFen, DroppedCastlingRightsAndEnPassantSquares) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A castling right needs both king and rook at home. With the rook on g8 instead of h8 only k
    // is lost; with the white king on f1 both K and Q go. The d6 case is the one that keeps its
    // square: a black pawn stands on d5 and d7 is empty. With e6 the man on e5 is White's own
    // pawn, so the square goes.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1"},
        {"r3k1r1/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R4K1R w kq - 0 1"},
        // Wrong rank for the side to move.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"},
        // No pawn in front of the square.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq e3 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        // The pawn's home square is occupied, so it cannot have come from there.
        {"4k3/8/8/8/4P3/8/4P3/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/4P3/4K3 b - - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", nullptr},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - e6 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
    };
    auto s = std::make_unique<Searcher>();
    for (const Case& c : cases) {
        ASSERT_TRUE(s->set_board(c.in)) << c.in;
        EXPECT_EQ(fen_of(*s), c.out ? c.out : c.in);
        // An empty string means the incrementally kept fields equal a rebuild, so a dropped right
        // must not linger in the keys either.
        EXPECT_EQ(compare_with_rebuild(*s), "") << c.in;
    }
}

TEST(BoardFen, MalformedTextIsRejectedAndLeavesTheGameAsItWas) {
    // The entries go from missing fields through bad rank sums and letters to well-formed text
    // describing an impossible position. In "45" each digit is valid, but 4 + 5 = 9 squares
    // overfill the rank. "KQkq e" ends in the middle of a square name.
    const char* bad[] = {
        "",
        "   ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",
        "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/45/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN0 w KQkq - 0 1",
        "rnbqkbnr/pppp",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z3 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3x 0 1",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",  // no black king
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBKR w KQkq - 0 1",  // two white kings
        "8/8/8/8/8/8/8/8 w - - 0 1",
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",    // side not to move in check
        "8/8/8/3kK3/8/8/8/8 w - - 0 1",       // kings touching
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",     // pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",     // pawn on the first rank
        "4k3/8/8/8/8/8/PPPPPPPP/QQQ1K3 w - - 0 1",  // more men than promotions allow
        "4k3/8/8/8/1b6/3n4/8/r3K3 w - - 0 1",  // three checkers
    };
    auto s = make_searcher("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    std::vector<Move> moves = legal_moves(*s);
    // A move is played first so that there is history to lose; from a freshly set position, a
    // rejected call that reset the counters could go unnoticed.
    s->make_move(moves[5]);
    const Snapshot before(*s);
    const std::string fen_before = fen_of(*s);
    // This has to be a copy of the characters, since last_fen is shared text that a faulty
    // set_board could overwrite.
    const std::string last_before = last_fen;
    const int first_before = s->first_record, offset_before = s->hply_offset;
    for (const char* text : bad) {
        EXPECT_FALSE(s->set_board(text)) << '"' << text << '"';
        EXPECT_TRUE(Snapshot(*s) == before) << text;
        EXPECT_EQ(fen_of(*s), fen_before);
        EXPECT_EQ(last_fen, last_before);
        EXPECT_EQ(s->first_record, first_before);
        EXPECT_EQ(s->hply_offset, offset_before);
    }
    // Null is refused like any malformed text, not taken as a request for the starting position.
    EXPECT_FALSE(s->set_board(nullptr));
    EXPECT_TRUE(Snapshot(*s) == before);
}

// last_fen keeps the text of the last set_board, not of the current position, so setting it again
// takes back the move made here. The argument is also the buffer that set_board records into, so
// source and destination are the same memory.
TEST(BoardFen, TheRecordedTextCanBeSetAgain) {
    auto s = make_searcher("4k3/8/8/8/8/8/8/4K3 b - - 3 9");
    s->make_move(legal_moves(*s)[0]);
    ASSERT_TRUE(s->set_board(last_fen));
    EXPECT_STREQ(last_fen, "4k3/8/8/8/8/8/8/4K3 b - - 3 9");
    EXPECT_EQ(fen_of(*s), "4k3/8/8/8/8/8/8/4K3 b - - 3 9");
}

// Damaged FEN text: rejected, or else a sound position the generators can
// work on. Under the sanitizers this also shows that no byte past the
// text's end is read.
TEST(BoardFen, DamagedTextNeverBuildsABrokenPosition) {
    // The fixed seed makes each run produce the same damaged texts, so a failure can be repeated.
    std::mt19937 rng(1234);
    const char alphabet[] = "KQRBNPkqrbnp12345678/ -wbWB09xe3aZ\t";
    auto s = make_searcher();
    int accepted = 0;
    for (const std::string& base : base_positions()) {
        for (int i = 0; i < 150; i++) {
            std::string text = base;
            const int edits = 1 + int(rng() % 3);
            // The emptiness test comes before the index is drawn, since rng() % 0 is undefined. A
            // cut at index 0 therefore ends the edits and passes "" on.
            for (int e = 0; e < edits && !text.empty(); e++) {
                const size_t at = rng() % text.size();
                switch (rng() % 4) {
                    // The - 1 leaves out the array's terminating zero, which would otherwise end
                    // the text early for set_board.
                    case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                    case 1: text.erase(at, 1); break;
                    case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                    case 3: text.resize(at); break;
                }
            }
            // An exact-size heap copy, so that a read past the end is caught.
            std::unique_ptr<char[]> exact(new char[text.size() + 1]);
            std::memcpy(exact.get(), text.c_str(), text.size() + 1);
            // After a rejection the Searcher must still hold the last accepted position, which may
            // come from an earlier base.
            const std::string before = fen_of(*s);
            if (!s->set_board(exact.get())) {
                EXPECT_EQ(fen_of(*s), before);
                continue;
            }
            accepted++;
            // This one is an ASSERT because the later checks and the move generation need a sound
            // board to run on.
            ASSERT_EQ(check_invariants(*s), "") << text;
            EXPECT_EQ(compare_with_rebuild(*s), "") << text;
            EXPECT_EQ(s->attacked(s->player, s->king_square(s->opponent)), 0) << text;
            count_legal(*s, 2);
        }
    }
    // Guards against an empty success: if set_board refused everything, the checks on accepted
    // positions would never run.
    EXPECT_GT(accepted, 100);
}

// The text is 30 + 400 = 430 characters long. The junk after the sixth field does not spoil
// parsing, and the record keeps the first 255 characters plus the terminator.
TEST(BoardFen, LongTextIsCutInTheRecordBuffer) {
    std::string text = "4k3/8/8/8/8/8/8/4K3 w - - 0 1 ";
    text += std::string(400, 'x');
    auto s = std::make_unique<Searcher>();
    ASSERT_TRUE(s->set_board(text.c_str()));
    EXPECT_EQ(std::strlen(last_fen), 255u);
    EXPECT_EQ(fen_of(*s), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
}

// Move numbers near the end of the history start it low; the output keeps
// the real number. A side set up in check gets its record below the start.
TEST(BoardFen, HistoryRoomAndCheckStatusOfSetUpPositions) {
    struct Case {
        const char* fen;
        int hply, offset;
        bool check;
    };
    // Move 213 gives hply 2 * 212 = 424, which is kept; move 214 would give 426, so hply restarts
    // at 0 with offset 426. Offsets are even, so hply stays odd for Black. A side in check needs a
    // record at hply - 1: White at move 1 is raised from 0 to 2 with offset -2, while Black at 1
    // already has record 0 below it.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 212", 422, 0, false},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 213", 424, 0, false},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 214", 0, 426, false},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 500", 1, 998, false},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", 2, -2, true},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 900", 2, 1796, true},
        {"4K3/8/8/8/8/8/4R3/4k3 b - - 0 1", 1, 0, true},
        {"4k3/8/8/8/8/8/8/4K3 w - - 99 1000000", 0, 1999998, false},
    };
    auto s = std::make_unique<Searcher>();
    for (const Case& c : cases) {
        ASSERT_TRUE(s->set_board(c.fen)) << c.fen;
        EXPECT_EQ(s->hply, c.hply) << c.fen;
        EXPECT_EQ(s->hply_offset, c.offset) << c.fen;
        EXPECT_EQ(s->game_ply(), s->hply + s->hply_offset);
        EXPECT_EQ(s->in_check(), c.check) << c.fen;
        // The printed move number comes from hply plus offset: 0 + 426 gives 426 / 2 + 1 = 214.
        EXPECT_EQ(fen_of(*s), c.fen);
        EXPECT_EQ(s->first_record, s->hply);
        // A whole game still fits behind the set-up position.
        EXPECT_LE(s->hply, MAX_HISTORY - SETUP_HISTORY_ROOM) << c.fen;
    }
}

TEST(BoardMoveText, ParsingAndPrinting) {
    struct Case {
        const char* text;
        Move expected;
    };
    // Squares are rank * 16 + file, so e2 is 0x14. Text knows nothing of the board, so piece and
    // victim stay 0 and the promotion piece is White's even for b2a1n. A fifth letter that names
    // no promotion piece is ignored; a bad square makes the whole word 0.
    const Case cases[] = {
        {"e2e4", make_move_word(0x14, 0x34, 0)},
        {"E2E4", make_move_word(0x14, 0x34, 0)},
        {"e7e8q", make_move_word(0x64, 0x74, 0, 0, WQUEEN)},
        {"e7e8Q", make_move_word(0x64, 0x74, 0, 0, WQUEEN)},
        {"b2a1n", make_move_word(0x11, 0x00, 0, 0, WKNIGHT)},
        {"a7a8R", make_move_word(0x60, 0x70, 0, 0, WROOK)},
        {"h7h8b", make_move_word(0x67, 0x77, 0, 0, WBISHOP)},
        {"e7e8k", make_move_word(0x64, 0x74, 0)},
        {"e2e4junk", make_move_word(0x14, 0x34, 0)},
        {"e2e9", 0},
        {"i2e4", 0},
        {"e0e4", 0},
        {"e2e", 0},
        {"e", 0},
        {"", 0},
        {"1234", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(text_to_move(c.text), c.expected) << c.text;
    EXPECT_EQ(text_to_move(nullptr), 0u);

    // Promotion letters are accepted in either case, but the parser must not get there by changing
    // the caller's text in place.
    char typed[] = "E7E8Q";
    text_to_move(typed);
    EXPECT_STREQ(typed, "E7E8Q") << "the caller's token must stay as typed";

    char b[16];
    // Both printers write the promotion letter in upper case for Black too. Only the long form
    // shows the capture and the equals sign.
    const Move black_knight_promotion = make_move_word(0x11, 0x00, BPAWN, WROOK, BKNIGHT);
    move_to_text(black_knight_promotion, b);
    EXPECT_STREQ(b, "b2a1N");
    move_to_long_text(black_knight_promotion, b);
    EXPECT_STREQ(b, "b2xa1=N");
    move_to_text(make_move_word(0x64, 0x74, WPAWN, 0, WQUEEN), b);
    EXPECT_STREQ(b, "e7e8Q");
    move_to_long_text(make_move_word(0x64, 0x74, WPAWN, 0, WQUEEN), b);
    EXPECT_STREQ(b, "e7-e8=Q");
    // The castling word has from-square 0x04 in the low byte and to-square 0x06 in the next; the
    // long text shows it as a plain king step.
    move_to_long_text(0x20010604u, b);
    EXPECT_STREQ(b, "Ke1-g1");
    move_to_long_text(make_move_word(0x06, 0x25, WKNIGHT), b);
    EXPECT_STREQ(b, "Ng1-f3");
    move_to_long_text(make_move_word(0x34, 0x43, WPAWN, BPAWN), b);
    EXPECT_STREQ(b, "e4xd5");
    move_to_long_text(make_move_word(0x44, 0x53, WPAWN, BPAWN, 0, FLAG_EP), b);
    EXPECT_STREQ(b, "e5xd6");
    sq_to_text(0x77, b);
    EXPECT_STREQ(b, "h8");
    EXPECT_EQ(text_to_sq("e8"), 116);
    EXPECT_EQ(text_to_sq("a1"), 0);
}

}  // namespace
