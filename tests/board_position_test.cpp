// The position after set-up, copies between Searchers, mirroring, the
// effects of single moves on keys and rights, and the debugging views.
#include "tests/board_support.h"

namespace {

using namespace board_test;

int sq(const char* text) { return text_to_sq(text); }

// Looks the move up among the legal ones, so a test cannot play an illegal move by mistake. The
// text is lowered before comparing, which lets "c7d8q" match whatever case the promotion letter
// has. With no match it records a failure and returns 0.
Move find(Searcher& s, const char* text) {
    for (Move m : legal_moves(s)) {
        std::string t = move_text(m);
        for (char& c : t) c = char(std::tolower(c));
        if (t == text) return m;
    }
    ADD_FAILURE() << "no legal move " << text << " in " << fen_of(s);
    return 0;
}

// Follows the links from the head, so comparing the result checks the order of the nodes as well
// as which squares are present.
std::vector<int> list_of(const Searcher& s, int code) {
    std::vector<int> out;
    for (const PieceNode* n = s.plist[code]; n; n = n->next) out.push_back(n->sq);
    return out;
}

TEST(BoardPosition, StartPositionFields) {
    auto s = make_searcher();
    // A square is rank * 16 + file, both from 0, so 0x17 is h2 and 0x60 is a7. The lists run from
    // the h-file down to the a-file.
    EXPECT_EQ(list_of(*s, WPAWN), (std::vector<int>{0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10}));
    EXPECT_EQ(list_of(*s, BPAWN), (std::vector<int>{0x67, 0x66, 0x65, 0x64, 0x63, 0x62, 0x61, 0x60}));
    EXPECT_EQ(list_of(*s, WKNIGHT), (std::vector<int>{sq("g1"), sq("b1")}));
    // Indexed by piece type from KING = 1 to PAWN = 6; entry 0 is a filler. Black's codes are
    // White's plus 6, hence the t + 6 below.
    const int counts[7] = {0, 1, 1, 2, 2, 2, 8};
    for (int t = KING; t <= PAWN; t++) {
        EXPECT_EQ(s->man_count[t], counts[t]);
        EXPECT_EQ(s->man_count[t + 6], counts[t]);
    }
    EXPECT_EQ(s->all_men, 32);
    // Pawns and kings are left out of material: 9 + 2 * 5 + 2 * 3 + 2 * 3 = 31. Pawns are tallied
    // in pawn_count instead.
    EXPECT_EQ(s->material[WHITE], 31);
    EXPECT_EQ(s->material[BLACK], 31);
    EXPECT_EQ(s->pawn_count[WHITE], 8);
    EXPECT_EQ(s->pawn_count[BLACK], 8);
    // The lowest 16 bits are ranks 1 and 2, the highest 16 are ranks 7 and 8.
    EXPECT_EQ(s->all_bb, 0xFFFF00000000FFFFULL);
    EXPECT_EQ(s->king_square(WHITE), sq("e1"));
    EXPECT_EQ(s->king_square(BLACK), sq("e8"));
    // The board can be indexed from -48 to 175, which is three rows of 16 beyond each end of the
    // playing rows 0 to 127. The probes at 8, 15 and 120 fall in the unused right half of a
    // playing row.
    for (int off : {-48, -33, -17, -1, 8, 15, 120, 136, 152, 175}) EXPECT_EQ(s->board[off], OFF_BOARD) << off;
    // The colour given is the attacker's. The answer is a flag, not a tally: the knight on g1 and
    // the pawns on e2 and g2 all cover f3, yet the result is 1.
    EXPECT_EQ(s->attacked(WHITE, sq("f3")), 1);
    EXPECT_EQ(s->attacked(BLACK, sq("e4")), 0);
    EXPECT_FALSE(s->in_check());
    EXPECT_EQ(check_invariants(*s), "");
}

// castle_key[0] is mixed in even when no castling right is left, so code that builds or updates a
// key must not skip the term for 0. The pawn key has no such base and is 0 without pawns.
TEST(BoardPosition, KeysAlwaysHoldTheCastlingTerm) {
    auto s = make_searcher("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    const uint64_t men = piece_key[WKING][sq64(sq("e1"))] ^ piece_key[BKING][sq64(sq("e8"))];
    EXPECT_EQ(s->hash_key, men ^ castle_key[0]);
    EXPECT_EQ(s->pawn_hash_key, 0u);
    s = make_searcher("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    EXPECT_EQ(s->pawn_hash_key, piece_key[BPAWN][sq64(sq("d5"))] ^ piece_key[WPAWN][sq64(sq("e5"))]);
    // The en passant term is chosen by file, so d6 gives ep_key[3]. It goes into hash_key but not
    // into pawn_hash_key. The kings stand as before, which is why men can be reused.
    EXPECT_EQ(s->hash_key, men ^ s->pawn_hash_key ^ castle_key[0] ^ ep_key[3]);
}

TEST(BoardPosition, SingleMovesChangeKeysRightsAndClocks) {
    auto s = make_searcher();
    const HashKey start = s->hash_key;
    s->make_move(find(*s, "e2e4"));
    // A double step sets the square it passed over even when no enemy pawn could capture there, as
    // here.
    EXPECT_EQ(s->epsquare, sq("e3"));  // 0x24
    EXPECT_EQ(s->fifty, 0);
    EXPECT_EQ(s->player, BLACK);
    const HashKey after_e4 = s->hash_key;
    // The turn has passed to Black, yet the expected key contains no term for the side to move.
    EXPECT_EQ(after_e4, start ^ piece_key[WPAWN][sq64(sq("e2"))] ^ piece_key[WPAWN][sq64(sq("e4"))] ^ ep_key[4]);
    s->make_move(find(*s, "e7e5"));
    EXPECT_EQ(s->epsquare, sq("e6"));
    // Both double steps are on the e-file, so the old and the new en passant term are the same
    // value and cancel. They are written out to show that one leaves as the other enters.
    EXPECT_EQ(s->hash_key,
              after_e4 ^ ep_key[4] ^ piece_key[BPAWN][sq64(sq("e7"))] ^ piece_key[BPAWN][sq64(sq("e5"))] ^ ep_key[4]);
    s->make_move(find(*s, "g1f3"));
    EXPECT_EQ(s->fifty, 1);
    // 0 means no en passant square. It is also the number of a1, which can never be a real one.
    EXPECT_EQ(s->epsquare, 0);

    // The same men reached by two single steps have no en passant term.
    auto a = make_searcher("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    auto b = make_searcher("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    a->make_move(find(*a, "e2e4"));
    for (const char* t : {"e2e3", "e8d8", "e3e4"}) b->make_move(find(*b, t));
    EXPECT_NE(a->hash_key, b->hash_key);
    // Removing the en passant term from a, and moving b's king from d8 back to e8, must leave
    // equal keys. That shows nothing about the path is left in them.
    EXPECT_EQ(a->hash_key ^ ep_key[4], b->hash_key ^ piece_key[BKING][sq64(sq("e8"))] ^ piece_key[BKING][sq64(sq("d8"))]);

    struct RightsCase {
        const char* fen;
        const char* move;
        // Bits: 1 and 2 are White's king side and queen side, 4 and 8 Black's.
        int castle_after;
    };
    // A rook capturing a rook on its home corner clears a right for each side: h1h8 takes 1 and 4
    // from 15 and leaves 2 | 8. A king move clears both rights of its own side, so e1f1 leaves 12.
    // The last row is a move that must leave all four.
    const RightsCase rights[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", 12},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 12},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a5", 13},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 2 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", 1 | 4},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a1", 1 | 4},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 3},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2", 14},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", 13},
        {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 0 1", "g2h3", 15},
    };
    for (const RightsCase& c : rights) {
        auto p = make_searcher(c.fen);
        const HashKey before = p->hash_key;
        p->make_move(find(*p, c.move));
        EXPECT_EQ(p->castle, c.castle_after) << c.fen << " " << c.move;
        // An empty string means the fields updated by the move agree with the same position built
        // afresh.
        EXPECT_EQ(compare_with_rebuild(*p), "") << c.fen << " " << c.move;
        p->unmake_move();
        EXPECT_EQ(p->hash_key, before);
    }
}

TEST(BoardPosition, EnPassantAndPromotionCapturesAndTheirUndo) {
    ScopedPieceSquareValues values;
    auto s = make_searcher("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    const Snapshot before(*s);
    s->make_move(find(*s, "e5d6"));
    // The captured pawn stands on d5, not on the target square d6, so both the move and its undo
    // must handle a third square.
    EXPECT_EQ(s->board[sq("d5")], EMPTY);
    EXPECT_EQ(s->board[sq("d6")], WPAWN);
    EXPECT_EQ(s->pawn_count[BLACK], 0);
    s->unmake_move();
    EXPECT_EQ(s->board[sq("d5")], BPAWN);
    EXPECT_EQ(s->board[sq("d6")], EMPTY);
    EXPECT_TRUE(Snapshot(*s) == before);

    // Lists with several men, so that the middle of a list is unlinked.
    s = make_searcher("1r1r1r1k/P1P1P3/8/8/8/8/8/K7 w - - 0 1");
    const Snapshot start(*s);
    EXPECT_EQ(list_of(*s, BROOK), (std::vector<int>{sq("f8"), sq("d8"), sq("b8")}));
    EXPECT_EQ(list_of(*s, WPAWN), (std::vector<int>{sq("e7"), sq("c7"), sq("a7")}));
    s->make_move(find(*s, "c7d8q"));
    EXPECT_EQ(list_of(*s, BROOK), (std::vector<int>{sq("f8"), sq("b8")}));
    EXPECT_EQ(list_of(*s, WPAWN), (std::vector<int>{sq("e7"), sq("a7")}));
    EXPECT_EQ(list_of(*s, WQUEEN), (std::vector<int>{sq("d8")}));
    // Only the new queen counts for White, because the pawns on a7 and e7 are not part of
    // material. Black keeps two rooks at 5 each.
    EXPECT_EQ(s->material[WHITE], 9);
    EXPECT_EQ(s->material[BLACK], 10);
    EXPECT_EQ(compare_with_rebuild(*s), "");
    s->make_move(find(*s, "b8a8"));
    s->make_move(find(*s, "e7f8n"));
    EXPECT_EQ(list_of(*s, WKNIGHT), (std::vector<int>{sq("f8")}));
    s->unmake_move();
    s->unmake_move();
    s->unmake_move();
    EXPECT_TRUE(Snapshot(*s) == start);
}

// Covers a copy taken in the middle of a search: three game moves made with make_move, then an en
// passant capture entered with push_move, which puts ply at 1.
TEST(BoardPosition, CopiesAreEqualByLinksAndIndependent) {
    ScopedPieceSquareValues values;
    auto a = make_searcher("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    for (const char* t : {"e5d7", "e7d7", "a2a4"}) a->make_move(find(*a, t));
    a->push_move(find(*a, "b4a3"));
    a->pstack->killers[0] = 1234;
    // Entry 5 lies beyond the current ply, so the copy must carry the stack past the entries in
    // use.
    a->plystack[5].killers[1] = 77;
    a->pstack->alpha = -55;
    auto b = std::make_unique<Searcher>();
    b->new_position();
    b->copy_position(*a);
    // Taken before b undoes anything, so the comparison further down shows whether b's undo
    // reached into a.
    const Snapshot source(*a);
    for (int c = 1; c <= 12; c++) EXPECT_EQ(list_of(*b, c), list_of(*a, c)) << c;
    EXPECT_EQ(check_invariants(*b), "");
    EXPECT_EQ(fen_of(*b), fen_of(*a));
    EXPECT_EQ(b->hash_key, a->hash_key);
    EXPECT_EQ(b->ply, 1);
    // The pointer must be aimed at b's own stack; copied unchanged it would still point into a.
    EXPECT_EQ(b->pstack, b->plystack + 1);
    EXPECT_EQ(b->pstack->killers[0], 1234u);
    EXPECT_EQ(b->plystack[5].killers[1], 77u);
    EXPECT_EQ(b->pstack->alpha, -55);
    for (int c = 1; c <= 12; c++)
        for (const PieceNode* n = b->plist[c]; n; n = n->next)
            EXPECT_TRUE(n >= b->node_storage && n < b->node_storage + 128) << "node shared with the source";
    // Both take their moves back on their own.
    // Taking back the copied captures relinks this Searcher's lists only.
    b->pop_move();
    // Undo runs in reverse order: the pushed move has been popped, and now the three game moves
    // follow.
    for (int i = 0; i < 3; i++) b->unmake_move();
    EXPECT_EQ(fen_of(*b), "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    EXPECT_EQ(check_invariants(*b), "");
    EXPECT_EQ(compare_with_rebuild(*b), "");
    EXPECT_TRUE(Snapshot(*a) == source);
    EXPECT_EQ(check_invariants(*a), "");
    a->pop_move();
    EXPECT_EQ(fen_of(*a), "r3k2r/p1pq1pb1/bn2pnp1/3P4/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 2");
    // The set-up position's check record travels with the copy.
    a = make_searcher("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
    // b still holds the earlier position here, so the copy has to replace whatever was left in it.
    b->copy_position(*a);
    EXPECT_TRUE(b->in_check());
    EXPECT_EQ(b->first_record, a->first_record);
    EXPECT_EQ(b->hply_offset, a->hply_offset);
    EXPECT_EQ(legal_moves(*b).size(), legal_moves(*a).size());
}

TEST(BoardPosition, MirrorReversesColoursAndKeepsTheCheckStatus) {
    auto s = make_searcher();
    s->mirror_board();
    // The start position mirrors onto itself except for the side to move, which passes to Black.
    EXPECT_EQ(fen_of(*s), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(check_invariants(*s), "");
    for (const std::string& fen : varied_positions(1, 12)) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        const Snapshot before(*s);
        const bool check = s->in_check();
        // Exchanging the colours must not change the size of the tree, so a depth 2 count serves
        // as a check on the mirrored position.
        const uint64_t moves = count_legal(*s, 2);
        s->mirror_board();
        EXPECT_EQ(s->in_check(), check) << fen;
        EXPECT_EQ(count_legal(*s, 2), moves) << fen;
        EXPECT_EQ(compare_with_rebuild(*s), "") << fen;
        s->mirror_board();
        const Snapshot after(*s);
        // Compared field by field instead of with Snapshot's ==, so only the fields named here
        // have to survive two mirrorings.
        EXPECT_EQ(std::memcmp(after.squares, before.squares, sizeof after.squares), 0) << fen;
        EXPECT_EQ(after.player, before.player);
        EXPECT_EQ(after.castle, before.castle);
        EXPECT_EQ(after.epsquare, before.epsquare);
        EXPECT_EQ(after.hash_key, before.hash_key);
        EXPECT_EQ(fen_of(*s), fen) << "twice mirrored";
    }
}

TEST(BoardPosition, DebuggingViews) {
    auto s = make_searcher();
    testing::internal::CaptureStdout();
    // From the low end the word holds the source 0x04 (e1), the target 0x06 (g1) and the piece 1
    // (king). The castling flag is bit 29 and is printed as its masked value, 536870912, not as 1.
    // The en passant flag in the next case is bit 28.
    print_move(0x20010604u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e1 g1 K _ _ ep = 0 cst=536870912");
    testing::internal::CaptureStdout();
    print_move(make_move_word(sq("e5"), sq("d6"), WPAWN, BPAWN, 0, FLAG_EP));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e5 d6 P p _ ep = 268435456 cst=0");

    testing::internal::CaptureStdout();
    s->print_board();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t________\n\t________\n\tPPPPPPPP\n\tRNBQKBNR\n"
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");

    s->make_move(find(*s, "e2e4"));
    s->make_move(find(*s, "c7c5"));
    char line0[160], line1[160];
    std::snprintf(line0, sizeof line0,
                  "0. e2 e4 P _ _ ep = 0 cst=0 cst=15 ep=a1 fif=0 chk=0 hkey 0x%016llx\n",
                  (unsigned long long)s->hstack[0].hash_key);
    std::snprintf(line1, sizeof line1,
                  "1. c7 c5 p _ _ ep = 0 cst=0 cst=15 ep=e3 fif=0 chk=0 hkey 0x%016llx\n",
                  (unsigned long long)s->hstack[1].hash_key);
    testing::internal::CaptureStdout();
    s->print_history();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(line0) + line1);

    // A set-up position lists only the moves made since.
    s = make_searcher("4k3/8/8/8/8/8/8/4K3 b - - 0 30");
    testing::internal::CaptureStdout();
    // Black to move at move 30 means 59 half-moves have gone before, and none of them may be
    // listed.
    s->print_history();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Rejected text names itself in one line.
    testing::internal::CaptureStdout();
    // set_board both returns false and prints the reason followed by the text it was given; here
    // there are 3 ranks instead of 8.
    EXPECT_FALSE(s->set_board("8/8/8 w - - 0 1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error (bad FEN: too few ranks): 8/8/8 w - - 0 1\n");
}

}  // namespace
