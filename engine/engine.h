// Front end and game control: start-up, the command interpreter, thinking
// control, time allocation, game result, console and log output.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "board/board.h"

// ---------------------------------------------------------------- locks and process

extern std::mutex split_lock;
extern std::mutex print_lock;
extern std::mutex mpi_lock;

extern int program_start_time;
extern int host_id;
extern int n_hosts;
extern char host_name[256];

int get_time();  // wall-clock milliseconds, 32-bit

// The whole life of the process: start-up, the start-up file, the bitbase
// loader, MPI, then the host's command loop or a worker's service loop.
// Returns the exit status (always 0).
int engine_main(int argc, char** argv);

// ---------------------------------------------------------------- console and log

// Formats first, then writes the whole text to stdout in one write (and to
// the log when logging is on), under print_lock.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log_text(const char* text);  // verbatim, never a format
void init_io();                         // unbuffered streams, SIGINT, random seed, log file

extern uint8_t log_enabled;
extern FILE* log_file;  // the numbered log chosen at start-up, or null

// One line of standard input (at most 255 characters, newline kept) into a
// buffer of INPUT_LINE_SIZE bytes. Longer lines arrive in pieces. Reads the
// descriptor byte by byte, so nothing waits in a stdio buffer and select()
// on descriptor 0 tells whether input is pending. The line goes to the log
// behind a "<%012d>" time stamp. False at end of input.
constexpr int INPUT_LINE_SIZE = 256;
bool read_line(char* buffer);

// Thinking line for the root's principal variation (searcher at its root).
void print_thinking_line(Searcher& s, int score);
int display_score(int score, int ply);

// ---------------------------------------------------------------- time control

struct TimeControl {
    int control_moves = 10;
    int increment = 0;
    int engine_time = 60000;
    int opponent_time = 60000;
    int move_time = 16777216;
    int max_depth = 64;
    int search_time = 0;
    int max_time = 0;
    int untimed_search = 0;
    int ponder_phase = 0;

    void set_search_time(int h);
};
constexpr int NO_MOVE_TIME = 16777216;
constexpr int NO_DEPTH_LIMIT = 64;

extern TimeControl time_control;

// ---------------------------------------------------------------- thinking state

extern int engine_side;
extern int analysis_mode;
extern Move ponder_move;
extern std::atomic<int> abort_search;
extern std::atomic<int> poll_interval;  // read by every search thread
extern int search_start;
extern int search_depth;
extern int root_score;
extern int extension_count;
extern int resign_value;
extern int resign_count;
extern int ponder_enabled;
extern int game_result;
extern int quit_requested;
extern int pvstyle;
extern int search_running;  // a search is in progress on the root searcher

// Called by the search on processor 0 every poll_interval nodes.
void check_input(Searcher& s);

// ---------------------------------------------------------------- commands

// Splits text in place at " \n\r\t" into at most max_tokens - 1 tokens;
// the list ends with a null pointer. Returns the token count.
constexpr int MAX_TOKENS = 256;
int tokenize(char* text, char** tokens, int max_tokens);
bool parse_commands(char** tokens);
// Runs the tokens of one input line (the command loop, and input read while
// thinking), so that "name" knows it may take the rest of its line.
bool parse_input_line(char** tokens);
