// make_move / unmake_move and the null-move pair restore the whole Board,
// and the incremental keys, sums, sets and counters equal a rebuild.
#include "tests/board_support.h"

namespace {

using namespace board_test;

TEST(BoardMakeMove, EveryGeneratedMoveIsRestoredAndIncrementalFieldsMatchRebuild) {
    ScopedPieceSquareValues values;
    auto s = std::make_unique<Searcher>();
    for (const std::string& fen : varied_positions(2, 25)) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        ASSERT_EQ(check_invariants(*s), "") << fen;
        const Snapshot before(*s);
        PlyState* ps = s->pstack;
        // The generators append at count, so it must be zero or moves of the previous position
        // would stay in the list.
        ps->count = 0;
        if (s->in_check())
            s->gen_evasions();
        else
            s->gen_all();
        // The list is copied out so that the loop does not rely on the ply's own array while moves
        // are made and undone. It is not filtered for legality, so moves that expose the own king
        // must be restored exactly too.
        const std::vector<Move> moves(ps->moves, ps->moves + ps->count);
        for (Move m : moves) {
            s->make_move(m);
            EXPECT_EQ(check_invariants(*s), "") << fen << " after " << move_text(m);
            EXPECT_EQ(compare_with_rebuild(*s), "") << fen << " after " << move_text(m);
            s->unmake_move();
            EXPECT_TRUE(Snapshot(*s) == before) << fen << " after " << move_text(m) << " and its undo";
        }
        // The null move is tried even when the side to move is in check. It passes the turn and
        // clears the en passant square, but leaves castling rights alone.
        s->make_null();
        EXPECT_EQ(s->player, before.opponent);
        EXPECT_EQ(s->epsquare, 0);
        EXPECT_EQ(s->castle, before.castle);
        EXPECT_EQ(compare_with_rebuild(*s), "") << fen << " after a null move";
        s->unmake_null();
        EXPECT_TRUE(Snapshot(*s) == before) << fen << " after a null move and its undo";
    }
}

TEST(BoardMakeMove, LongSequencesWithNullMovesUnwindToTheStart) {
    ScopedPieceSquareValues values;
    std::mt19937 rng(99);
    for (const std::string& fen : base_positions()) {
        auto s = make_searcher(fen.c_str());
        const Snapshot before(*s);
        // Remembers the kind of each step, because a null move and a real move each need their own
        // undo.
        std::vector<bool> nulls;
        for (int i = 0; i < 200; i++) {
            // Passing while in check would let the other side capture the king.
            if (rng() % 8 == 0 && !s->in_check()) {
                s->make_null();
                nulls.push_back(true);
                continue;
            }
            std::vector<Move> moves = legal_moves(*s);
            // Mate or stalemate ends the sequence early; the steps made so far are still unwound.
            if (moves.empty()) break;
            s->make_move(moves[rng() % moves.size()]);
            nulls.push_back(false);
        }
        EXPECT_EQ(compare_with_rebuild(*s), "") << fen;
        EXPECT_EQ(check_invariants(*s), "") << fen;
        // Undo runs from last to first, since each call takes back the latest step.
        for (auto it = nulls.rbegin(); it != nulls.rend(); ++it) {
            if (*it)
                s->unmake_null();
            else
                s->unmake_move();
        }
        EXPECT_TRUE(Snapshot(*s) == before) << fen;
    }
}

}  // namespace
