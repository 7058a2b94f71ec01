// Fixture of the book tests that replay moves: they need the board's tables
// (move generation, make_move, hash keys) built, and the main Searcher at
// the starting position, before their first move.
#pragma once

#include <gtest/gtest.h>

#include "harness/book_test_util.h"

namespace book_test {

class BoardTest : public testing::Test {
  protected:
    void SetUp() override {
        ensure_board_ready();
    }
};

}  // namespace book_test
