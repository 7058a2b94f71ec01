// Thinking control: playing the engine's moves, pondering, analysis, and the
// input check that runs commands while a search is going on.
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/game_control.h"
#include "parallel/parallel.h"
#include "search/search.h"

Thinking thinking;
GameControl game_control;

namespace {

// The position the running (or last) search started from, so that a result
// is played only on the position it was found for.
struct SearchedPosition {
    HashKey key = 0;
    int hply = -1;
    int player = -1;
};
SearchedPosition searched;
// The running search is the game's (set by think only), so that the end of
// input stops it. Searches started otherwise (tools, tests) read no input.
bool game_search = false;

bool is_searched_position(const Searcher& s) {
    return s.hash_key == searched.key && s.hply == searched.hply && s.player == searched.player;
}

char input_buffer[256];
char* input_tokens[MAX_TOKENS + 1];

bool run_xboard_line(char* line) {
    tokenize(line, input_tokens, MAX_TOKENS);
    return parse_input_line(input_tokens);
}

bool input_available() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    timeval no_wait{0, 0};
    return select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &no_wait) > 0;
}

void announce_move(Move m) {
    char text[16];
    move_to_text(m, text);
    print_log("<%012d>", get_time() - program_start_time);
    print("move %s\n", text);
}

Next play_loop();
Next analysis_loop();

}  // namespace

bool (*run_line_while_thinking)(char* line) = run_xboard_line;

bool is_legal_move(Searcher& s, Move m) {
    if (m == 0) return false;
    int n = s.gen_legal();
    return std::find(s.pstack->moves, s.pstack->moves + n, m) != s.pstack->moves + n;
}

Move think(Move premove, SearchFor purpose) {
    if (!history_has_room(main_searcher, premove ? 1 : 0)) {
        print("Error (game history full): no search\n");
        searched = {main_searcher.hash_key, main_searcher.hply, main_searcher.player};
        thinking.abort_search = false;
        return 0;
    }
    Searcher& root = *root_searcher;
    root.copy_position(main_searcher);
    if (premove) root.make_move(premove);
    searched = {root.hash_key, root.hply, root.player};

    thinking.search_running = true;
    game_search = purpose == SearchFor::GAME;
    Move best = root.search();
    game_search = false;
    thinking.search_running = false;

    if (!thinking.quit_requested) apply_deferred_settings();
    return best;
}

Next thinking_step(bool start_thinking, HashKey key_at_start) {
    if (game_control.analysis_mode && main_searcher.hash_key != key_at_start) {
        if (thinking.search_running) return Next::RETURN_FALSE;
        start_thinking = true;
    }
    if (!start_thinking || game_control.game_result != 0) return Next::TOKEN;

    if (thinking.search_running) {
        // Only one search at a time. A command that wants the engine to think
        // while it only ponders ends the ponder phase, so that the play loop
        // decides afresh on the real position once the ponder search is down.
        if (time_control.ponder_phase) {
            time_control.ponder_phase = false;
            return Next::RETURN_FALSE;
        }
        return Next::TOKEN;
    }
    return game_control.analysis_mode ? analysis_loop() : play_loop();
}

namespace {

Next play_loop() {
    Searcher& game = main_searcher;
    TimeControl& tc = time_control;
    Move move = 0;
    bool from_ponder_hit = false;

    for (;;) {
        if (!from_ponder_hit) {
            // P1 - P3: our turn, the game goes on, search.
            if (game.player != game_control.engine_side) return Next::TOKEN;
            game_control.game_result = check_game_result(game, true);
            if (game_control.game_result != 0) return Next::TOKEN;
            move = think(0, SearchFor::GAME);
            if (thinking.quit_requested) return Next::RETURN_FALSE;
        }
        from_ponder_hit = false;

        // P4: play only what was found for the game as it stands.
        if (game_control.game_result != 0) return Next::TOKEN;
        if (!is_searched_position(game)) continue;
        if (game.player != game_control.engine_side || move == 0) return Next::TOKEN;

        // P5: make the move; resign after three bad scores in a row.
        game.make_move(move);
        if (thinking.root_score < -game_control.resign_value) {
            if (++game_control.resign_count == 3) {
                print("resign\n");
                return Next::TOKEN;
            }
        } else {
            game_control.resign_count = 0;
        }

        // P6 - P8: announce, with a draw offer before the move and the
        // result line after it when the move ends the game.
        game_control.game_result = check_game_result(game, false);
        if (game_control.game_result == 3) print("offer draw\n");
        announce_move(move);
        if (game_control.game_result != 0) {
            check_game_result(game, true);
            return Next::TOKEN;
        }
        // The interface has gone: after its move the engine ends as after "quit".
        if (game_control.input_closed) return Next::RETURN_FALSE;
        if (!game_control.ponder_enabled) return Next::TOKEN;

        // P10: find the opponent's expected reply.
        tc.ponder_phase = true;
        Move expected;
        const PlyState& root = root_searcher->plystack[0];
        if (root.pv_length < 2) {
            print("Pondering for opponent's move ...\n");
            expected = think(0, SearchFor::GAME);
            if (thinking.quit_requested) return Next::RETURN_FALSE;
            if (!tc.ponder_phase) continue;
        } else {
            expected = root.pv[1];
        }

        // P11: ponder on it.
        if (expected == 0 || !is_legal_move(game, expected)) {
            tc.ponder_phase = false;
            return Next::TOKEN;
        }
        char text[32];
        move_to_long_text(expected, text);
        print("pondering after move [%s]\n", text);
        game_control.ponder_move = expected;
        tc.untimed_search = true;
        Move reply = think(expected, SearchFor::GAME);
        if (thinking.quit_requested) return Next::RETURN_FALSE;
        if (!tc.untimed_search) {
            // A ponder hit made it our own timed search, now finished.
            move = reply;
            from_ponder_hit = true;
            continue;
        }
        tc.untimed_search = false;
        if (!tc.ponder_phase) continue;  // another move arrived
        tc.ponder_phase = false;             // stopped without a move from the opponent
        return Next::TOKEN;
    }
}

// The analysis's root request: its variations, and the moves left out of it
// when they were given for this position.
void request_analysis() {
    RootRequest& q = root_request;
    q = RootRequest{};
    q.lines = game_control.multi_pv;
    q.keep_only = false;
    if (game_control.excluded_key != main_searcher.hash_key) game_control.excluded_count = 0;
    q.filter_count = game_control.excluded_count;
    std::copy(game_control.excluded, game_control.excluded + q.filter_count, q.filter);
}

Next analysis_loop() {
    for (;;) {
        time_control.untimed_search = true;
        request_analysis();
        think(0, SearchFor::GAME);
        root_request = RootRequest{};
        if (thinking.quit_requested) return Next::RETURN_FALSE;
        time_control.untimed_search = false;
        if (!thinking.abort_search) {
            // Ended by itself (book, single move, depth limit): wait for input.
            thinking.abort_search = true;
            return Next::RETURN_TRUE;
        }
        if (!game_control.analysis_mode || game_control.input_closed) return Next::TOKEN;
    }
}

}  // namespace

bool ponder_move_arrived(Move move) {
    TimeControl& tc = time_control;
    tc.ponder_phase = false;
    if (!tc.untimed_search) return false;  // the search for a move to ponder on stops
    if (move != 0 && move == game_control.ponder_move && is_searched_position(main_searcher)) {
        print("ponder hit\n");
        tc.untimed_search = false;
        tc.set_search_time(main_searcher.game_ply());
        tc.search_time =
            clamp_int(tc.search_time + (long long)(0.5 * (get_time() - thinking.search_start)));
        return true;
    }
    print("ponder miss\n");
    return false;
}

void check_input(Searcher& s) {
    int elapsed = get_time() - thinking.search_start;
    const TimeControl& tc = time_control;
    // A hard limit of a few milliseconds (a tiny clock) is polled far more
    // often than every 5,000 nodes, which can take longer than the limit.
    const bool tiny = !tc.untimed_search && tc.max_time < TINY_CLOCK;
    if (elapsed != 0) {
        // Polls about every 100 ms, and fifty times per hard limit when that
        // is shorter, so that a short limit is never overrun by much.
        double period = 100.0;
        if (!tc.untimed_search && tc.max_time < 5000) period = std::max(tc.max_time, 5) / 50.0;
        double rate = double(s.nodes) / (0.01 * elapsed) * (period / 100.0);
        double interval = rate / std::max(n_processors, 1);
        thinking.poll_interval = int(std::clamp(interval, tiny ? 100.0 : 5000.0, 100000.0));
    } else if (tiny) {
        thinking.poll_interval = 100;  // until the first millisecond tells the rate
    }

    while (!game_control.input_closed && input_available()) {
        if (!read_line(input_buffer)) {
            game_control.input_closed = true;
            break;
        }
        if (!run_line_while_thinking(input_buffer)) {
            thinking.abort_search = true;
            return;
        }
    }

    // A node limit is met within a thousand nodes or so.
    if (const uint64_t limit = time_control.node_limit) {
        const uint64_t nodes = s.nodes;
        if (nodes >= limit) thinking.abort_search = true;
        const uint64_t left = limit - std::min(nodes, limit);
        thinking.poll_interval =
            int(std::clamp<uint64_t>(left, 1000, uint64_t(thinking.poll_interval)));
    }

    if (game_control.input_closed && game_search) {
        // Nobody is left to wait for the move or to end a ponder or analysis
        // search: stop as "?" does, so that an orphaned engine does not think
        // on for the rest of its clock. Every thread and process of the
        // search sees the flag.
        thinking.abort_search = true;
    } else if (!time_control.untimed_search) {
        if (elapsed >= time_control.max_time ||
            (thinking.extension_count == 0 && elapsed >= time_control.search_time))
            thinking.abort_search = true;
    }
}
