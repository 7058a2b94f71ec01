// Game result by the rules (mate, stalemate, repetition, fifty moves,
// insufficient material) and the game record written to the log.
#include <algorithm>
#include <cstdio>

#include "engine/engine.h"
#include "engine/game_control.h"

int check_game_result(Searcher& s, bool print_result) {
    // Any legal move at all?
    bool has_move = false;
    PlyState& p = *s.pstack;
    p.count = 0;
    s.gen_all();
    for (int i = 0; i < p.count && !has_move; i++) {
        s.make_move(p.moves[i]);
        has_move = !s.attacked(s.player, s.king_square(s.opponent));
        s.unmake_move();
    }
    if (!has_move) {
        if (s.attacked(s.opponent, s.king_square(s.player))) {
            if (s.player == WHITE) {
                if (print_result) print("0-1 {Black mates}\n");
                return 2;
            }
            if (print_result) print("1-0 {White mates}\n");
            return 1;
        }
        if (print_result) print("1/2-1/2 {Stalemate}\n");
        return 3;
    }

    // Earlier occurrences with the same side to move, looking no further back
    // than the last capture or pawn move and never below the records made
    // since the position was set up.
    if (s.hply > 1) {
        int lowest = std::max(s.first_record, s.hply - s.fifty);
        int repeats = 0;
        for (int i = s.hply - 2; i >= lowest; i -= 2)
            if (s.hstack[i].hash_key == s.hash_key) repeats++;
        if (repeats >= 2) {
            if (print_result) print("1/2-1/2 {Draw by repetition}\n");
            return 3;
        }
    }

    if (s.fifty > 99) {
        if (print_result) print("1/2-1/2 {Draw by fifty move rule}\n");
        return 3;
    }

    if (s.pawn_count[WHITE] + s.pawn_count[BLACK] == 0 && s.material[WHITE] + s.material[BLACK] <= 3) {
        if (print_result) print("1/2-1/2 {Draw by insufficent material}\n");
        return 3;
    }
    return 0;
}

// The record starts at the position that was set up; its moves are numbered
// by the game's real move number, and a first move by Black reads "12... ".
void print_game_record(const Position& s) {
    print_log("\n[FEN \"%s\"]\n", last_fen);
    char line[512];
    int length = 0;
    line[0] = 0;
    for (int i = s.first_record; i < s.hply; i++) {
        int k = i - s.first_record;
        int game = i + s.hply_offset;
        if (k % 16 == 0) {
            if (length) print_log_text(line);
            length = snprintf(line, sizeof line, "\n");
        }
        char text[16];
        move_to_text(s.hstack[i].move, text);
        if (game % 2 == 0)
            length += snprintf(line + length, sizeof line - length, "%d.", game / 2 + 1);
        else if (k == 0)
            length += snprintf(line + length, sizeof line - length, "%d... ", game / 2 + 1);
        length += snprintf(line + length, sizeof line - length, "%s ", text);
    }
    if (length) print_log_text(line);
    print_log("\n\n");
}
