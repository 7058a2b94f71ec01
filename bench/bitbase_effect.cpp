// What the bitbases buy: for won positions of up to four men, and of five
// or six men that simplify into them, the iteration depth, nodes and time
// until the root score enters the win band (above 3000: a mate or a bitbase
// win), searched with and without the library. One thread, book off, tables
// cleared before each search.
//
// Usage: bitbase_effect FOLDER [max-depth [seconds]]
//   FOLDER holds egbbso64.so and its tables (run/egbb after the set-up).
//   Each position is searched to depth 2, 3, ... afresh until its score
//   enters the win band, max-depth is passed (default 24) or the searches of
//   that position have taken the seconds (default 20).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitbase/bitbase.h"
#include "book/book.h"
#include "engine/engine.h"
#include "eval/eval.h"
#include "harness/engine_setup.h"
#include "parallel/parallel.h"
#include "search/search.h"

namespace {

struct EndingPosition {
    const char* name;
    const char* fen;
};

// Side to move wins in every one of them.
const EndingPosition positions[] = {
    // Up to four men: the plies to mate as the library gives them.
    {"KQK 17", "8/6Q1/2k5/8/8/8/7K/8 w - - 0 1"},
    {"KQK 17", "K7/8/8/8/8/4k3/6Q1/8 w - - 0 1"},
    {"KRK 25", "2K5/8/8/2k5/8/8/8/R7 w - - 0 1"},
    {"KRK 31", "8/8/8/8/8/3k4/4R3/K7 w - - 0 1"},
    {"KPK 25", "2K5/8/8/8/5P2/8/8/3k4 w - - 0 1"},
    {"KPK 23", "8/8/8/2K5/8/7P/6k1/8 w - - 0 1"},
    {"KBBK 27", "8/8/8/BK6/2B5/8/5k2/8 w - - 0 1"},
    {"KBNK 55", "8/2N4K/8/8/4B3/8/8/2k5 w - - 0 1"},
    {"KBNK 61", "2N5/8/8/5k2/7K/8/8/5B2 w - - 0 1"},
    {"KRRK 9", "8/7R/8/8/6K1/4k3/5R2/8 w - - 0 1"},
    {"KQPK 9", "4Q3/8/5P2/K7/3k4/8/8/8 w - - 0 1"},
    {"KRPK 23", "8/8/2k5/8/7K/8/3PR3/8 w - - 0 1"},
    {"KBPK 23", "8/8/8/5B1K/8/P7/5k2/8 w - - 0 1"},
    {"KNPK 29", "1k6/7N/8/P7/8/8/K7/8 w - - 0 1"},
    {"KPPK 23", "8/8/8/K1P5/8/8/2P1k3/8 w - - 0 1"},
    {"KQKR 45", "8/8/5k2/Q7/5K2/8/5r2/8 w - - 0 1"},
    {"KQKR 61", "8/8/2r3Q1/1k6/8/8/8/K7 w - - 0 1"},
    {"KQKB 19", "8/1b6/4Q3/8/8/8/K6k/8 w - - 0 1"},
    {"KQKN 17", "4Q3/8/4n3/k6K/8/8/8/8 w - - 0 1"},
    {"KQKP 25", "8/6K1/8/8/8/1p6/3Q4/k7 w - - 0 1"},
    {"KQKQ 15", "8/2K5/8/8/1Q6/8/7k/1q6 w - - 0 1"},
    {"KRKP 33", "5K2/8/8/4k3/1p6/8/8/5R2 w - - 0 1"},
    {"KRKN 67", "2K4k/R7/8/8/8/8/1n6/8 w - - 0 1"},
    {"KRKB 25", "8/5k2/8/1Rb5/8/2K5/8/8 w - - 0 1"},
    {"KRKR 21", "8/7k/R7/2K5/r7/8/8/8 w - - 0 1"},
    {"KPKP 31", "8/k7/5K2/1p6/7P/8/8/8 w - - 0 1"},
    // Five and six men that simplify into them by captures.
    {"KQ-KNP", "8/8/8/1n2k3/8/7p/8/KQ6 w - - 0 1"},
    {"KQ-KBP", "8/8/8/4k2p/8/8/1b6/KQ6 w - - 0 1"},
    {"KQ-KRP", "8/8/8/4k3/1p6/8/3r4/KQ6 w - - 0 1"},
    {"KQ-KNN", "8/8/8/4k3/8/8/1n1n4/KQ6 w - - 0 1"},
    {"KQP-KQ", "3q4/8/8/8/7k/8/P7/K2Q4 w - - 0 1"},
    {"KRP-KN", "8/8/8/4k3/8/8/1nP5/KR6 w - - 0 1"},
    {"KBN-KP", "8/8/8/4k3/8/8/7p/KB3N2 w - - 0 1"},
    {"KRR-KR", "8/8/8/4k3/8/8/1r6/KRR5 w - - 0 1"},
    {"KQR-KRN", "8/8/8/4k3/8/8/1r6/KQR1n3 w - - 0 1"},
    {"KQ-KNPP", "8/8/8/1n2k3/6p1/7p/8/KQ6 w - - 0 1"},
    {"KQR-KRP", "8/8/8/4k3/6p1/8/1r6/KQR5 w - - 0 1"},
};
constexpr int N_POSITIONS = sizeof positions / sizeof positions[0];
constexpr int WIN_BAND = 3000;

void init() {
    if (!std::freopen("/dev/null", "r", stdin)) std::exit(2);
    test_support::init_tables();
    init_processors();
    resize_hash(1u << 15);
    resize_eval_hash(processors[0], 1u << 16);
    resize_pawn_hash(processors[0], 1u << 14);
    book_enabled = false;
    log_enabled = false;
    thinking.pvstyle = 1;            // no thinking lines
    thinking.quit_requested = true;  // and no statistics after each search
}

struct Result {
    int depth = 0;  // 0: not reached
    uint64_t nodes = 0;
    double ms = 0;
};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Searches to depth 2, 3, ... afresh; the first search whose root score is in
// the win band gives the result. A root the bitbases settle without a search
// counts at depth 0 when its value is a win.
Result until_won(const char* fen, int max_depth, double seconds) {
    Result r;
    double spent = 0;
    for (int d = 2; d <= max_depth && spent < 1000 * seconds; d++) {
        if (!main_searcher.set_board(fen)) {
            std::fprintf(stderr, "bitbase_effect: rejected %s\n", fen);
            std::exit(2);
        }
        clear_hash();
        test_support::set_depth_limit(d);
        root_searcher->copy_position(main_searcher);
        double t0 = now_ms();
        root_searcher->search();
        double ms = now_ms() - t0;
        spent += ms;
        const PlyState& root = root_searcher->plystack[0];
        int score = root_searcher->nodes ? root.best_score : (root_in_bitbase ? root.scores[0] : 0);
        if (score > WIN_BAND) {
            r.depth = root_searcher->nodes ? d : 0;
            r.nodes = root_searcher->nodes;
            r.ms = ms;
            return r;
        }
        if (!root_searcher->nodes) break;  // played at once: no deeper search would run
    }
    r.depth = -1;
    return r;
}

void print_result(const Result& r) {
    if (r.depth < 0)
        std::printf(" | %5s %12s %9s", "-", "-", "-");
    else
        std::printf(" | %5d %12llu %9.1f", r.depth, (unsigned long long)r.nodes, r.ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bitbase_effect FOLDER [max-depth [seconds]]\n");
        return 2;
    }
    int max_depth = argc > 2 ? std::atoi(argv[2]) : 24;
    double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    if (max_depth < 2 || max_depth > 60) max_depth = 24;
    init();
    double t0 = now_ms();
    if (!load_bitbases(argv[1], bitbase_cache_bytes(egbb_cache_size))) return 2;
    std::printf("library loaded in %.1f s\n", (now_ms() - t0) / 1000);

    std::printf("%-8s %-40s | %5s %12s %9s | %5s %12s %9s\n", "ending", "position", "depth",
                "nodes", "ms", "depth", "nodes", "ms");
    std::printf("%-8s %-40s | %28s | %28s\n", "", "", "with the bitbases", "without");
    int reached[2] = {0, 0};
    uint64_t nodes[2] = {0, 0};
    double ms[2] = {0, 0};
    int both = 0;
    uint64_t both_nodes[2] = {0, 0};
    for (const EndingPosition& p : positions) {
        Result r[2];
        for (int with = 1; with >= 0; with--) {
            egbb_loaded = with;
            r[1 - with] = until_won(p.fen, max_depth, seconds);
        }
        std::printf("%-8s %-40s", p.name, p.fen);
        print_result(r[0]);
        print_result(r[1]);
        std::printf("\n");
        for (int i = 0; i < 2; i++)
            if (r[i].depth >= 0) {
                reached[i]++;
                nodes[i] += r[i].nodes;
                ms[i] += r[i].ms;
            }
        if (r[0].depth >= 0 && r[1].depth >= 0) {
            both++;
            both_nodes[0] += r[0].nodes;
            both_nodes[1] += r[1].nodes;
        }
        std::fflush(stdout);
    }
    std::printf("positions %d, max depth %d, %.0f s a position\n", N_POSITIONS, max_depth, seconds);
    for (int i = 0; i < 2; i++)
        std::printf("%s: win band reached in %d, %llu nodes, %.1f s in those searches\n",
                    i == 0 ? "with the bitbases" : "without          ", reached[i],
                    (unsigned long long)nodes[i], ms[i] / 1000);
    std::printf("reached by both (%d): %llu nodes with the bitbases, %llu without\n", both,
                (unsigned long long)both_nodes[0], (unsigned long long)both_nodes[1]);
    return 0;
}
