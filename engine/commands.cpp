// The command interpreter: the xboard protocol commands, the engine's own
// settings, book, test and debugging commands, and moves typed in
// coordinate notation.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bitbase/bitbase.h"
#include "book/book.h"
#include "cluster/cluster.h"
#include "engine/engine.h"
#include "engine/game_control.h"
#include "eval/eval.h"
#include "parallel/parallel.h"
#include "search/search.h"

// Whether the tokens being run are one input line.
static bool one_line_input = false;

namespace {

// What a command leaves for the thinking step.
enum class Outcome { DONE, START_THINKING, SKIP_THINKING, RETURN_TRUE, RETURN_FALSE };

// The tokens of one call; never reads past the list's end.
struct Args {
    char** tokens;
    int next = 0;
    // An empty token ends the list just as the null pointer does. take() does not step past
    // either, so taking from a used-up list gives null again and again.
    bool more() const { return tokens[next] != nullptr && tokens[next][0] != 0; }
    const char* peek() const { return more() ? tokens[next] : nullptr; }
    const char* take() { return more() ? tokens[next++] : nullptr; }
    void skip_all() {
        while (more()) next++;
    }
};

void missing(const char* command) { print("Error (missing argument): %s\n", command); }
void not_now(const char* command) { print("Error (command not legal now): %s\n", command); }

// Null counts as no number, so the result of peek() can be passed in unchecked. At least one digit
// must follow an optional sign, so a lone "-", the empty en passant field of a FEN, is refused.
bool is_number(const char* text) {
    if (text == nullptr) return false;
    if (*text == '+' || *text == '-') text++;
    if (!isdigit((unsigned char)*text)) return false;
    while (isdigit((unsigned char)*text)) text++;
    return *text == 0;
}

// "level" base time: minutes, or minutes:seconds.
long long read_base_time(const char* text) {
    // strtol leaves `end` at the first character it did not use: "2:30" gives 2 minutes, stops at
    // the colon, and the 30 behind it makes 150,000 ms in all. A plain "5" gives 300,000 ms, and a
    // text that starts with no number gives 0.
    char* end;
    long minutes = strtol(text, &end, 10);
    if (end == text) return 0;
    long seconds = 0;
    if (*end == ':') seconds = strtol(end + 1, nullptr, 10);
    // Both parts are clamped first and multiplied as long long, so no input can overflow here. The
    // sum may still exceed an int, which is why level() clamps it again.
    return (long long)clamp_int(minutes) * 60000 + (long long)clamp_int(seconds) * 1000;
}

// "level" increment: seconds with an optional fraction, "2" 2,000 ms, "0.1"
// 100 ms, "1.25" 1,250 ms (digits beyond the milliseconds are dropped). The
// whole seconds are read as any number is, so an integer increment keeps
// its old value. False for anything but a sign, digits and at most one
// point with a digit beside it.
bool read_increment(const char* text, int& ms) {
    const char* p = text;
    // The sign is remembered apart from the whole seconds: in "-0.5" these read as 0, which has no
    // sign, and the fraction must still count as -500 ms.
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    for (; isdigit((unsigned char)*p); p++) digits++;
    int fraction = 0, places = 0;
    // Digits after the point are gathered as one number and padded to three places below: "0.1"
    // gives 1, then 10, then 100; "1.2567" keeps 256 and drops the 7.
    if (*p == '.')
        for (p++; isdigit((unsigned char)*p); p++, digits++)
            if (places < 3) fraction = fraction * 10 + (*p - '0'), places++;
    // `digits` counts both sides of the point, so ".5" and "5." pass while an empty text, a lone
    // sign or a lone point is refused. Any character left over refuses the text too.
    if (*p != 0 || digits == 0) return false;
    for (; places < 3; places++) fraction *= 10;
    // read_int stops at the point, so "1.25" is 1 * 1000 + 250 = 1,250 and "-1.25" is -1,000 - 250
    // = -1,250.
    ms = clamp_int((long long)read_int(text) * 1000 + (negative ? -fraction : fraction));
    return true;
}

// The result is never below 2, even for 0 or 1. `n` must not exceed 2^63, or the shift would reach
// 0 and the loop would not end; the callers pass an int shifted left by at most 20 bits, far below
// that.
uint64_t power_of_two_at_least(uint64_t n) {
    uint64_t p = 2;
    while (p < n) p <<= 1;
    return p;
}

// One slot for each kind of setting: of several changes to the same setting during a search, the
// last one wins.
bool pending[SETTING_KINDS];
int pending_value[SETTING_KINDS];

void not_enough_memory(const char* name, int mb) {
    print("Not enough memory for %s %d: the largest table that fits is taken\n", name, mb);
}

// Makes the change at once and reports what is in force afterwards, which can differ from what was
// asked. Commands go through change_setting instead, which holds the change back while a search
// runs.
void apply_setting(SettingKind kind, int value) {
    switch (kind) {
        case SET_HT: {
            // The shift by 19 gives half the megabytes in bytes, since the report below counts two
            // entries of 64 bytes for each bucket. "ht 100" makes 52,428,800, rounded up to
            // 67,108,864, which is 1,048,576 buckets, reported as 2,097,152 X 64 = 128MB.
            uint64_t buckets = value > 0 ? power_of_two_at_least(uint64_t(value) << 19) / 64 : 0;
            bool whole = resize_hash(uint32_t(buckets));
            if (!whole) not_enough_memory("ht", value);
            // A size of 0 keeps the size in force and shows zeros.
            uint64_t in_force = buckets > 0 || !whole ? hash_buckets() : 0;
            print("ht %d X %d = %dMB\n", int(2 * in_force), 64, int((2 * in_force * 64) >> 20));
            break;
        }
        case SET_PHT:
        case SET_EHT: {
            const bool pawn = kind == SET_PHT;
            // The two tables differ just in these functions and in the entry size, so one loop
            // serves both.
            auto resize = pawn ? resize_pawn_hash : resize_eval_hash;
            auto count_in_force = pawn ? pawn_hash_count : eval_hash_count;
            uint64_t size = pawn ? 24 : 16;
            // The bytes are rounded up to a power of two, the entries are not: "eht 10" gives 16
            // MB / 16 = 1,048,576 entries, "pht 32" gives 33,554,432 / 24 = 1,398,101 with the
            // remainder dropped.
            uint64_t entries = value > 0 ? power_of_two_at_least(uint64_t(value) << 20) / size : 0;
            // Every processor gets the same count: when one gets less than
            // asked for, all start again at the count it got.
            uint32_t want = entries > 0 ? uint32_t(entries) : count_in_force();
            bool short_of_memory = false;
            for (int i = 0; i < n_processors; i++) {
                if (resize(processors[i], want)) continue;
                short_of_memory = true;
                // A restart needs a smaller count than the last one. This test guarantees that, so
                // the loop cannot go round for ever.
                if (count_in_force() >= want) break;  // not one entry fitted
                want = count_in_force();
                // The loop's own i++ turns this into 0, so the processors already resized are done
                // again with the smaller count.
                i = -1;
            }
            if (short_of_memory) not_enough_memory(pawn ? "pht" : "eht", value);
            // A size of 0 asks for the count already in force and reports zeros, as with "ht";
            // after a shortage the real count is shown.
            uint64_t in_force = entries > 0 || short_of_memory ? count_in_force() : 0;
            print("%s %d X %d = %dMB\n", pawn ? "pht" : "eht", int(in_force), int(size),
                  int((in_force * size) >> 20));
            break;
        }
        case SET_PROCESSORS:
            set_processors(value);
            print("processors [%d]\n", n_processors);
            break;
        case SET_CLEAR_TABLES:
            clear_hash();
            break;
        default:
            break;
    }
}

// The "moves" view: every legal move's debugging text.
void print_legal_moves() {
    Searcher& game = main_searcher;
    // gen_legal() leaves its moves in the current ply's list and returns their number, so the list
    // must be read before anything else generates moves there.
    int n = game.gen_legal();
    for (int i = 0; i < n; i++) {
        print_move(game.pstack->moves[i]);
        print("\n");
    }
}

// "stat01" line for the interface while analysing.
void print_status() {
    // There may be no root searcher to ask; this test must come before the node count is read
    // through the pointer.
    if (root_searcher == nullptr) return;
    int count = root_move_count();
    int index = root_move_index();
    char text[32] = "";
    if (root_move_searched() != 0) move_to_long_text(root_move_searched(), text);
    // The interface expects centiseconds, hence the division by 10. Then come nodes, depth, root
    // moves still to be searched, all root moves and the current one: with 30 moves and index 4,
    // the two counts are 25 and 30. The move text stays empty while none is being searched.
    print("stat01: %d %lld %d %d %d %s\n", (get_time() - thinking.search_start) / 10,
          (long long)root_searcher->nodes, thinking.search_depth.load(), count - 1 - index, count,
          text);
}

// A token that is no command: a move in coordinate notation for the side to
// move. Returns the move made, or 0 (with the error line) when it is none.
Move user_move(const char* token) {
    Searcher& game = main_searcher;
    Move partial = text_to_move(token);
    if (partial != 0 && history_has_room(game)) {
        // Coordinate text does not say whose piece a pawn becomes. Adding 6 times the side to move
        // to the bits from 24 up gives the promotion code that the generated moves of that side
        // carry, so that the comparison below can match.
        if (move_promotion(partial) != 0) partial += Move(6 * game.player) << 24;
        PlyState& p = *game.pstack;
        p.count = 0;
        game.gen_all();
        for (int i = 0; i < p.count; i++) {
            Move m = p.moves[i];
            // The typed text fills in just the bits under the mask. The generated move, with all
            // its other bits, is the one that is made and returned.
            if ((m & MOVE_TEXT_MASK) != partial) continue;
            game.make_move(m);
            // gen_all() can list moves that leave the own king in check, so the move is made first
            // and tested afterwards. By then the sides have changed: `opponent` is the side that
            // just moved, and `player` is the one that might take its king.
            if (!game.attacked(game.player, game.king_square(game.opponent))) return m;
            game.unmake_move();
            // The one matching move was illegal and has been taken back, so control falls through
            // to the error line with the board as it was.
            break;
        }
    }
    // The same reply covers a text that is no move, a move that is not legal here, and a history
    // with no room for another.
    print("Error (unknown command): %s\n", token);
    return 0;
}

// The legal move of the game's side to move that a coordinate text names, or 0.
Move legal_move(const char* token) {
    Searcher& game = main_searcher;
    Move partial = text_to_move(token);
    if (partial == 0) return 0;
    if (move_promotion(partial) != 0) partial += Move(6 * game.player) << 24;
    // Unlike user_move, this makes no move on the board: gen_legal() has sorted out the illegal
    // ones already. The move list of the current ply is overwritten.
    int n = game.gen_legal();
    for (int i = 0; i < n; i++)
        if ((game.pstack->moves[i] & MOVE_TEXT_MASK) == partial) return game.pstack->moves[i];
    return 0;
}

// "exclude MOVE", "exclude all", "include MOVE", "include all": the root
// moves the analysis leaves out, for the position in force. A running
// analysis starts again with them, one that had ended starts again.
Outcome exclude_include(Args& args, const char* name) {
    const char* what = args.take();
    if (what == nullptr) {
        missing(name);
        return Outcome::DONE;
    }
    GameControl& g = game_control;
    Searcher& game = main_searcher;
    // The list belongs to one position. The first command after the position has changed empties
    // it, even if its own move then turns out to be illegal.
    if (g.excluded_key != game.hash_key) {
        g.excluded_key = game.hash_key;
        g.excluded_count = 0;
    }
    const bool exclude = !strcmp(name, "exclude");
    // Must follow the reset above, since it depends on the count.
    Move* end = g.excluded + g.excluded_count;
    if (!strcmp(what, "all")) {
        // "exclude all" takes the whole legal list, "include all" leaves an empty one. The count
        // has to be set first because gen_legal() also fills the moves that the next line copies.
        g.excluded_count = exclude ? game.gen_legal() : 0;
        std::copy(game.pstack->moves, game.pstack->moves + g.excluded_count, g.excluded);
    } else if (Move m = legal_move(what)) {
        // Excluding a move twice, or including one that is not in the list, changes nothing. Since
        // the list holds no duplicates and just legal moves of one position, it cannot grow beyond
        // the number of legal moves.
        Move* at = std::find(g.excluded, end, m);
        if (exclude && at == end) g.excluded[g.excluded_count++] = m;
        if (!exclude && at != end) {
            // Closes the gap and keeps the order: taking b out of a, b, c moves c one place down
            // and leaves a count of 2.
            std::copy(at + 1, end, at);
            g.excluded_count--;
        }
    } else {
        print("Error (illegal move): %s %s\n", name, what);
        return Outcome::DONE;
    }
    if (!g.analysis_mode) return Outcome::DONE;
    // An untimed search is the analysis itself, and returning false makes it stop and begin anew.
    // A timed search goes on undisturbed.
    if (thinking.search_running)
        return time_control.untimed_search ? Outcome::RETURN_FALSE : Outcome::DONE;
    return Outcome::START_THINKING;
}

// "option NAME=VALUE", the options the feature lines announce: MultiPV.
Outcome option(Args& args, const char* name) {
    const char* text = args.take();
    if (text == nullptr) {
        missing(name);
        return Outcome::DONE;
    }
    const char* equals = strchr(text, '=');
    // strncmp compares just as many characters as stand before the "=", so "Multi=3" or even "=3"
    // would match on its own; the length test of 7 demands the full name.
    if (equals == nullptr || strncmp(text, "MultiPV", size_t(equals - text)) != 0 ||
        equals - text != 7) {
        print("Error (unknown option): %s\n", text);
        return Outcome::DONE;
    }
    // Text that is no number reads as 0 and so becomes 1, as do 0 and negative values.
    const int lines = std::clamp(read_int(equals + 1), 1, MAX_VARIATIONS);
    // Sending the value already in force must not throw away a running analysis.
    const bool changed = lines != game_control.multi_pv;
    game_control.multi_pv = lines;
    // A running analysis starts again to show them.
    if (changed && game_control.analysis_mode && thinking.search_running &&
        time_control.untimed_search)
        return Outcome::RETURN_FALSE;
    return Outcome::DONE;
}

// Takes back one half move, or does nothing at the start of the record. "remove" calls this twice,
// and each call checks for itself, so with a single move made just that one is undone. The result
// is cleared because the game is open again.
void take_back(Searcher& game) {
    // Only moves made since the position was set up can be taken back.
    if (game.hply > game.first_record && game.hply >= 1) {
        game.unmake_move();
        game_control.game_result = 0;
    }
}

Outcome setboard(Args& args) {
    // The pointers refer to the tokens themselves. The first four fields are compulsory, the
    // half-move clock and the move number may be absent.
    const char* fields[6];
    int n = 0;
    while (n < 4 && args.more()) fields[n++] = args.take();
    if (n < 4) {
        missing("setboard");
        return Outcome::DONE;
    }
    // The counters only when they are numbers: a command may follow.
    if (is_number(args.peek())) fields[n++] = args.take();
    // The move number is looked for just when the clock was there, so in "... - 0 1 go" the 0 and
    // 1 are taken and "go" remains to be run as a command.
    if (n == 5 && is_number(args.peek())) fields[n++] = args.take();

    char fen[256];
    size_t length = 0;
    for (int i = 0; i < n; i++) {
        size_t field = strlen(fields[i]);
        // The 1 is for the space behind each field. Passing the test keeps `length` at 255 or
        // less, and the last space later gives its place to the closing zero.
        if (length + field + 1 >= sizeof fen) {
            print("Error (FEN too long): setboard\n");
            return Outcome::DONE;
        }
        memcpy(fen + length, fields[i], field);
        length += field;
        fen[length++] = ' ';
    }
    fen[length - 1] = 0;  // no space after the last field
    // A FEN that set_board() refuses leaves the tables and the game result alone. With a new
    // position the clearing goes through change_setting, so it waits for the end of a running
    // search.
    if (main_searcher.set_board(fen)) {
        change_setting(SET_CLEAR_TABLES, 0);
        game_control.game_result = 0;
    }
    return Outcome::DONE;
}

Outcome protover(Args& args) {
    // The protocol version is read past, or it would be run as the next token; the answer does not
    // depend on it.
    args.take();
    print("feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname=\"Morvane_%s\"\n",
          "2.5 beta QZ (Cluster)");
    // The value in force is announced as the default, so a MultiPV set earlier, for example in the
    // start-up file, is what the interface shows.
    print("feature exclude=1 option=\"MultiPV -spin %d 1 %d\"\n", game_control.multi_pv,
          MAX_VARIATIONS);
    // In the start-up file the loader has not been started yet: answer at once.
    if (mpi_initialized())
        while (!bitbase_loader_done) usleep(100000);
    // In the xboard protocol done=1 ends the feature list, so it must come last. Sending it after
    // the wait, which looks ten times a second, gives the bitbase loader time to finish before the
    // interface goes on.
    print("feature done=1\n");
    return Outcome::DONE;
}

Outcome level(Args& args) {
    const char* moves = args.take();
    const char* base = args.take();
    const char* increment = args.take();
    // Testing the last argument is enough: once the tokens run out, take() keeps giving null, so a
    // missing earlier one leaves this one null too.
    if (increment == nullptr) {
        missing("level");
        return Outcome::DONE;
    }
    int increment_ms;
    // Checked before anything is stored, so a bad increment leaves the old time control whole.
    if (!read_increment(increment, increment_ms)) {
        print("Error (bad increment): level %s %s %s\n", moves, base, increment);
        return Outcome::DONE;
    }
    TimeControl& tc = time_control;
    // "level 40 5 0" gives 40 moves, 300,000 ms on both clocks and no increment.
    tc.control_moves = read_int(moves);
    tc.engine_time = clamp_int(read_base_time(base));
    tc.increment = increment_ms;
    tc.opponent_time = tc.engine_time;
    // A level replaces whatever an earlier "st" or "sd" had set; left in place, those limits would
    // still bind the search.
    tc.move_time = NO_MOVE_TIME;
    tc.max_depth = NO_DEPTH_LIMIT;
    return Outcome::DONE;
}

Outcome result(Args& args) {
    const char* text = args.take();
    if (text == nullptr) {
        missing("result");
        return Outcome::DONE;
    }
    // The search is told to stop whatever the result text says. The codes below are 1 for a White
    // win, 2 for a Black win, 3 for a draw and 0 for any other text.
    thinking.abort_search = true;
    if (!strcmp(text, "1-0"))
        game_control.game_result = 1;
    else if (!strcmp(text, "0-1"))
        game_control.game_result = 2;
    else if (!strcmp(text, "1/2-1/2"))
        game_control.game_result = 3;
    else
        game_control.game_result = 0;
    // Interfaces send a remark behind the result, such as "{White mates}". Its words must be
    // dropped, or they would be tried as commands and moves.
    args.skip_all();
    print_game_record(main_searcher);
    return Outcome::DONE;
}

Outcome book(Args& args) {
    book_command(args.take());
    return Outcome::DONE;
}

// Serves both "build" and "merge", which take five arguments each; `name` tells them apart.
Outcome build(Args& args, const char* name) {
    const char* a[5];
    for (auto& x : a) x = args.take();
    if (a[4] == nullptr) {
        missing(name);
        return Outcome::DONE;
    }
    // Refused outright and not held back for later, as the table sizes are.
    if (thinking.search_running) {
        not_now(name);
        return Outcome::DONE;
    }
    if (!strcmp(name, "build")) {
        // White is 1, Black is 0, and any other word gives 2.
        int color = !strcmp(a[4], "white") ? 1 : !strcmp(a[4], "black") ? 0 : 2;
        build_book(a[0], a[1], read_int(a[2]), read_int(a[3]), color);
    } else {
        // The first two names are the books read, the third is the one written, and the last two
        // arguments are their weights, which may have fractions.
        merge_books(a[0], a[1], a[2], strtod(a[3], nullptr), strtod(a[4], nullptr));
    }
    return Outcome::DONE;
}

Outcome perft(Args& args) {
    const char* depth = args.take();
    if (depth == nullptr) {
        missing("perft");
        return Outcome::DONE;
    }
    // perft plays its moves on main_searcher's own board and counts with its node counter, so it
    // cannot share them with a search.
    if (thinking.search_running) {
        not_now("perft");
        return Outcome::DONE;
    }
    main_searcher.nodes = 0;
    // clock() measures processor time and not the time on the wall, so the seconds printed leave
    // out any time spent waiting.
    clock_t start = clock();
    uint64_t count = main_searcher.perft(read_int(depth));
    double seconds = double(clock() - start) / CLOCKS_PER_SEC;
    print("\nnodes %lld\n", (long long)count);
    print("time %.2f sec\n", seconds);
    return Outcome::DONE;
}

Outcome score() {
    Searcher& game = main_searcher;
    int value;
    // The cheap tests come first, so the bitbases are probed just when they are loaded and the
    // position has at most five men. If the probe finds nothing, the normal evaluation answers
    // below.
    if (game.all_men <= 5 && egbb_loaded && probe_bitbase(game, value)) {
        print("bitbase_score = %d\n", value);
        return Outcome::DONE;
    }
    print("score = %d\n", evaluate(game, EVAL_FULL));
    return Outcome::DONE;
}

Outcome run_epd(Args& args, const char* name) {
    const char* file = args.take();
    if (file == nullptr) {
        missing(name);
        return Outcome::DONE;
    }
    if (thinking.search_running) {
        not_now(name);
        return Outcome::DONE;
    }
    if (!strcmp(name, "runeval")) {
        run_epd_eval(file);
        return Outcome::DONE;
    }
    // A false from the search run ends the whole parse; "runeval" always goes on with the next
    // token.
    return run_epd_search(file) ? Outcome::DONE : Outcome::RETURN_FALSE;
}

// Commands taking one value: the value, or the missing-argument reply.
bool value_argument(Args& args, const char* name, int& value) {
    // `value` is set just when this returns true, so callers must test the result. A word that is
    // no number is still taken, and counts as 0.
    const char* text = args.take();
    if (text == nullptr) {
        missing(name);
        return false;
    }
    value = read_int(text);
    return true;
}

Outcome table_size(Args& args, const char* name, SettingKind kind, int max_mb) {
    int mb;
    // Limits the size to 0..max_mb before it is stored or applied, so a deferred value is already
    // in range. 0 passes through and has its own meaning in apply_setting.
    if (value_argument(args, name, mb))
        change_setting(kind, mb < 0 ? 0 : mb > max_mb ? max_mb : mb);
    return Outcome::DONE;
}

Outcome processor_count(Args& args, const char* name) {
    const char* text = args.take();
    if (text == nullptr) {
        missing(name);
        return Outcome::DONE;
    }
    // A long, because sysconf returns one.
    long n = !strcmp(text, "auto") ? sysconf(_SC_NPROCESSORS_ONLN) : read_int(text);
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    // This also covers sysconf failing with -1, and a word that is no number, which reads as 0.
    if (n < 1) n = 1;
    change_setting(SET_PROCESSORS, int(n));
    return Outcome::DONE;
}

// ---------------------------------------------------------------- the command table

// A command runs with the tokens that follow its name; `name` is its token.
using Handler = Outcome (*)(Args& args, const char* name);

// One command: its name, what runs it, and its lines of the "help" listing
// (none for the commands that "help" does not list).
struct Command {
    const char* name;
    Handler run;
    const char* help;
};

// For commands that are accepted without effect: being in the table keeps them from being tried as
// moves and answered with an error.
Outcome done(Args&, const char*) { return Outcome::DONE; }

// Swallows the feature name behind "accepted" or "rejected", which would otherwise be run as a
// command of its own.
Outcome take_one(Args& args, const char*) {
    args.take();
    return Outcome::DONE;
}

// "name": interfaces send the opponent's name to the end of the line, often
// with blanks in it ("name GNU Chess 6.2.7"): on an input line the name is
// the rest of the line; in the start-up file and on the command line it is
// one word.
Outcome hello(Args& args, const char* name) {
    const char* who = args.take();
    if (!who) {
        missing(name);
    } else if (!one_line_input) {
        print("Hello %s!\n", who);
    } else {
        std::string full = who;
        while (const char* more = args.take()) full += std::string(" ") + more;
        print("Hello %s!\n", full.c_str());
    }
    return Outcome::DONE;
}

Outcome set_log(Args& args, const char* name) {
    // Words other than "on" and "off" change nothing. Turning the log on without a log file has no
    // effect on output, because logging() asks for both the flag and the file.
    const char* word = args.take();
    if (word == nullptr)
        missing(name);
    else if (!strcmp(word, "on"))
        log_enabled = true;
    else if (!strcmp(word, "off"))
        log_enabled = false;
    return Outcome::DONE;
}

Outcome set_egbb_path(Args& args, const char* name) {
    const char* path = args.take();
    if (path)
        snprintf(egbb_path, sizeof egbb_path, "%s", path);
    else
        missing(name);
    return Outcome::DONE;
}

// Declared ahead because the table names help() while help() walks through the table.
Outcome help(Args&, const char*);

// In the order of the "help" listing; the commands it does not list last.
const Command commands[] = {
    {".",
     [](Args&, const char*) {
         // Once a stop has been asked for, no more status lines are sent.
         if (!thinking.abort_search) print_status();
         return Outcome::DONE;
     },
     ". -- Send a search status update while analyzing."},
    {"?",
     [](Args&, const char*) {
         thinking.abort_search = true;
         return Outcome::DONE;
     },
     "? -- Move now."},
    {"accepted", take_one, "accepted -- Response to the feature command."},
    {"analyze",
     [](Args&, const char*) {
         game_control.analysis_mode = true;
         return Outcome::START_THINKING;
     },
     "analyze -- Enter analyze mode."},
    {"build", [](Args& args, const char* name) { return build(args, name); },
     "build <pgn> <book> <size> <half_plies> <color>\n"
     "\tBuild book from <pgn> file and save it to <book>.\n"
     "\tAllocate <size> book entries during build.\n"
     "\tConsider only the first <half_plies> moves.\n"
     "\n"
     "\t<color>=white/black postions.\n"},
    {"book", [](Args& args, const char*) { return book(args); },
     "book <on/off> -- Turns book usage on/off."},
    {"computer", done,
     "computer -- Inform Morvane that the opponent is also a computer chess engine."},
    {"d",
     [](Args&, const char*) {
         main_searcher.print_board();
         return Outcome::DONE;
     },
     "d -- Debugging command to print the current board."},
    {"easy",
     [](Args&, const char*) {
         game_control.ponder_enabled = false;
         return Outcome::DONE;
     },
     "easy -- Turn off pondering."},
    {"egbb_cache_size",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) egbb_cache_size = value;
         return Outcome::DONE;
     },
     "egbb_cache_size -- Set the egbb (endgame bitbase) cache size in megabytes."},
    {"egbb_load_type",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) egbb_load_type = value;
         return Outcome::DONE;
     },
     "egbb_load_type -- Set the egbb load type:\n"
     "\t 0 = none\n"
     "\t 1 = all 3/4 men\n"
     "\t 2 = selective loading of 5 men (not implemented yet)\n"
     "\t 3 = all 5 men\n"},
    {"egbb_path", set_egbb_path, "egbb_path -- Set the egbb path."},
    {"eht",
     [](Args& args, const char* name) { return table_size(args, name, SET_EHT, MAX_PAWN_EVAL_MB); },
     "eht -- Set evaluation hash table size in megabytes."},
    {"exit",
     [](Args&, const char*) {
         game_control.analysis_mode = false;
         // Returning false ends a running analysis. With none running, skipping the thinking step
         // keeps "exit" from setting the engine to work on the position.
         return thinking.search_running && time_control.untimed_search ? Outcome::RETURN_FALSE
                                                                       : Outcome::SKIP_THINKING;
     },
     "exit -- Leave analysis mode."},
    {"force",
     [](Args&, const char*) {
         game_control.engine_side = NO_SIDE;
         return Outcome::DONE;
     },
     "force -- Set the engine to play neither color ('force mode'). Stop clocks."},
    {"go",
     [](Args&, const char*) {
         // The engine takes the side to move at this moment, so "go" must come after the moves or
         // the setboard that lead to the position.
         game_control.engine_side = main_searcher.player;
         return Outcome::START_THINKING;
     },
     "go -- Leave force mode and set the engine to play the color that is on move."},
    {"hard",
     [](Args&, const char*) {
         game_control.ponder_enabled = true;
         return Outcome::DONE;
     },
     "hard -- Turn on pondering (thinking on the opponent's time or permanent brain)."},
    {"help", help, "help -- Produce this listing of supported commands."},
    {"history",
     [](Args&, const char*) {
         main_searcher.print_history();
         return Outcome::DONE;
     },
     "history -- Debugging command to print game history."},
    {"ht", [](Args& args, const char* name) { return table_size(args, name, SET_HT, MAX_HT_MB); },
     "ht -- Set hash table size in megabytes."},
    {"level", [](Args& args, const char*) { return level(args); },
     "level -- level <MPS> <BASE> <INC> {Set time controls}."},
    {"log", set_log, "log -- 'log on' turns log on and 'log off' turns log off."},
    {"merge", [](Args& args, const char* name) { return build(args, name); },
     "merge <book1> <book2> <book> <w1> <w2> -- merge two books with weights <w1> and <w2> and "
     "save restult in book."},
    {"mirror",
     [](Args&, const char*) {
         main_searcher.mirror_board();
         return Outcome::DONE;
     },
     "mirror -- Debugging command to mirror the current board."},
    {"moves",
     [](Args&, const char*) {
         print_legal_moves();
         return Outcome::DONE;
     },
     "moves -- Debugging command to print all possible moves for the current board."},
    {"mt", processor_count,
     "mt/cores <N>-- Set the number of parallel threads of execution.\n"
     "mt/cores auto -- Automatically detect number of threads"},
    {"name", hello, "name -- Tell morvane who you are."},
    {"new",
     [](Args&, const char*) {
         // Held back while a search runs, as with setboard. The engine then takes Black, as the
         // xboard protocol asks of "new", and waits for White's first move.
         change_setting(SET_CLEAR_TABLES, 0);
         main_searcher.new_position();
         game_control.game_result = 0;
         game_control.engine_side = BLACK;
         game_control.resign_count = 0;
         return Outcome::DONE;
     },
     "new -- Reset the board to the standard chess starting position."},
    {"nopost", done, "nopost -- do not show thinking."},
    {"otim",
     [](Args& args, const char* name) {
         int value;
         // The interface counts in centiseconds, the engine in milliseconds: 30000 becomes
         // 300,000. Multiplying as long long before the clamp keeps a huge value from overflowing;
         // "time" does the same.
         if (value_argument(args, name, value))
             time_control.opponent_time = clamp_int((long long)value * 10);
         return Outcome::DONE;
     },
     "otim -- otim N {Set a clock that belongs to the opponent in centiseconds.}"},
    {"perft", [](Args& args, const char*) { return perft(args); },
     "perft -- perft <depth> performs a move generation count to <depth>."},
    {"pht",
     [](Args& args, const char* name) { return table_size(args, name, SET_PHT, MAX_PAWN_EVAL_MB); },
     "pht -- Set pawn hash table size in megabytes."},
    {"post", done, "post -- Show thinking."},
    {"protover", [](Args& args, const char*) { return protover(args); },
     "protover -- protover <N> {Command sent immediately after the 'xboard' command.}"},
    {"pvstyle",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) thinking.pvstyle = value;
         return Outcome::DONE;
     },
     "pvstyle -- syle for pv output."},
    {"quit",
     [](Args&, const char*) {
         // The other processes are told to stop before this one sets its own quit flag. Returning
         // false then ends the parse, so tokens behind "quit" are not run.
         send_abort_all();
         print("Bye Bye\n");
         thinking.quit_requested = true;
         return Outcome::RETURN_FALSE;
     },
     "quit -- The chess engine should immediately exit."},
    {"random", done, "random -- This GnuChess command is ignored."},
    {"rejected", take_one, "rejected -- Response to the feature command."},
    {"remove",
     [](Args&, const char*) {
         take_back(main_searcher);
         take_back(main_searcher);
         return Outcome::DONE;
     },
     "remove -- The user asks to back up full move."},
    {"resign",
     [](Args& args, const char* name) {
         // Scores stay within +-30000, so a larger value means as much, and
         // the test against -resign_value stays defined for every input.
         int value;
         if (value_argument(args, name, value))
             game_control.resign_value = std::clamp(value, -MAX_RESIGN_VALUE, MAX_RESIGN_VALUE);
         return Outcome::DONE;
     },
     "resign <RESIGN_VALUE> -- Sets resign value."},
    {"result", [](Args& args, const char*) { return result(args); },
     "result -- Sets the game result."},
    {"runeval", [](Args& args, const char* name) { return run_epd(args, name); },
     "runeval -- runeval <epdfile> runs the evalution function on EPD file <epdfile>."},
    {"runsearch", [](Args& args, const char* name) { return run_epd(args, name); },
     "runsearch -- runsearch <epdfile> runs the engine search on EPD file <epdfile>."},
    {"score", [](Args&, const char*) { return score(); },
     "score -- score runs the evaluation function on the current position."},
    {"sd",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             // "sd" and "st" cancel each other: the later one sets its own limit and lifts the
             // other's.
             time_control.move_time = NO_MOVE_TIME;
             time_control.max_depth = value;
         }
         return Outcome::DONE;
     },
     "sd -- sd <DEPTH> {The engine should limit its thinking to <DEPTH> ply.}"},
    {"setboard", [](Args& args, const char*) { return setboard(args); },
     "setboard -- setboard <FEN> is used to set up FEN position <FEN>."},
    {"st",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             time_control.max_depth = NO_DEPTH_LIMIT;
             // Whole seconds to milliseconds, "st 5" giving 5,000, again multiplied as long long
             // before the clamp.
             time_control.move_time = clamp_int((long long)value * 1000);
         }
         return Outcome::DONE;
     },
     "st -- st <TIME> {Set time controls search time in seconds.}"},
    {"time",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value))
             time_control.engine_time = clamp_int((long long)value * 10);
         return Outcome::DONE;
     },
     "time -- time <N> {Set a clock that belongs to the engine in centiseconds.}"},
    {"undo",
     [](Args&, const char*) {
         take_back(main_searcher);
         return Outcome::DONE;
     },
     "undo -- The user asks to back up one half move."},
    {"xboard", done, "xboard -- Request xboard mode (the default)."},

    {"cores", processor_count, nullptr},  // listed with "mt"
    {"smp_depth",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             SMP_SPLIT_DEPTH = value;
             // The load is needed because an atomic object cannot be passed through printf-style
             // arguments. Printing the stored value also confirms the change to the user.
             print("SMP_SPLIT_DEPTH = %d\n", SMP_SPLIT_DEPTH.load());
         }
         return Outcome::DONE;
     },
     nullptr},
    {"exclude", exclude_include, nullptr},
    {"include", exclude_include, nullptr},
    {"option", option, nullptr},
    {"move_overhead",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             time_control.move_overhead = std::clamp(value, 0, MAX_MOVE_OVERHEAD);
             // Records that a value was given by command, even if it equals the one already in
             // force.
             game_control.move_overhead_given = true;
         }
         return Outcome::DONE;
     },
     nullptr},
    {"cluster_depth",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             CLUSTER_SPLIT_DEPTH = value;
             print("CLUSTER_SPLIT_DEPTH = %d\n", CLUSTER_SPLIT_DEPTH.load());
         }
         return Outcome::DONE;
     },
     nullptr},
    {"cluster_hash_depth",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             CLUSTER_HASH_DEPTH = std::clamp(value, 0, 256);  // 256: none shared
             print("CLUSTER_HASH_DEPTH = %d\n", CLUSTER_HASH_DEPTH.load());
         }
         return Outcome::DONE;
     },
     nullptr},
    {"cluster_shared_table",
     [](Args& args, const char* name) {
         int value;
         if (value_argument(args, name, value)) {
             CLUSTER_SHARED_TABLE = value != 0;  // read once, as the job starts
             print("CLUSTER_SHARED_TABLE = %d\n", CLUSTER_SHARED_TABLE.load());
         }
         return Outcome::DONE;
     },
     nullptr},
};

// "help" writes the listing straight to stdout, not through print: it is
// the one text that neither goes to the log nor takes print_lock's path.
Outcome help(Args&, const char*) {
    // The whole listing must stay shorter than this buffer. snprintf returns the length it wanted
    // to write, so with a longer listing `length` would pass the end and the remaining size would
    // wrap round; enlarge the buffer when adding much help text.
    static char text[8192];
    size_t length = 0;
    for (const Command& c : commands)
        if (c.help) length += snprintf(text + length, sizeof text - length, "%s\n", c.help);
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    return Outcome::DONE;
}

// Runs one command; `name` is its token. False when it is no command.
bool run_command(const char* name, Args& args, Outcome& outcome) {
    // Names must match exactly, upper and lower case included. When none does, `outcome` stays
    // unset and the caller has to fill it in.
    for (const Command& c : commands)
        if (!strcmp(c.name, name)) {
            outcome = c.run(args, name);
            return true;
        }
    return false;
}

}  // namespace

// Reads as far as the digits go: "12x" is 12, while null and "abc" are 0. strtoll stops at the
// limits of long long and clamp_int brings that into int range, so too large a number becomes the
// largest one and does not wrap.
int read_int(const char* text) {
    if (text == nullptr) return 0;
    return clamp_int(strtoll(text, nullptr, 10));
}

// While a search runs, the value is just noted and nothing is printed; the report line comes when
// apply_deferred_settings carries it out.
void change_setting(SettingKind kind, int value) {
    if (thinking.search_running) {
        pending[kind] = true;
        pending_value[kind] = value;
        return;
    }
    apply_setting(kind, value);
}

// To be called when no search is running, since it applies the settings directly. They are applied
// in the order of SettingKind and not in the order typed.
void apply_deferred_settings() {
    for (int kind = 0; kind < SETTING_KINDS; kind++) {
        if (!pending[kind]) continue;
        pending[kind] = false;
        apply_setting(SettingKind(kind), pending_value[kind]);
    }
}

bool parse_input_line(char** tokens) {
    // The old value is put back at the end, so a call nested inside another leaves the outer one's
    // setting intact. Callers that go straight to parse_commands see false, which makes "name"
    // take a single word.
    int outer = one_line_input;
    one_line_input = true;
    bool go_on = parse_commands(tokens);
    one_line_input = outer;
    return go_on;
}

bool parse_commands(char** tokens) {
    // Taken before the first token runs and handed unchanged to each thinking_step, so the whole
    // list is measured against the position it began with.
    HashKey key_at_start = main_searcher.hash_key;
    Args args{tokens};

    while (args.more()) {
        const char* name = args.take();
        Outcome outcome;
        if (!run_command(name, args, outcome)) {
            Move made = user_move(name);
            // During pondering a token that is no command is passed on even when it was no legal
            // move and `made` is 0. The answer ends this call, so tokens behind it are not run
            // here.
            if (time_control.ponder_phase) return ponder_move_arrived(made);
            outcome = made ? Outcome::START_THINKING : Outcome::DONE;
        }

        switch (outcome) {
            case Outcome::RETURN_TRUE: return true;
            case Outcome::RETURN_FALSE: return false;
            // `continue` belongs to the while loop: it goes to the next token without the thinking
            // step. DONE, in contrast, does pass through that step, with false for its first
            // argument.
            case Outcome::SKIP_THINKING: continue;
            default: break;
        }
        switch (thinking_step(outcome == Outcome::START_THINKING, key_at_start)) {
            case Next::RETURN_TRUE: return true;
            case Next::RETURN_FALSE: return false;
            case Next::TOKEN: break;
        }
    }
    // Running out of tokens counts as success; an empty list returns true at once.
    return true;
}
