// The root: the search driver with iterative deepening and aspiration
// windows, one root iteration, the thinking line and the statistics.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bitbase/bitbase.h"
#include "book/book.h"
#include "console/console.h"
#include "eval/eval.h"
#include "search/hooks.h"
#include "search/search.h"

uint64_t root_node_counts[256];
RootRequest root_request;
int shown_variation = 0;

// ---------------------------------------------------------------- thinking line

int display_score(int score, int ply) {
    if (score > MATE_BOUND) return MATE_SHOWN - ((MATE_SCORE - score) * (ply + 1)) / MATE_STEP;
    if (score < -MATE_BOUND) return ((score + MATE_SCORE) * (ply + 1)) / MATE_STEP - MATE_SHOWN;
    return score;
}

// The library clamps its distances at 109 plies, so a bitbase score less than
// 40 per ply below its ceiling may stand for a longer mate; above this floor
// the distance is exact.
constexpr int BITBASE_EXACT_FLOOR = BITBASE_WIN_CEILING - MATE_STEP * 109;

int bitbase_mate_score(int score) {
    if (score >= BITBASE_EXACT_FLOOR && score <= BITBASE_WIN_CEILING)
        return score + (MATE_SCORE - MATE_SHOWN);
    if (score <= -BITBASE_EXACT_FLOOR && score >= -BITBASE_WIN_CEILING)
        return score - (MATE_SCORE - MATE_SHOWN);
    return score;
}

void (*thinking_line_printer)(Searcher& s, int score) = nullptr;
void (*root_move_reporter)(Searcher& s, Move m, int index) = nullptr;

void print_thinking_line(Searcher& s, int score) {
    if (thinking_line_printer) {
        thinking_line_printer(s, score);
        return;
    }
    if (thinking.pvstyle == 1) return;
    const PlyState& r = s.plystack[0];
    print_log("[%d] ", thinking.extension_count);
    char line[64 * 16 + 128];
    int n = std::snprintf(line, sizeof line, "%d %d %d %lld ", thinking.search_depth.load(),
                          display_score(bitbase_mate_score(score), s.ply),
                          (get_time() - thinking.search_start) / 10,
                          (long long)s.nodes);
    int length = std::min(r.pv_length, MAX_PLY);
    for (int i = 0; i < length && n < int(sizeof line) - 24; i++) {
        char text[16];
        move_to_long_text(r.pv[i], text);
        n += std::snprintf(line + n, sizeof line - n, " %s", text);
    }
    std::snprintf(line + n, sizeof line - n, "\n");
    print("%s", line);
}

// ---------------------------------------------------------------- helpers

namespace {

// Sorts the root moves by score, highest first; among equal scores the
// earlier move stays first.
void sort_root_moves(PlyState& r) {
    for (int i = 0; i < r.count; i++) {
        int best = i;
        for (int j = i + 1; j < r.count; j++)
            if (r.scores[j] > r.scores[best]) best = j;
        if (best != i) {
            // Shift to keep the order of equal scores.
            Move m = r.moves[best];
            int sc = r.scores[best];
            for (int j = best; j > i; j--) {
                r.moves[j] = r.moves[j - 1];
                r.scores[j] = r.scores[j - 1];
            }
            r.moves[i] = m;
            r.scores[i] = sc;
        }
    }
}

// Keeps the root moves the front end asked for (root_request's filter);
// when none of them is left, all stay.
void filter_root_moves(PlyState& r) {
    const RootRequest& q = root_request;
    const Move* end = q.filter + q.filter_count;
    auto listed = [&](Move m) { return std::find(q.filter, end, m) != end; };
    int kept = 0;
    for (int i = 0; i < r.count; i++)
        if (listed(r.moves[i]) == q.keep_only) kept++;
    if (kept == 0 || kept == r.count) return;
    kept = 0;
    for (int i = 0; i < r.count; i++) {
        if (listed(r.moves[i]) != q.keep_only) continue;
        r.moves[kept] = r.moves[i];
        r.scores[kept] = r.scores[i];
        kept++;
    }
    r.count = kept;
}

// Takes back every move pushed above the root.
void unwind_to_root(Searcher& s) {
    while (s.ply > 0) {
        s.ply--;
        s.pstack--;
        if (s.hstack[s.hply - 1].move)
            s.unmake_move();
        else
            s.unmake_null();
    }
}

void print_statistics(Searcher& s) {
    int e = get_time() - thinking.search_start;
    double t = e / 1000.0;
    if (e == 0) {
        e = 1;
        t = 0.001;
    }
    if (thinking.pvstyle == 1) {
        print(" %20lld %8.2f %10d %8d %8d\n", (long long)s.nodes, t, int(double(s.nodes) / t),
              s.splits, s.bad_splits);
        return;
    }
    int q = s.nodes ? int(double(s.qnodes) / (double(s.nodes) * 0.01)) : 0;
    print("nodes = %lld <%d qnodes> time = %dms nps = %d\n", (long long)s.nodes, q, e,
          int(double(s.nodes) / t));
    int evals = s.lazy_evals + s.full_evals;
    int lazy = evals ? int(100.0 * s.lazy_evals / evals) : 0;
    print("lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d\n", lazy, s.splits,
          s.bad_splits, s.egbb_probes);
}

// Sends the position to the other processes: the position some moves back
// (at most fifty + 1, never before the set-up, at most what the record
// holds) and the moves made since.
void send_position_to_cluster(Searcher& s) {
    constexpr int RECORD_MOVES = 128;
    int k = s.fifty < 0 ? 0 : std::min(s.fifty + 1, s.hply - s.first_record);
    k = std::max(0, std::min(k, RECORD_MOVES));
    Move moves[RECORD_MOVES];
    for (int i = 0; i < k; i++) s.unmake_move();
    char fen[256];
    s.get_fen(fen);
    for (int i = 0; i < k; i++) {
        moves[i] = s.hstack[s.hply].move;
        s.make_move(moves[i]);
    }
    send_init(fen, moves, k);
}

}  // namespace

// ---------------------------------------------------------------- windows

int next_window(int s, int depth, bool bitbase_root, int& alpha, int& beta, int& w) {
    if (bitbase_root || s > 999 || s < -999 || depth <= 3) {
        alpha = -INFINITE_SCORE;
        beta = INFINITE_SCORE;
        return 0;
    }
    if (s <= alpha) {
        w *= 4;
        alpha = std::max(s - w, -INFINITE_SCORE);
        return -1;
    }
    if (s >= beta) {
        w *= 4;
        beta = std::min(s + w, INFINITE_SCORE);
        return -1;
    }
    alpha = s - 10;
    beta = s + 10;
    w = 10;
    return 0;
}

// ---------------------------------------------------------------- iterations of other processes

// Processes of one machine that share the table search the root on their
// own as well as the host (the workers' own searches). When one of them
// finishes the iteration the host is in, or a deeper one, its result stands
// in the table as the root's exact entry: the host ends its iteration there
// and takes it, rather than search the rest of it to the same end.
bool job_shares_table = false;
std::atomic<int64_t> iterations_taken{0};

namespace {

struct OtherIteration {
    bool enabled = false;  // for this search
    HashKey key = 0;
    int side = 0;
    int depth = 0;  // an iteration found and the search aborted for it; 0: none
} elsewhere;

// The root's exact entry of `depth` plies or more, with a root move.
HashProbe exact_root_entry(const PlyState& r, int depth) {
    const HashProbe h =
        probe_hash(elsewhere.side, elsewhere.key, depth, 0, -INFINITE_SCORE, INFINITE_SCORE);
    if (h.result != EXACT || std::abs(h.score) >= INFINITE_SCORE) return HashProbe{};
    for (int i = 0; i < r.count; i++)
        if (r.moves[i] == h.move) return h;
    return HashProbe{};
}

// Takes the iteration found in the table as the root's result: its move,
// score and a line of the table's moves from it. False when the entry is
// gone (the iteration is then searched again).
bool take_found_iteration(Searcher& s, int depth) {
    PlyState& r = s.plystack[0];
    const HashProbe h = exact_root_entry(r, depth);
    if (h.result != EXACT) return false;
    r.best_move = h.move;
    r.best_score = h.score;
    r.bound = EXACT;
    r.pv[0] = h.move;
    r.pv_length = 1;
    // The line: the table's moves for as long as they are legal and the
    // positions do not repeat.
    int pushed = 0;
    s.push_move(h.move);
    pushed++;
    while (r.pv_length < std::min(h.depth, MAX_PLY - 2) && !s.is_draw()) {
        const HashProbe next =
            probe_hash(s.player, s.hash_key, 0, s.ply, -INFINITE_SCORE, INFINITE_SCORE);
        Move list[MAX_MOVES];
        const int n = next.move ? s.gen_legal_into(list) : 0;
        if (std::find(list, list + n, next.move) == list + n) break;
        r.pv[r.pv_length++] = next.move;
        s.push_move(next.move);
        pushed++;
    }
    while (pushed--) s.pop_move();
    thinking.search_depth =
        std::max(thinking.search_depth.load(), std::min(h.depth, time_control.max_depth));
    thinking.root_score = h.score;
    iterations_taken.fetch_add(1, std::memory_order_relaxed);
    print_thinking_line(s, h.score);
    return true;
}

}  // namespace

bool iteration_done_elsewhere() {
    if (!elsewhere.enabled || elsewhere.depth) return false;
    const HashProbe h = exact_root_entry(root_searcher->plystack[0], thinking.search_depth);
    if (h.result != EXACT) return false;
    elsewhere.depth = thinking.search_depth;
    thinking.abort_search = true;
    return true;
}

bool iteration_abort_pending() { return elsewhere.depth != 0; }

// ---------------------------------------------------------------- root split

// After the first root move, the others may be searched by all threads at
// once: the root becomes a split point whose workers take the root moves in
// order, each with the zero window at the root's alpha and the whole window
// again when it lands inside (as one thread does), and print a line when
// one raises alpha. Only with idle threads and enough depth (try_split's
// rule); the root's moves go to threads only (remote jobs take their moves
// from a node's picker).
bool split_root(Searcher& s, int next) {
    PlyState& r = s.plystack[0];
    if (n_processors < 2 || r.count - next < 2 || thinking.abort_search)
        return false;
    r.current_index = next;
    r.stage = 0;
    r.state = MOVE_LOOP;
    s.stop_ply = 0;
    if (!try_split(s)) return false;
    resume_search(processors[0]);
    // As after the moves one by one: the index of the last move taken.
    r.current_index = std::min(r.current_index, r.count) - 1;
    r.current_move = r.moves[r.current_index];
    return true;
}

void root_split_result(Searcher& w, Move m, int score) {
    PlyState& e = w.plystack[0];
    root_node_counts[e.current_index - 1] += w.nodes - w.root_move_nodes;
    if (score <= e.alpha) return;
    // One line at a time, with the nodes of every worker of the root (the
    // finished ones are in the root's count) and the bitbase hits of this
    // one and the finished ones (the others count theirs unshared). The
    // worker's own counts are put back after the line.
    std::lock_guard<SpinLock> guard(split_lock);
    const Searcher& root = *w.master;
    uint64_t nodes = root.nodes;
    const int probes = root.egbb_probes + w.egbb_probes;
    for (const Searcher* x : root.workers)
        if (x) nodes += x->nodes;
    const uint64_t own_nodes = w.nodes;
    const int own_probes = w.egbb_probes;
    const int saved_length = e.pv_length;
    const Move saved_first = e.pv[0];
    if (score >= e.beta) {
        e.pv[0] = m;
        e.pv_length = 1;
    } else {
        w.update_pv(m);
    }
    w.nodes = nodes;
    w.egbb_probes = probes;
    if (!time_control.untimed_search && !time_control.ponder_phase) thinking.root_score = score;
    print_thinking_line(w, score);
    w.nodes = own_nodes;
    w.egbb_probes = own_probes;
    if (score >= e.beta) {
        e.pv[0] = saved_first;
        e.pv_length = saved_length;
    }
}

// ---------------------------------------------------------------- one iteration

void Searcher::search_root(int first) {
    PlyState& r = plystack[0];
    r.best_score = -INFINITE_SCORE;
    r.best_move = 0;
    r.bound = UPPER;
    r.hash_move = 0;
    r.mate_threat = 0;
    r.legal_moves = 0;
    r.node_type = r.next_node_type = PV_NODE;
    r.eval_flags = 1;
    r.extended = 0;
    r.reduction = 0;
    r.entry_nodes = nodes;
    r.n_deferred = 0;
    r.next_deferred = -1;
    const bool timed = !time_control.untimed_search && !time_control.ponder_phase;
    Processor& p0 = processors[0];
    bool ended_early = false;
    int put_off = 0;  // root moves sent to the end of the list
    for (int i = first; i < r.count; i++) {
        if (i == first + 1 && first == 0 && split_root(*this, i)) {
            // The other root moves were searched by every thread at once.
            if (thinking.abort_search) return;  // at the root already
            ended_early = r.best_score >= r.beta;
            if (r.best_move && r.pv[0] != r.best_move) {
                // A fail high brings no line: its move alone.
                r.pv[0] = r.best_move;
                r.pv_length = 1;
            }
            if (!ended_early && r.best_score > r.alpha) {
                r.alpha = r.best_score;
                r.bound = EXACT;
            }
            break;
        }
        // A root move after the first whose node another process of the
        // machine searches now goes to the end of the list, once: its score
        // is often in the table by then. (Processes sharing a table only.)
        if (busy_marks && first == 0 && i > first && i < r.count - put_off &&
            r.depth > BUSY_MIN_DEPTH * PLY) {
            push_move(r.moves[i]);
            const bool busy = node_busy_elsewhere(hash_key);
            pop_move();
            if (busy) {
                std::rotate(r.moves + i, r.moves + i + 1, r.moves + r.count);
                std::rotate(root_node_counts + i, root_node_counts + i + 1, root_node_counts + r.count);
                put_off++;
                moves_put_off.fetch_add(1, std::memory_order_relaxed);
                i--;
                continue;
            }
        }
        const Move m = r.moves[i];
        r.current_index = i;
        r.current_move = m;
        if (root_move_reporter) root_move_reporter(*this, m, i);
        r.legal_moves++;
        push_move(m);
        const uint64_t c = nodes;
        PlyState& child = *pstack;
        child.extended = 0;
        child.reduction = 0;
        child.depth = r.depth - PLY;
        if (i > first && hstack[hply - 1].checks == 0 && !move_captured(m) &&
            pawn_push_class(m) == 0)
            child.depth -= PLY;
        int s;
        if (i == first) {
            child.alpha = -r.beta;
            child.beta = -r.alpha;
            child.node_type = PV_NODE;
            child.state = TRY_NULL;
            run_search(p0);
            s = -child.best_score;
        } else {
            child.alpha = -r.alpha - 1;
            child.beta = -r.alpha;
            child.node_type = CUT_NODE;
            child.state = TRY_NULL;
            run_search(p0);
            s = -child.best_score;
            if (!thinking.abort_search && r.alpha < s && s < r.beta) {
                child.alpha = -r.beta;
                child.beta = -r.alpha;
                child.node_type = PV_NODE;
                child.state = TRY_NULL;
                run_search(p0);
                s = -child.best_score;
            }
        }
        if (thinking.abort_search) {
            unwind_to_root(*this);
            return;
        }
        pop_move();
        root_node_counts[i] += nodes - c;
        if (i > first && s <= r.alpha) continue;
        r.best_score = s;
        r.best_move = m;
        if (s < r.beta) {
            update_pv(m);
        } else {
            r.pv[0] = m;
            r.pv_length = 1;
            r.bound = LOWER;
        }
        // The later variations of MultiPV are shown when they are all found.
        if (first == 0) print_thinking_line(*this, s);
        if (timed) {
            thinking.root_score = s;
            if (s <= r.alpha) {
                thinking.extension_count = 2;
                ended_early = true;
                break;
            }
        } else if (s <= r.alpha) {
            continue;
        }
        if (s >= r.beta) {
            r.bound = LOWER;
            ended_early = true;
            break;
        }
        r.alpha = s;
        r.bound = EXACT;
    }
    if (first > 0) return;  // the root's entry is the first variation's
    if (!ended_early) print_thinking_line(*this, r.best_score);
    store_hash(player, hash_key, plies(r.depth), 0, r.bound, r.best_score, r.best_move, 0);
}

namespace {

// Moves the root move at index `from` to `to`, with its node count.
void bring_root_move(PlyState& r, int from, int to) {
    std::swap(r.moves[from], r.moves[to]);
    std::swap(root_node_counts[from], root_node_counts[to]);
}

int root_index(const PlyState& r, Move m) {
    for (int i = 0; i < r.count; i++)
        if (r.moves[i] == m) return i;
    return -1;
}

// The variations after the first, for MultiPV, once the first has been
// found inside its window: variation k is the best of the root moves the
// variations before it left (they stand first in the list), searched with
// a window below the score of variation k - 1 (widened when a move of it
// scores above). Once all are found they are shown, best first, and the
// best becomes the root's result (a later variation, searched with its
// first move unreduced, may score above the first). A stop in between
// leaves the first variation's result.
void search_other_variations(Searcher& s, int lines) {
    struct Variation {
        int score;
        int length;
        Move pv[MAX_PLY];
    };
    static Variation found[MAX_VARIATIONS];
    PlyState& r = s.plystack[0];
    const PlyState kept = r;  // the first variation's result and window
    const int timed_root_score = thinking.root_score;
    auto keep = [&](Variation& v) {
        v.score = r.best_score;
        v.length = std::min(r.pv_length, MAX_PLY);
        std::copy(r.pv, r.pv + v.length, v.pv);
    };
    const int best_index = root_index(r, r.best_move);
    if (best_index < 0) return;
    bring_root_move(r, best_index, 0);
    keep(found[0]);
    int n = 1;
    for (; n < lines; n++) {
        const int above = found[n - 1].score + 1;
        r.alpha = -INFINITE_SCORE;
        r.beta = std::min(above, INFINITE_SCORE);
        s.search_root(n);
        if (!thinking.abort_search && r.best_score >= r.beta && r.beta < INFINITE_SCORE) {
            r.alpha = -INFINITE_SCORE;
            r.beta = INFINITE_SCORE;
            s.search_root(n);
        }
        const int index = root_index(r, r.best_move);
        if (thinking.abort_search || index < n) break;
        bring_root_move(r, index, n);
        keep(found[n]);
    }
    // Back to the first variation (the moves keep their new places).
    r.best_score = kept.best_score;
    r.best_move = kept.best_move;
    r.bound = kept.bound;
    r.alpha = kept.alpha;
    r.beta = kept.beta;
    r.legal_moves = kept.legal_moves;
    r.current_index = kept.current_index;
    r.current_move = kept.current_move;
    r.pv_length = kept.pv_length;
    std::copy(kept.pv, kept.pv + std::min(kept.pv_length, MAX_PLY), r.pv);
    thinking.root_score = timed_root_score;
    if (thinking.abort_search) return;

    std::stable_sort(found, found + n,
                     [](const Variation& a, const Variation& b) { return a.score > b.score; });
    r.alpha = -INFINITE_SCORE;
    r.beta = INFINITE_SCORE;
    for (int k = 0; k < n; k++) {
        shown_variation = k + 1;
        r.pv_length = found[k].length;
        std::copy(found[k].pv, found[k].pv + found[k].length, r.pv);
        print_thinking_line(s, found[k].score);
    }
    shown_variation = 1;
    // The best variation stays in the root entry.
    r.pv_length = found[0].length;
    std::copy(found[0].pv, found[0].pv + found[0].length, r.pv);
    r.best_move = r.pv[0];
    r.best_score = found[0].score;
    r.alpha = kept.alpha;
    r.beta = kept.beta;
}

}  // namespace

// ---------------------------------------------------------------- the driver

Move Searcher::search() {
    // 1. Reset.
    ply = 0;
    pstack = plystack;
    nodes = qnodes = poll_mark = message_mark = 0;
    full_evals = lazy_evals = splits = bad_splits = egbb_probes = sel_depth = 0;
    stop = 0;
    thinking.abort_search = false;
    elsewhere = OtherIteration{};  // enabled from the first iteration on
    thinking.search_depth = 1;
    thinking.poll_interval = 5000;
    thinking.search_start = get_time();
    hash_age = hply & 31;
    root_in_bitbase = egbb_loaded && all_men <= 5;
    init_piece_square_tables();
    if (!hash_ready()) resize_hash(0);
    // The search runs on processor 0, bound to this searcher.
    processor_id = 0;
    processors[0].searcher = this;
    processors[0].state = PROC_WORKING;

    // 2. Killers and history.
    for (auto& ps : plystack) {
        ps.killers[0] = ps.killers[1] = 0;
        ps.best_move = 0;
        ps.hash_move = 0;
    }
    std::memset(history_table, 0, sizeof history_table);
    PlyState& r = plystack[0];
    r.eval_flags = 1;
    r.pv_length = 0;

    // 3. Bitbase value of the root.
    int root_value = 0;
    if (root_in_bitbase && !probe_bitbase(*this, root_value)) root_in_bitbase = false;

    // 4. The legal root moves.
    r.count = 0;
    gen_all();
    int kept = 0, dropped = 0;
    Move dropped_moves[MAX_MOVES];
    const int generated = std::min(r.count, MAX_MOVES);
    for (int i = 0; i < generated; i++) {
        Move m = r.moves[i];
        push_move(m);
        if (attacked(player, king_square(opponent))) {
            pop_move();
            continue;
        }
        int score = 0;
        bool drop = false;
        if (root_in_bitbase) {
            int v;
            if (probe_bitbase(*this, v)) {
                score = -v;
                drop = score - root_value < -1000;
            } else {
                root_in_bitbase = false;
            }
        }
        pop_move();
        if (drop) {
            dropped_moves[dropped++] = m;
            continue;
        }
        r.moves[kept] = m;
        r.scores[kept] = score;
        root_node_counts[kept] = 0;
        kept++;
    }
    // Bitbases that would drop every legal move of a won root are wrong
    // about it: the moves stay, searched without the bitbase order.
    if (kept == 0 && dropped > 0) {
        root_in_bitbase = false;
        for (; kept < dropped; kept++) {
            r.moves[kept] = dropped_moves[kept];
            r.scores[kept] = 0;
            root_node_counts[kept] = 0;
        }
    }
    r.count = kept;
    if (root_request.filter_count > 0) filter_root_moves(r);

    // 5-8. Trivial cases.
    bool single = r.count == 1;
    if (root_in_bitbase && r.count > 0) {
        sort_root_moves(r);
        if (r.scores[0] <= 0) {
            r.count = 1;
            single = true;
        }
    }
    if (r.count == 0) {
        print("no moves\n");
        return 0;
    }
    if (single) {
        r.pv_length = 1;
        r.pv[0] = r.moves[0];
        // A bitbase root shows what the library knows of its move: the score
        // a probe after it gives in the search.
        int shown = 0;
        if (root_in_bitbase && r.scores[0] != 0)
            shown = r.scores[0] > 0 ? r.scores[0] - 2 * MATE_STEP : r.scores[0] + 2 * MATE_STEP;
        print_thinking_line(*this, shown);
        return r.moves[0];
    }

    // 9. Book.
    if (book_enabled && root_request.book && root_request.filter_count == 0 &&
        hply <= last_book_ply + 6) {
        Move m = get_book_move(*this, true);
        if (m) {
            last_book_ply = hply;
            r.pv_length = 1;
            r.pv[0] = m;
            print_thinking_line(*this, 0);
            return m;
        }
    }

    // 10. Time.
    if (!time_control.untimed_search) time_control.set_search_time(game_ply());

    // 11. The other processes get the position.
    if (n_hosts > 1) send_position_to_cluster(*this);

    // 12. Wake the other threads.
    for (int i = 1; i < n_processors; i++) processors[i].state = PROC_IDLE;
    wake_parked_processors();
    // They wake within microseconds: a sleep here would cost every search a
    // millisecond or more.
    while (n_idle < n_processors - 1) std::this_thread::yield();

    // 13. Order the root moves by a quiescence search. In a wild position
    // that takes milliseconds, more than a tiny clock has: the ordering ends
    // at the hard limit, and the moves it did not reach go last.
    egbb_probe_ply = 0;
    if (!root_in_bitbase) {
        const bool timed = !time_control.untimed_search;
        int ordered = r.count;
        for (int i = 0; i < r.count; i++) {
            if (timed && get_time() - thinking.search_start > time_control.max_time) {
                ordered = i;
                break;
            }
            push_move(r.moves[i]);
            PlyState& c = *pstack;
            c.alpha = -INFINITE_SCORE;
            c.beta = INFINITE_SCORE;
            c.depth = 0;
            c.qcheck_depth = PLY;
            qsearch();
            pop_move();
            r.scores[i] = -c.best_score;
        }
        if (ordered > 0)
            for (int i = ordered; i < r.count; i++) r.scores[i] = -INFINITE_SCORE;
        sort_root_moves(r);
    }

    // 14. Easy move.
    Move easy_move = 0;
    int easy_threshold = 0;
    if (r.scores[0] > r.scores[1] + 175 && !time_control.untimed_search) {
        easy_move = r.moves[0];
        time_control.search_time /= 4;
        easy_threshold = r.scores[0] - 59;
    }

    // 15. First window.
    r.pv[0] = r.moves[0];
    r.pv_length = 1;
    int alpha = r.scores[0] - 100;
    int beta = r.scores[0] + 100;
    thinking.extension_count = 0;
    int w = 25;
    int q = 0;
    const int lines = std::min(root_request.lines, r.count);
    shown_variation = lines > 1 ? 1 : 0;

    // 16. Iterate.
    elsewhere.enabled =
        job_shares_table && lines == 1 && root_request.filter_count == 0 && !root_in_bitbase;
    elsewhere.key = hash_key;
    elsewhere.side = player;
    for (;;) {
        thinking.search_depth++;
        const int depth = thinking.search_depth;
        egbb_probe_ply = root_in_bitbase ? depth : 2 * depth / 3;
        r.depth = PLY * depth;
        r.alpha = alpha;
        r.beta = beta;
        search_root();
        bool taken = false;
        if (elsewhere.depth) {
            // Aborted for another process's iteration (nothing else aborts
            // the host while this unwinds).
            const int at = elsewhere.depth;
            elsewhere.depth = 0;
            thinking.abort_search = false;
            release_busy_marks(*this);
            taken = take_found_iteration(*this, at);
            if (!taken) {
                thinking.search_depth--;
                continue;
            }
        }
        if (thinking.abort_search) break;
        const int s = r.best_score;
        if (taken && !time_control.untimed_search && s <= alpha) {
            // Below the window: the extension the host's fail low would give.
            thinking.extension_count = 2;
        }
        if (lines > 1 && alpha < s && s < beta) {
            search_other_variations(*this, lines);
            if (thinking.abort_search) break;
        }
        if (thinking.extension_count && alpha < s) {
            thinking.extension_count--;
            if (thinking.extension_count && q - thinking.root_score <= 49)
                thinking.extension_count--;
        }
        // Seed the principal variation into the table.
        int pushed = 0;
        for (int i = 0; i < r.pv_length && i < MAX_PLY - 1; i++) {
            store_hash(player, hash_key, 0, 0, PV_MOVE, 0, r.pv[i], 0);
            push_move(r.pv[i]);
            pushed++;
        }
        while (pushed--) pop_move();
        // Principal move first, then the others by the nodes they took.
        int pv_index = -1;
        for (int i = 0; i < r.count; i++)
            if (r.moves[i] == r.pv[0]) pv_index = i;
        uint64_t kept_count = 0;
        if (pv_index >= 0) {
            kept_count = root_node_counts[pv_index];
            root_node_counts[pv_index] = UINT64_MAX;
        }
        for (int k = 0; k < r.count; k++)
            for (int j = k + 1; j < r.count; j++)
                if (root_node_counts[j] > root_node_counts[k]) {
                    std::swap(r.moves[j], r.moves[k]);
                    std::swap(root_node_counts[j], root_node_counts[k]);
                }
        if (pv_index >= 0) root_node_counts[0] = kept_count;
        // Soft time limit.
        if (thinking.extension_count == 0 && !time_control.untimed_search &&
            get_time() - thinking.search_start >= 0.75 * time_control.search_time) {
            thinking.abort_search = true;
            break;
        }
        if (easy_move && (r.pv[0] != easy_move || s < easy_threshold)) {
            time_control.search_time *= 4;
            easy_move = 0;
        }
        if (taken) {
            // An exact score: the next window is the one around it.
            alpha = s - 1;
            beta = s + 1;
        }
        thinking.search_depth +=
            next_window(s, thinking.search_depth, root_in_bitbase, alpha, beta, w);
        check_input(*this);
        poll_mark = std::min<uint64_t>(poll_mark, nodes + uint64_t(thinking.poll_interval));
        q = thinking.root_score;
        if (time_control.max_depth <= thinking.search_depth || thinking.abort_search) break;
    }

    // 17. End.
    elsewhere.enabled = false;
    release_busy_marks(*this);
    shown_variation = 0;
    if (!thinking.quit_requested) print_statistics(*this);
    if (n_hosts > 1) send_relax();
    for (int i = 1; i < n_processors; i++) processors[i].state = PROC_PARKED;
    fresh_position = false;
    return r.pv[0];
}
