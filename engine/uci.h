// The UCI front end: a second protocol beside the xboard interpreter, over
// the same game, thinking control, search and settings.
#pragma once

#include <cstddef>

// Runs the rest of the session in UCI: answers the "uci" that opened it,
// then reads commands until "quit" or the end of input.
void run_uci_session();

// A search score (centipawns, mates counted in plies from the root) as UCI
// shows it: "cp 35", "mate 3", "mate -2".
void uci_score_text(int score, char* buffer, size_t size);
