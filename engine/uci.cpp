// The UCI front end. After "uci" the process speaks UCI until it ends. Its
// commands work on the same game (main_searcher), search (think, with the
// input check running the lines that arrive meanwhile) and settings as the
// xboard commands. Every line the engine writes through print (allocation
// lines, statistics, the replies of the settings, errors) reaches the GUI
// behind "info string "; the UCI lines themselves go out with print_plain.
#include "engine/uci.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "book/book.h"
#include "engine/engine.h"
#include "engine/game_control.h"
#include "eval/eval.h"
#include "parallel/parallel.h"
#include "search/search.h"

namespace {

// A position line of the longest game the history holds fits with room to
// spare; a longer line is dropped whole.
constexpr size_t MAX_LINE = 1 << 16;

// ---------------------------------------------------------------- input

// Completes `line` (empty, or the first piece of a line) to a whole input
// line: read_line hands out pieces of at most 255 characters. False when
// the input has ended without a character.
bool read_whole_line(std::string& line) {
    char piece[INPUT_LINE_SIZE];
    size_t dropped = 0;
    while (line.empty() || line.back() != '\n') {
        if (!read_line(piece)) {
            game_control.input_closed = true;
            break;
        }
        size_t n = strlen(piece);
        if (dropped == 0 && line.size() + n <= MAX_LINE) {
            line.append(piece, n);
            continue;
        }
        dropped += n;
        if (n > 0 && piece[n - 1] == '\n') break;
    }
    if (dropped > 0) {
        // Half a command would be worse than none.
        print("line too long, ignored: %zu characters\n", line.size() + dropped);
        line.assign(1, '\n');
    }
    return !line.empty();
}

// The words of one line.
class Words {
public:
    explicit Words(const std::string& line) : text_(line.begin(), line.end()) {
        text_.push_back(0);
        tokens_.resize(line.size() / 2 + 2);
        count_ = tokenize(text_.data(), tokens_.data(), int(tokens_.size()));
    }
    int size() const { return count_; }
    const char* operator[](int i) const { return i < count_ ? tokens_[size_t(i)] : ""; }
    bool is(int i, const char* word) const { return i < count_ && !strcmp(tokens_[size_t(i)], word); }
    // Words from..to - 1 joined by single blanks.
    std::string join(int from, int to) const {
        std::string text;
        for (int i = from; i < to && i < count_; i++) {
            if (i > from) text += ' ';
            text += tokens_[size_t(i)];
        }
        return text;
    }

private:
    std::vector<char> text_;
    std::vector<char*> tokens_;
    int count_ = 0;
};

const char* const command_names[] = {"uci",        "isready",  "setoption", "register", "debug",
                                     "ucinewgame", "position", "go",        "stop",     "ponderhit",
                                     "quit"};

bool is_command(const char* word) {
    for (const char* name : command_names)
        if (!strcmp(word, name)) return true;
    return false;
}

// Index of the line's command: unknown words before it are passed over, as
// UCI asks, with one line naming the first of them. -1 for an empty line or
// one without a command.
int find_command(const Words& w) {
    int i = 0;
    while (i < w.size() && !is_command(w[i])) i++;
    if (i > 0) print("unknown command: %s\n", w[0]);
    return i < w.size() ? i : -1;
}

bool equal_ignoring_case(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

// A whole decimal integer (sign allowed), saturated to the long long range.
bool read_number(const char* text, long long& value) {
    if (!*text) return false;
    char* end;
    value = strtoll(text, &end, 10);
    return *end == 0;
}

// ---------------------------------------------------------------- moves

// The move in UCI text: e2e4, e7e8q, e1g1 for castling, 0000 for none.
std::string move_text(Move m) {
    if (m == 0) return "0000";
    char text[16];
    move_to_text(m, text);
    for (char* c = text; *c; c++) *c = char(tolower((unsigned char)*c));
    return text;
}

// The legal move of the side to move that the UCI text names, or 0.
Move find_move(Searcher& s, const char* text) {
    size_t n = strlen(text);
    if (n != 4 && !(n == 5 && strchr("qrbnQRBN", text[4]))) return 0;
    Move partial = text_to_move(text);
    if (partial == 0) return 0;
    if (move_promotion(partial) != 0) partial += Move(6 * s.player) << 24;
    int count = s.gen_legal();
    for (int i = 0; i < count; i++)
        if ((s.pstack->moves[i] & MOVE_TEXT_MASK) == partial) return s.pstack->moves[i];
    return 0;
}

// ---------------------------------------------------------------- session state

// What the game on main_searcher was set up from, so that a "position" that
// continues it only makes the new moves, as the xboard interpreter does
// with the opponent's move: the book's and the clock's view of a fresh
// position and the game history stay those of one game.
struct GameRecord {
    bool known = false;  // main_searcher holds start + moves
    std::string start;   // "startpos" or the FEN text
    std::vector<std::string> moves;
};

// The search of the running "go".
struct GoState {
    bool pondering = false;   // "go ponder", until ponderhit
    bool infinite = false;    // waits for "stop" even when the search has ended
    bool timed_after_hit = false;  // a ponderhit starts the clock
    bool stopped = false;     // "stop" or "quit" arrived
};

GameRecord game;
GoState go_state;
// Lines that came while a search ran, from the first one that ended it:
// they run in order once its best move is out. Every thread and process
// may take a while to finish after the first, and a GUI sends on meanwhile
// ("position", "go", "stop" for the next search).
std::deque<std::string> deferred_lines;
bool clear_hash_pending = false;
bool analyse_mode = false;  // UCI_AnalyseMode: the GUI analyses (no book moves)

// ---------------------------------------------------------------- options

enum OptionKind { SPIN, CHECK, BUTTON };
struct Option {
    const char* name;
    OptionKind kind;
    int min, max;
};
const Option options[] = {
    {"Hash", SPIN, 1, MAX_HT_MB},           {"Threads", SPIN, 1, MAX_PROCESSORS},
    {"Ponder", CHECK, 0, 1},                {"OwnBook", CHECK, 0, 1},
    {"Clear Hash", BUTTON, 0, 0},           {"Pawn Hash", SPIN, 1, MAX_PAWN_EVAL_MB},
    {"Eval Hash", SPIN, 1, MAX_PAWN_EVAL_MB},
    {"Move Overhead", SPIN, 0, MAX_MOVE_OVERHEAD},
    {"UCI_AnalyseMode", CHECK, 0, 1},
    {"MultiPV", SPIN, 1, MAX_VARIATIONS},
};

int megabytes(uint64_t bytes) { return std::max(1, int((bytes + (1 << 20) - 1) >> 20)); }

// The value in force, shown as the option's default.
int current_value(const Option& o) {
    const std::string name = o.name;
    if (name == "Hash") return std::clamp(megabytes(2ull * hash_buckets() * sizeof(HashBucket)), 1, MAX_HT_MB);
    if (name == "Threads") return n_processors;
    if (name == "Ponder") return game_control.ponder_enabled != 0;
    if (name == "OwnBook") return book_enabled != 0;
    if (name == "Pawn Hash") return std::min(megabytes(uint64_t(pawn_hash_count()) * 24), MAX_PAWN_EVAL_MB);
    if (name == "Eval Hash") return std::min(megabytes(uint64_t(eval_hash_count()) * 16), MAX_PAWN_EVAL_MB);
    if (name == "Move Overhead") return time_control.move_overhead;
    if (name == "UCI_AnalyseMode") return analyse_mode;
    if (name == "MultiPV") return game_control.multi_pv;
    return 0;
}

void identify() {
    print_plain("id name Morvane %s\n", "2.5 beta QZ (Cluster)");
    print_plain("id author the Morvane developers\n");
    for (const Option& o : options) {
        switch (o.kind) {
            case SPIN:
                print_plain("option name %s type spin default %d min %d max %d\n", o.name,
                            current_value(o), o.min, o.max);
                break;
            case CHECK:
                print_plain("option name %s type check default %s\n", o.name,
                            current_value(o) ? "true" : "false");
                break;
            case BUTTON: print_plain("option name %s type button\n", o.name); break;
        }
    }
    print_plain("uciok\n");
}

void apply_option(const Option& o, int value) {
    const std::string name = o.name;
    if (name == "Hash") change_setting(SET_HT, value);
    if (name == "Threads") change_setting(SET_PROCESSORS, value);
    if (name == "Pawn Hash") change_setting(SET_PHT, value);
    if (name == "Eval Hash") change_setting(SET_EHT, value);
    if (name == "Ponder") game_control.ponder_enabled = value;
    if (name == "OwnBook") set_book_enabled(value != 0);
    if (name == "Move Overhead") time_control.move_overhead = value;
    if (name == "UCI_AnalyseMode") analyse_mode = value != 0;
    if (name == "MultiPV") game_control.multi_pv = value;
    if (name == "Clear Hash") {
        if (thinking.search_running)
            clear_hash_pending = true;
        else
            clear_hash();
    }
}

// setoption name <name> [value <value>]; names are matched without regard
// to case and may hold blanks.
void setoption(const Words& w, int at) {
    int i = at + 1;
    if (!w.is(i, "name")) {
        print("setoption: expected \"name\": %s\n", w.join(at, w.size()).c_str());
        return;
    }
    int value_at = i + 1;
    while (value_at < w.size() && !w.is(value_at, "value")) value_at++;
    const std::string name = w.join(i + 1, value_at);
    const std::string value = w.join(value_at + 1, w.size());
    const Option* option = nullptr;
    for (const Option& o : options)
        if (equal_ignoring_case(name, o.name)) option = &o;
    if (option == nullptr) {
        print("unknown option: %s\n", name.c_str());
        return;
    }
    int v = 0;
    if (option->kind == SPIN) {
        long long n;
        if (!read_number(value.c_str(), n) || n < option->min || n > option->max) {
            print("setoption: %s takes a whole number from %d to %d, not \"%s\"\n", option->name,
                  option->min, option->max, value.c_str());
            return;
        }
        v = int(n);
    } else if (option->kind == CHECK) {
        if (equal_ignoring_case(value, "true")) {
            v = 1;
        } else if (!equal_ignoring_case(value, "false")) {
            print("setoption: %s takes true or false, not \"%s\"\n", option->name, value.c_str());
            return;
        }
    }
    apply_option(*option, v);
}

// ---------------------------------------------------------------- position

// Saves and restores what setting up a position writes beside the searcher
// itself, so that a position can be tried on a scratch searcher.
struct SetupGlobals {
    int book_ply = last_book_ply;
    int fresh = fresh_position;
    char fen[sizeof last_fen];
    SetupGlobals() { memcpy(fen, last_fen, sizeof fen); }
    void restore() const {
        last_book_ply = book_ply;
        fresh_position = fresh;
        memcpy(last_fen, fen, sizeof fen);
    }
};

bool set_up(Searcher& s, const std::string& start) {
    if (start == "startpos") {
        s.new_position();
        return true;
    }
    return s.set_board(start.c_str());
}

// Makes the moves on s; false (with the line naming the move) at the first
// one that is not legal there.
bool make_moves(Searcher& s, const std::vector<std::string>& moves, size_t from) {
    for (size_t i = from; i < moves.size(); i++) {
        if (!history_has_room(s)) {
            print("position: the game is too long from move %s on (the position stays as it was)\n",
                  moves[i].c_str());
            return false;
        }
        Move m = find_move(s, moves[i].c_str());
        if (m == 0) {
            print("position: illegal move %s (the position stays as it was)\n", moves[i].c_str());
            return false;
        }
        s.make_move(m);
    }
    return true;
}

// position startpos|fen <FEN> [moves <move> ...]: the position is tried on
// a scratch searcher first, so that a bad FEN or an illegal move leaves the
// game as it was.
void position(const Words& w, int at) {
    int i = at + 1;
    std::string start;
    if (w.is(i, "startpos")) {
        start = "startpos";
        i++;
    } else if (w.is(i, "fen")) {
        int end = ++i;
        while (end < w.size() && !w.is(end, "moves")) end++;
        if (end == i || end - i > 6) {
            print("position: a FEN has one to six fields: %s\n", w.join(at, w.size()).c_str());
            return;
        }
        start = w.join(i, end);
        i = end;
    } else {
        print("position: expected startpos or fen: %s\n", w.join(at, w.size()).c_str());
        return;
    }
    if (i < w.size() && !w.is(i, "moves")) {
        print("position: expected moves: %s\n", w.join(at, w.size()).c_str());
        return;
    }
    std::vector<std::string> moves;
    for (i++; i < w.size(); i++) {
        std::string m = w[i];
        for (char& c : m) c = char(tolower((unsigned char)c));
        moves.push_back(m);
    }

    static Searcher scratch;
    const SetupGlobals saved;
    bool fine = set_up(scratch, start) && make_moves(scratch, moves, 0);
    saved.restore();
    if (!fine) return;

    // The game so far continues into the new one: take back what differs
    // and make the rest.
    Searcher& s = main_searcher;
    size_t common = 0;
    if (game.known && game.start == start) {
        while (common < game.moves.size() && common < moves.size() &&
               game.moves[common] == moves[common])
            common++;
        for (size_t k = common; k < game.moves.size(); k++) s.unmake_move();
    } else {
        set_up(s, start);
    }
    make_moves(s, moves, common);
    game = {true, start, moves};
    game_control.game_result = 0;
}

void new_game() {
    clear_hash();
    main_searcher.new_position();
    game = {true, "startpos", {}};
    game_control.game_result = 0;
    game_control.resign_count = 0;
}

// ---------------------------------------------------------------- thinking lines

// Filled slots of this search's age among the first 1,000 of the tables, in
// permille. The slots are read as other threads may write them.
int hashfull() {
    if (!hash_ready()) return 0;
    const uint32_t buckets = std::min<uint32_t>(hash_buckets(), 125);
    int used = 0;
    for (HashBucket* table : hash_tables)
        for (uint32_t b = 0; b < buckets; b++)
            for (HashEntry& e : table[b].slot)
                if (__atomic_load_n(&e.key, __ATOMIC_RELAXED) != 0 &&
                    (__atomic_load_n(&e.flags, __ATOMIC_RELAXED) >> 3) == (hash_age & 31))
                    used++;
    return used * 1000 / int(2 * buckets * 4);
}

// The UCI form of a thinking line.
void print_info_line(Searcher& s, int score) {
    const PlyState& r = s.plystack[0];
    const int elapsed = std::max(get_time() - thinking.search_start, 0);
    const unsigned long long nodes = s.nodes;
    char score_text[32];
    uci_score_text(bitbase_mate_score(score), score_text, sizeof score_text);
    // The shortcuts before the first iteration (one legal move, a book move)
    // have no window.
    const char* bound = "";
    if (thinking.search_depth > 1) {
        if (score >= r.beta)
            bound = " lowerbound";
        else if (score <= r.alpha && r.bound != EXACT)
            bound = " upperbound";
    }
    std::string pv;
    for (int i = 0; i < std::min(r.pv_length, MAX_PLY); i++) {
        pv += ' ';
        pv += move_text(r.pv[i]);
    }
    char variation[24] = "";
    if (shown_variation > 0) snprintf(variation, sizeof variation, " multipv %d", shown_variation);
    const unsigned long long nps = elapsed > 0 ? nodes * 1000 / unsigned(elapsed) : 0;
    print_plain("info depth %d seldepth %d%s score %s%s nodes %llu nps %llu time %d hashfull %d "
                "tbhits %d%s%s\n",
                thinking.search_depth.load(), std::max(s.sel_depth, std::min(r.pv_length, MAX_PLY)),
                variation, score_text, bound, nodes, nps, elapsed, hashfull(), s.egbb_probes,
                pv.empty() ? "" : " pv", pv.c_str());
}

// The root move being searched, once the search has run for a second.
void print_current_move(Searcher&, Move m, int index) {
    if (get_time() - thinking.search_start < 1000) return;
    print_plain("info currmove %s currmovenumber %d\n", move_text(m).c_str(), index + 1);
}

// ---------------------------------------------------------------- go

// Lines that arrive while a search runs (through the input check) or while
// a finished "go infinite" or "go ponder" waits. False ends the search or
// the wait.
bool line_while_thinking(const std::string& line) {
    if (!deferred_lines.empty()) {
        // Behind a line that waits for the next search: it waits too, so
        // that the order stays the GUI's.
        deferred_lines.push_back(line);
        return false;
    }
    Words w(line);
    int at = find_command(w);
    if (at < 0) return true;
    const std::string command = w[at];
    if (command == "isready") {
        print_plain("readyok\n");
    } else if (command == "stop") {
        go_state.stopped = true;
        return false;
    } else if (command == "ponderhit") {
        if (!go_state.pondering) return true;
        go_state.pondering = false;
        if (!thinking.search_running) return false;  // the ponder search has ended: answer now
        if (go_state.timed_after_hit) {
            // From here on the engine's own search: limits for the game as
            // it stands, plus half of the time spent pondering.
            TimeControl& tc = time_control;
            tc.untimed_search = false;
            tc.set_search_time(main_searcher.game_ply());
            tc.search_time =
                clamp_int(tc.search_time + (long long)(0.5 * (get_time() - thinking.search_start)));
        } else {
            go_state.infinite = true;
        }
    } else if (command == "quit") {
        thinking.quit_requested = true;
        go_state.stopped = true;
        return false;
    } else if (command == "setoption") {
        setoption(w, at);
    } else if (command == "position" || command == "go" || command == "ucinewgame" ||
               command == "uci") {
        // A GUI must stop the search first; the command stops it and runs
        // once its best move is out.
        deferred_lines.push_back(line);
        return false;
    }
    return true;
}

bool piece_while_thinking(char* piece) {
    std::string line = piece;
    read_whole_line(line);
    return line_while_thinking(line);
}

const char* const go_words[] = {"wtime", "btime", "winc",     "binc",   "movestogo",   "movetime",
                                "depth", "nodes", "mate",     "infinite", "ponder", "searchmoves"};

bool is_go_word(const char* word) {
    for (const char* g : go_words)
        if (!strcmp(word, g)) return true;
    return false;
}

// The moves after "searchmoves", up to the next word of "go", into the root
// request: the legal ones once each; the others are named in one line.
int read_search_moves(const Words& w, int i, RootRequest& request) {
    std::string refused;
    for (; i + 1 < w.size() && !is_go_word(w[i + 1]); i++) {
        const char* text = w[i + 1];
        std::string lower = text;
        for (char& c : lower) c = char(tolower((unsigned char)c));
        Move m = find_move(main_searcher, lower.c_str());
        if (m == 0) {
            refused += ' ';
            refused += text;
            continue;
        }
        Move* end = request.filter + request.filter_count;
        if (std::find(request.filter, end, m) == end && request.filter_count < MAX_MOVES)
            request.filter[request.filter_count++] = m;
    }
    if (!refused.empty())
        print("go: searchmoves: no legal move here, left out:%s%s\n", refused.c_str(),
              request.filter_count ? "" : " (all moves are searched)");
    return i;
}

// go [wtime N] [btime N] [winc N] [binc N] [movestogo N] [movetime N]
//    [depth N] [nodes N] [mate N] [infinite] [ponder] [searchmoves ...]
void go(const Words& w, int at) {
    TimeControl& tc = time_control;
    const int side = main_searcher.player;
    long long clock[2] = {LLONG_MIN, LLONG_MIN}, increment[2] = {0, 0};
    long long moves_to_go = 0, move_time = -1, depth = 0, nodes = 0, mate = 0;
    bool infinite = false, ponder = false;
    RootRequest& request = root_request;
    request = RootRequest{};
    request.keep_only = true;
    request.book = !analyse_mode;
    std::string problems;
    auto problem = [&](const std::string& text) {
        if (problems.empty()) problems = text;
    };

    for (int i = at + 1; i < w.size(); i++) {
        const std::string key = w[i];
        if (key == "infinite") {
            infinite = true;
            continue;
        }
        if (key == "ponder") {
            ponder = true;
            continue;
        }
        if (key == "searchmoves") {
            i = read_search_moves(w, i, request);
            continue;
        }
        long long* target = key == "wtime"       ? &clock[WHITE]
                            : key == "btime"     ? &clock[BLACK]
                            : key == "winc"      ? &increment[WHITE]
                            : key == "binc"      ? &increment[BLACK]
                            : key == "movestogo" ? &moves_to_go
                            : key == "movetime"  ? &move_time
                            : key == "depth"     ? &depth
                            : key == "nodes"     ? &nodes
                            : key == "mate"      ? &mate
                                                 : nullptr;
        if (target == nullptr) {
            problem("unknown word " + key);
            continue;
        }
        long long value;
        if (i + 1 >= w.size() || !read_number(w[i + 1], value)) {
            problem(key + " needs a whole number");
            continue;
        }
        i++;
        bool positive_only = target != &clock[WHITE] && target != &clock[BLACK] &&
                             target != &increment[WHITE] && target != &increment[BLACK] &&
                             target != &move_time;
        if (positive_only && value < 1) {
            problem(key + " must be at least 1");
            continue;
        }
        *target = value;
    }
    if (clock[side] == LLONG_MIN && clock[1 - side] != LLONG_MIN) {
        problem("no clock for the side to move: the other one is used");
        clock[side] = clock[1 - side];
        increment[side] = increment[1 - side];
    }
    if (!problems.empty()) print("go: %s\n", problems.c_str());

    // Onto the thinking control's limits: a fixed time per move, a depth
    // limit, or the side to move's clock with the allocation of xboard play.
    const bool clocks = clock[side] != LLONG_MIN;
    if (mate) depth = std::max(depth, 2 * mate);
    tc.move_time = NO_MOVE_TIME;
    tc.max_depth = NO_DEPTH_LIMIT;
    tc.moves_to_go = 0;
    tc.node_limit = uint64_t(nodes);
    if (clocks) {
        tc.engine_time = clamp_int(clock[side]);
        if (clock[1 - side] != LLONG_MIN) tc.opponent_time = clamp_int(clock[1 - side]);
        tc.increment = clamp_int(std::max(increment[side], 0ll));
        tc.moves_to_go = tc.control_moves = int(std::min(moves_to_go, 1000ll));
    }
    if (move_time >= 0) tc.move_time = int(std::min<long long>(move_time, NO_MOVE_TIME - 1));
    if (depth) tc.max_depth = int(std::min<long long>(depth, NO_DEPTH_LIMIT - 1));
    const bool timed = !infinite && (clocks || move_time >= 0 || depth);

    // Without a limit of time or depth the search runs until "stop" (or
    // until its node limit).
    go_state = {ponder, infinite || (!timed && nodes == 0), timed, false};
    // Several variations only in analysis: play, pondering included, keeps
    // the strength of one.
    if (!ponder && (analyse_mode || go_state.infinite)) request.lines = game_control.multi_pv;
    tc.untimed_search = ponder || !timed;
    tc.ponder_phase = false;

    Move best = think(0, SearchFor::GAME);
    while ((go_state.pondering || go_state.infinite) && !go_state.stopped &&
           !thinking.quit_requested && deferred_lines.empty() && !game_control.input_closed) {
        std::string line;
        if (!read_whole_line(line) || !line_while_thinking(line)) break;
    }
    tc.untimed_search = false;
    tc.node_limit = 0;
    request = RootRequest{};

    // The best move, and the reply expected to it: the principal
    // variation's second move, or the table's move for the position after it.
    Searcher& s = main_searcher;
    if (best != 0 && !is_legal_move(s, best)) best = 0;
    if (best == 0 && s.gen_legal() > 0) best = s.pstack->moves[0];  // no search was possible
    Move reply = 0;
    if (best != 0) {
        const PlyState& r = root_searcher->plystack[0];
        if (r.pv_length >= 2 && r.pv[0] == best) reply = r.pv[1];
        s.make_move(best);
        if (reply == 0)
            if (const HashEntry* e = find_hash_entry(s.player, s.hash_key)) reply = e->move;
        if (!is_legal_move(s, reply)) reply = 0;
        s.unmake_move();
    }
    if (reply)
        print_plain("bestmove %s ponder %s\n", move_text(best).c_str(), move_text(reply).c_str());
    else
        print_plain("bestmove %s\n", move_text(best).c_str());

    if (clear_hash_pending) {
        clear_hash_pending = false;
        clear_hash();
    }
}

// ---------------------------------------------------------------- commands

// One line while no search runs; false ends the session.
bool run_line(const std::string& line) {
    Words w(line);
    int at = find_command(w);
    if (at < 0) return true;
    const std::string command = w[at];
    if (command == "uci") {
        identify();
    } else if (command == "isready") {
        print_plain("readyok\n");
    } else if (command == "setoption") {
        setoption(w, at);
    } else if (command == "ucinewgame") {
        new_game();
    } else if (command == "position") {
        position(w, at);
    } else if (command == "go") {
        go(w, at);
        if (thinking.quit_requested) return false;
    } else if (command == "quit") {
        thinking.quit_requested = true;
        return false;
    }
    // "debug" and "register" change nothing; "stop" and "ponderhit" come
    // late when the search has just ended.
    return true;
}

}  // namespace

void uci_score_text(int score, char* buffer, size_t size) {
    if (score > MATE_BOUND) {
        // Mated at ply p scores -MATE_SCORE + MATE_STEP * (p + 1).
        int plies = (MATE_SCORE - score) / MATE_STEP;
        snprintf(buffer, size, "mate %d", (plies + 1) / 2);
    } else if (score < -MATE_BOUND) {
        int plies = (MATE_SCORE + score) / MATE_STEP;
        snprintf(buffer, size, "mate %d", -(plies / 2));
    } else {
        snprintf(buffer, size, "cp %d", score);
    }
}

void run_uci_session() {
    set_line_prefix("info string ");
    thinking_line_printer = print_info_line;
    root_move_reporter = print_current_move;
    run_line_while_thinking = piece_while_thinking;
    if (!game_control.move_overhead_given) time_control.move_overhead = UCI_MOVE_OVERHEAD;
    identify();
    for (;;) {
        std::string line;
        if (!deferred_lines.empty()) {
            line = std::move(deferred_lines.front());
            deferred_lines.pop_front();
        } else if (game_control.input_closed || !read_whole_line(line))
            break;
        if (!run_line(line)) break;
    }
}
