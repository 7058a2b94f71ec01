// Placeholder definitions until the front end lands.
#include "engine/engine.h"

// Starting values for shared state plus inert hooks: nothing here reads input, prints or computes
// a time limit.
TimeControl time_control;
int engine_side = 1;
int analysis_mode = 0;
Move ponder_move = 0;
// Atomic so that one thread may set it while others read it without a data race.
std::atomic<int> abort_search{0};
int poll_interval = 5000;
int search_start = 0;
int search_depth = 0;
int root_score = 0;
int extension_count = 0;
int resign_value = 600;
int resign_count = 0;
int ponder_enabled = 0;
int game_result = 0;
int quit_requested = 0;
int pvstyle = 0;
int search_running = 0;
void print_thinking_line(Searcher&, int) {}
int display_score(int score, int) { return score; }
void TimeControl::set_search_time(int) {}
void check_input(Searcher&) {}
bool parse_commands(char**) { return false; }
// 0 means the game goes on, whatever the position.
int Searcher::check_game_result(bool) { return 0; }
void Searcher::print_game_record() {}
