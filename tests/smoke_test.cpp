/*
 * Checks that a castling move packs into one exact word and unpacks again.
 */
#include <gtest/gtest.h>

#include "board/board.h"

TEST(Types, MoveWordFields) {
    Move m = make_move_word(4, 6, WKING, 0, 0, FLAG_CASTLE);
    EXPECT_EQ(m, 0x20010604u);
    EXPECT_EQ(move_from(m), 4);
    EXPECT_EQ(move_to(m), 6);
    EXPECT_EQ(move_piece(m), WKING);
}
