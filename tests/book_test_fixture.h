// Fixture of the book tests that replay moves: they need the real board
// (move generation, make_move, hash keys) and skip while it is missing.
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
