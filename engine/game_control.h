// Game control inside the front end: what the command interpreter, the
// thinking control and the EPD runners share among themselves.
#pragma once

#include "engine/engine.h"

// What the interpreter does once a command (and its thinking step) is done.
enum class Next { TOKEN, RETURN_TRUE, RETURN_FALSE };

// Run after every command with its start-thinking indicator and the game's
// hash key as it was when the current parse_commands call began.
Next thinking_step(bool start_thinking, HashKey key_at_start);

// A move token (made or refused) arrived while ponder_phase is set: ends the
// ponder phase and decides between ponder hit and miss. The result is what
// parse_commands returns.
bool ponder_move_arrived(Move move);

// Who waits for a search's result: the game's interface, which may go away
// (at the end of input such a search stops as "?" would stop it), or an EPD
// run, which reads its positions from a file and goes on without input.
enum class SearchFor { GAME, EPD_RUN };

// Copies the game into the root searcher, makes `premove` there (the move to
// ponder on) and searches. Returns 0 without searching when the history has
// no room for a search.
Move think(Move premove, SearchFor purpose);

// The game's history can take one more move and still hold the deepest
// search on top of it.
inline bool history_has_room(const Searcher& s, int extra = 0) {
    return s.hply + extra + HISTORY_RESERVE < MAX_HISTORY;
}

bool is_legal_move(Searcher& s, Move m);

// The game's result on s: 0 while the game goes on, else its code; prints
// the result line when print_result is set.
int check_game_result(Searcher& s, bool print_result);
// The game record of s, to the log.
void print_game_record(const Position& s);

// Settings that replace tables or threads: applied at once between searches,
// held back while a search runs and applied (with their replies) when it ends.
// SET_CLEAR_TABLES empties the tables ("new", "setboard"): during a search
// the threads still use them, so it waits for the search's end like the rest.
enum SettingKind { SET_HT, SET_PHT, SET_EHT, SET_PROCESSORS, SET_CLEAR_TABLES, SETTING_KINDS };
void change_setting(SettingKind kind, int value);
void apply_deferred_settings();

// A clock below TINY_CLOCK ms is answered within half of it; the hard limit
// keeps TINY_CLOCK_RESERVE ms of that half for what follows the last poll.
constexpr int TINY_CLOCK = 50;
constexpr int TINY_CLOCK_RESERVE = 2;

constexpr int MAX_HT_MB = 4096;
constexpr int MAX_RESIGN_VALUE = 30000;
constexpr int MAX_PAWN_EVAL_MB = 2048;
// Move overhead: at most 5 s; 30 ms in a UCI session unless the start-up
// file or the command line set it.
constexpr int MAX_MOVE_OVERHEAD = 5000;
constexpr int UCI_MOVE_OVERHEAD = 30;

// The EPD runners; false when "quit" arrived during a search.
bool run_epd_eval(const char* file);
bool run_epd_search(const char* file);

// Runs one line of input that arrived during a search (at most 255
// characters: a longer line arrives in pieces, the first one ending without
// a newline); false makes the search stop. The xboard interpreter unless
// another front end has taken over.
extern bool (*run_line_while_thinking)(char* line);

// Integer arguments: C conversion rules, saturated to the int range.
int read_int(const char* text);
int clamp_int(long long value);
