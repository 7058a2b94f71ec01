// The game result by the rules, on positions set up from FEN and reached by
// moves, with the line each result prints.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "engine/game_control.h"
#include "eval/eval.h"
#include "harness/engine_setup.h"
#include "searcher/searcher.h"

namespace {

// Both tests share this one searcher. Each case starts with set_board, but keys from earlier games
// can stay in its history, which the second test relies on.
Searcher game;

using test_support::init_tables;

// Plays moves given in coordinate text; false when one is not legal.
bool play(Searcher& s, const std::string& moves) {
    std::istringstream in(moves);
    for (std::string text; in >> text;) {
        Move partial = text_to_move(text.c_str());
        // The text names the promotion piece without a colour, so for Black, with player 1, 6 is
        // added to the piece code that starts at bit 24. This must come before make_move, which
        // changes the side to move.
        if (move_promotion(partial)) partial += Move(6 * s.player) << 24;
        // The list is generated anew for each move, because every move played changes the position
        // and the side to move.
        int n = s.gen_legal();
        Move found = 0;
        // Generated moves carry more bits than the text can give, so only those under
        // MOVE_TEXT_MASK are compared.
        for (int i = 0; i < n; i++)
            if ((s.pstack->moves[i] & MOVE_TEXT_MASK) == partial) found = s.pstack->moves[i];
        // Moves before the illegal one stay on the board, so a caller must not go on with the
        // position after false.
        if (!found) return false;
        s.make_move(found);
    }
    // An empty text plays nothing and succeeds, which the rows that judge a bare set-up position
    // need.
    return true;
}

struct ResultCase {
    const char* name;
    const char* fen;
    const char* moves;
    // 0 while the game goes on, 1 when White wins, 2 when Black wins, 3 for every kind of draw;
    // only the printed line tells the draws apart.
    int result;
    const char* line;  // printed with the print flag set
};

const char* const start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Four plies that bring back the position they started from: played once from the set-up they make
// its second occurrence, played twice its third.
const char* const shuffle = "g1f3 g8f6 f3g1 f6g8 ";

// Several rows sit on either side of a limit. A clock of 99 goes on, but 99 plus the quiet a1a2
// makes 100 and draws. The stalemate with the clock already at 100 must still be reported as
// stalemate.
const ResultCase result_cases[] = {
    {"game goes on", start, "e2e4", 0, ""},
    {"white mated by moves", start, "f2f3 e7e5 g2g4 d8h4", 2, "0-1 {Black mates}\n"},
    {"black mated by moves", start, "e2e4 e7e5 f1c4 b8c6 d1h5 g8f6 h5f7", 1, "1-0 {White mates}\n"},
    {"black mated in a set-up position", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "", 1,
     "1-0 {White mates}\n"},
    {"white mated in a set-up position", "6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", "", 2,
     "0-1 {Black mates}\n"},
    {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", 3, "1/2-1/2 {Stalemate}\n"},
    {"stalemate before the fifty-move rule", "7k/5Q2/6K1/8/8/8/8/8 b - - 100 90", "", 3,
     "1/2-1/2 {Stalemate}\n"},
    {"stalemate by a move", "7k/4Q3/6K1/8/8/8/8/8 w - - 0 1", "e7f7", 3, "1/2-1/2 {Stalemate}\n"},
    {"second occurrence", start, shuffle, 0, ""},
    {"third occurrence", start, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 3,
     "1/2-1/2 {Draw by repetition}\n"},
    {"third occurrence in mid-game", start, "e2e3 e7e6 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 3,
     "1/2-1/2 {Draw by repetition}\n"},
    {"third occurrence after a set-up position", "4k3/8/8/8/8/8/8/R3K3 w - - 30 60",
     "a1a2 e8d8 a2a1 d8e8 a1a2 e8d8 a2a1 d8e8", 3, "1/2-1/2 {Draw by repetition}\n"},
    {"fifty-move counter at 99", "4k3/8/8/8/8/8/8/R3K3 w - - 99 80", "", 0, ""},
    {"fifty-move counter at 100", "4k3/8/8/8/8/8/8/R3K3 w - - 100 80", "", 3,
     "1/2-1/2 {Draw by fifty move rule}\n"},
    {"hundredth quiet move", "4k3/8/8/8/8/8/8/R3K3 w - - 99 80", "a1a2", 3,
     "1/2-1/2 {Draw by fifty move rule}\n"},
    {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "", 3,
     "1/2-1/2 {Draw by insufficent material}\n"},
    {"king and bishop", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", "", 3,
     "1/2-1/2 {Draw by insufficent material}\n"},
    {"king and knight", "4k3/8/8/8/8/8/8/1N2K3 b - - 0 1", "", 3,
     "1/2-1/2 {Draw by insufficent material}\n"},
    {"last piece taken", "4k3/8/8/8/8/1r6/8/2N1K3 w - - 0 1", "c1b3", 3,
     "1/2-1/2 {Draw by insufficent material}\n"},
    {"two knights", "4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", "", 0, ""},
    {"king and rook", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "", 0, ""},
    {"bishop each", "4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", "", 0, ""},
    {"one pawn", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "", 0, ""},
};

TEST(CheckGameResult, Table) {
    init_tables();
    for (const ResultCase& c : result_cases) {
        ASSERT_TRUE(game.set_board(c.fen)) << c.name;
        ASSERT_TRUE(play(game, c.moves)) << c.name;
        char before[128], after[128];
        // Taken after the moves and before the first check, so that the comparison at the end
        // covers both calls.
        game.get_fen(before);

        EXPECT_EQ(check_game_result(game, false), c.result) << c.name;
        // The capture spans just the printing call, so the line compared holds nothing else.
        testing::internal::CaptureStdout();
        int printed = check_game_result(game, true);
        std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.result) << c.name;
        EXPECT_EQ(line, c.line) << c.name;

        game.get_fen(after);
        EXPECT_STREQ(before, after) << c.name;  // every trial move was taken back
    }
}

// Keys left in the history by an earlier game, or a half-move clock larger
// than the game, never count as earlier occurrences.
TEST(CheckGameResult, NoRepetitionBeforeTheSetUpPosition) {
    init_tables();
    ASSERT_TRUE(game.set_board(start));
    ASSERT_TRUE(play(game, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"));
    // Makes sure that the history really holds a threefold repetition before the same position is
    // set up again.
    ASSERT_EQ(check_game_result(game, false), 3);

    // The same position again, set up at the same history index.
    ASSERT_TRUE(game.set_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 20 5"));
    // The clock says 20 but no move has been played since the set-up, so a look back over 20 plies
    // would meet the old keys and wrongly give 3.
    EXPECT_EQ(check_game_result(game, false), 0);
    ASSERT_TRUE(play(game, shuffle));
    EXPECT_EQ(check_game_result(game, false), 0);  // second occurrence since the set-up

    // Both clocks are past 100 with no moves played, so the fifty-move draw is due however short
    // the game is.
    for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w - - 200 3", "4k3/8/8/8/8/8/8/R3K3 b - - 150 2"}) {
        ASSERT_TRUE(game.set_board(fen));
        EXPECT_EQ(check_game_result(game, false), 3) << fen;  // fifty moves, no repetition text
        // Result 3 would also come from a repetition, so the text has to show which rule was
        // applied.
        testing::internal::CaptureStdout();
        check_game_result(game, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "1/2-1/2 {Draw by fifty move rule}\n");
    }
}

}  // namespace
