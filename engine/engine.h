// Front end and game control: start-up, the command interpreter, thinking
// control, time allocation, game result, console and log output.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "search/hooks.h"

// ---------------------------------------------------------------- process

// The whole life of the process: start-up, the start-up file, the bitbase
// loader, MPI, then the host's command loop or a worker's service loop.
// Returns the exit status (always 0).
int engine_main(int argc, char** argv);

// ---------------------------------------------------------------- thinking state
// (with what the search reads of it in search/hooks.h)

// The game as the front end plays it (the thinking itself is `thinking`,
// search/hooks.h).
struct GameControl {
    int engine_side = BLACK;  // the side the engine plays, NO_SIDE in force mode
    bool analysis_mode = false;
    Move ponder_move = 0;
    int resign_value = 600;
    int resign_count = 0;
    bool ponder_enabled = false;
    int game_result = 0;  // 0 on, 1 White won, 2 Black won, 3 drawn
    bool input_closed = false;  // end of standard input was met inside a search
    bool move_overhead_given = false;  // "move_overhead" ran: a UCI session keeps it
    int multi_pv = 1;  // MultiPV: the variations an analysis shows
    // Root moves "exclude" leaves out of the analysis of the position of
    // excluded_key (a list for another position counts as empty).
    HashKey excluded_key = 0;
    int excluded_count = 0;
    Move excluded[256];
};
extern GameControl game_control;

// ---------------------------------------------------------------- commands

// Splits text in place at " \n\r\t" into at most max_tokens - 1 tokens;
// the list ends with a null pointer. Returns the token count.
constexpr int MAX_TOKENS = 256;
int tokenize(char* text, char** tokens, int max_tokens);
bool parse_commands(char** tokens);
// Runs the tokens of one input line (the command loop, and input read while
// thinking), so that "name" knows it may take the rest of its line.
bool parse_input_line(char** tokens);
