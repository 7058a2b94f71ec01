// Fixed-depth search benchmark: one thread, fixed table sizes, book off, no
// bitbases, tables cleared before each position. The node total is the
// search's signature: it changes only when the search or the evaluation does.
//
// Usage: bench [depth [threads [positions [ht]]]]
//                                 prints per-position rows (the search's
//                                 nodes, seconds, nps, splits, bad splits,
//                                 then "position N nodes T ms"), the total
//                                 nodes and nps; the signature is that of
//                                 1 thread over all positions; ht is the main
//                                 table's size in megabytes as the "ht"
//                                 command takes it (default: the signature's 4)
//        bench depths D1,D2,... [threads [ht]]
//                                 searches position i at depth Di, skipping
//                                 the positions whose depth is 0 or missing
//                                 (the thread-scaling script gives each
//                                 position the depth it needs for a long search)
//        bench movetime MS [threads [ht]]
//                                 searches each position for MS milliseconds
//                                 of fixed move time (the limits of "st"), and
//                                 prints "position N nodes T ms depth D", D the
//                                 last iteration that searched every root move;
//                                 then the nodes per second and the mean depth
//                                 (scripts/smp_movetime.sh compares threads)
//        bench repeat [depth]     searches the first positions twice and exits 1
//                                 when a node count differs (a determinism check)
#include <algorithm>
#include <bit>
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

const char* const positions[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
    "rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP2BPPP/R1BQK2R b KQ - 3 6",
    "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 2 5",
    "rnbqkbnr/ppp2ppp/4p3/3pP3/3P4/8/PPP2PPP/RNBQKBNR b KQkq - 0 3",
    // Middlegames.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r2q1rk1/pp2bppp/2n1bn2/2pp4/3P4/2NBPN2/PP3PPP/R1BQ1RK1 w - - 0 9",
    "r1b2rk1/2q1bppp/p1nppn2/1p6/3NPP2/P1N1B3/1PP1B1PP/R2Q1RK1 w - - 0 12",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 11",
    "r1bq1rk1/pp3ppp/2nbpn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r4rk1/1b2qppp/p3pn2/1pn5/4P3/P1N1BB2/1P3PPP/R2Q1RK1 w - - 0 15",
    "4k2r/2p2pp1/2p2n2/4q1Bp/Pp2pQb1/8/1PP3P1/3RK2R b k - 0 21",
    "r5k1/1pn3bp/2p1N1p1/p7/P1Q2B2/2P3P1/1P3PBP/3q2K1 w - - 1 23",
    "5r2/6pk/R2n2r1/3Q1b1p/1P1Pp2q/4P2P/3B1PBK/6R1 w - - 10 29",
    "r2qk2r/1pp2pbp/2n3p1/p3pP2/8/PPn4P/1BQP1PP1/R3KBNR b KQkq - 0 11",
    "3b1rk1/5pp1/p2p1n2/1p2pP2/1P2b1P1/PBB1Q3/2P4K/3R1R2 b - - 0 26",
    "rnbkq1nr/p5p1/1pp2p1p/3Pp3/1b1P3P/N3P3/PP3PP1/R1BQKBNR w Q - 1 11",
    "r3k3/pp3bpr/2p3np/5R2/N2qP3/6QP/PPPB2P1/R5K1 w q - 0 21",
    "r3r1k1/1p1q1pb1/p2p1n1p/2pPn1pb/2P3P1/PPN3QP/R1B2P1N/2B2RK1 b - - 2 22",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/5pk1/6p1/8/1R6/6P1/r4PKP/8 w - - 0 40",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/1p3pk1/p5p1/3P4/1P3P2/P3K3/8/8 w - - 0 35",
    "4r1k1/p4ppp/1p6/2p5/2P5/1P2R3/P4PPP/6K1 w - - 0 30",
    "2r3k1/p4p2/1p2p1p1/3pP2p/3P1P2/1P2K2P/P5P1/2R5 w - - 0 32",
    "3r2k1/pp3pp1/2p4p/8/2P5/1P3N1P/P4PP1/6K1 w - - 0 28",
    "8/6pk/7p/8/3Q4/6P1/5PKP/3q4 w - - 0 50",
    "8/5kp1/4p2p/3nP3/5P2/4BK2/6PP/8 w - - 0 45",
    "8/8/1k6/8/2PK4/8/8/8 w - - 0 1",
};
constexpr int N_POSITIONS = sizeof positions / sizeof positions[0];

void init(int ht_mb) {
    // The search polls the input: give it none, so that nothing typed or
    // piped changes a run.
    if (!std::freopen("/dev/null", "r", stdin)) std::exit(2);
    test_support::init_tables();
    init_processors();
    // 2 MB per side for the signature; "ht" counts both sides.
    resize_hash(ht_mb > 0 ? std::bit_floor(uint32_t(ht_mb) << 19) / 64 : 1u << 15);
    resize_eval_hash(processors[0], 1u << 16);
    resize_pawn_hash(processors[0], 1u << 14);
    book_enabled = false;
    egbb_loaded = false;
    log_enabled = false;
    thinking.pvstyle = 1;  // one statistics row per position, no thinking lines
}

// Starts the threads, every one with its tables at the bench's sizes.
void set_threads(int threads) {
    set_processors(threads);
    for (int i = 0; i < n_processors; i++) {
        resize_eval_hash(processors[i], 1u << 16);
        resize_pawn_hash(processors[i], 1u << 14);
    }
}

// Searches position i to depth; returns its nodes and sets ms to the
// search's own time (the table clearing before it left out).
uint64_t search_position(int i, int depth, double& ms) {
    if (!main_searcher.set_board(positions[i])) {
        std::fprintf(stderr, "bench: position %d rejected: %s\n", i + 1, positions[i]);
        std::exit(2);
    }
    clear_hash();
    test_support::set_depth_limit(depth);
    root_searcher->copy_position(main_searcher);
    auto start = std::chrono::steady_clock::now();
    root_searcher->search();
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return root_searcher->nodes;
}

// Limits of a search of fixed move time: the engine keeps part of it in
// hand, as it does for "st", and the iterations run until the clock stops
// them.
void set_move_time(int ms) {
    time_control.untimed_search = false;
    time_control.ponder_phase = false;
    time_control.move_time = ms;
    time_control.max_depth = NO_DEPTH_LIMIT;
    time_control.node_limit = 0;
}

// The deepest iteration of the current search that searched every root
// move. The root reports each new best move and the end of an iteration;
// the last move having been searched within the window means the iteration
// is done.
int completed_depth = 0;
void note_root_line(Searcher& s, int score) {
    const PlyState& r = s.plystack[0];
    if (r.count > 1 && r.current_index == r.count - 1 && score < r.beta)
        completed_depth = std::max(completed_depth, thinking.search_depth.load());
}

// Searches position i for ms of move time; returns its nodes, sets elapsed
// to the search's own time and depth to the deepest completed iteration.
uint64_t time_position(int i, int ms, double& elapsed, int& depth) {
    if (!main_searcher.set_board(positions[i])) {
        std::fprintf(stderr, "bench: position %d rejected: %s\n", i + 1, positions[i]);
        std::exit(2);
    }
    clear_hash();
    set_move_time(ms);
    root_searcher->copy_position(main_searcher);
    completed_depth = 0;
    auto start = std::chrono::steady_clock::now();
    root_searcher->search();
    elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    depth = completed_depth;
    return root_searcher->nodes;
}

// Reads "D1,D2,..." into depths (0 where missing); false on anything else.
bool parse_depths(const char* text, int* depths) {
    for (int i = 0; i < N_POSITIONS; i++) depths[i] = 0;
    for (int i = 0; *text; i++) {
        char* end;
        long d = std::strtol(text, &end, 10);
        if (end == text || d < 0 || d > 60 || i >= N_POSITIONS || (*end && *end != ',')) return false;
        depths[i] = int(d);
        text = *end ? end + 1 : end;
    }
    return true;
}

}  // namespace

// bench movetime MS [threads [ht]]
int run_move_time(int argc, char** argv) {
    const int ms = argc > 2 ? std::atoi(argv[2]) : 0;
    if (ms < 1 || ms > 3600000) {
        std::fprintf(stderr, "bench: movetime wants milliseconds from 1 to 3600000\n");
        return 2;
    }
    int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    if (threads < 1 || threads > MAX_PROCESSORS) threads = 1;
    init(argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 4096) : 0);
    if (threads > 1) set_threads(threads);
    thinking_line_printer = note_root_line;
    uint64_t total = 0;
    double total_ms = 0;
    // Positions that end at the depth limit (a few endgames do, in
    // milliseconds) would swamp the mean depth: they stay out of it.
    long depth_sum = 0;
    int at_limit = 0;
    for (int i = 0; i < N_POSITIONS; i++) {
        double elapsed;
        int depth;
        uint64_t nodes = time_position(i, ms, elapsed, depth);
        std::printf("position %d %llu %.1f depth %d\n", i + 1, (unsigned long long)nodes, elapsed,
                    depth);
        total += nodes;
        total_ms += elapsed;
        if (depth >= NO_DEPTH_LIMIT)
            at_limit++;
        else
            depth_sum += depth;
    }
    thinking_line_printer = nullptr;
    const int counted = N_POSITIONS - at_limit;
    std::printf("positions %d movetime %d threads %d\n", N_POSITIONS, ms, n_processors);
    std::printf("nodes %llu, time %.2f s, %.0f nodes per second\n", (unsigned long long)total,
                total_ms / 1000, total / (total_ms > 0 ? total_ms / 1000 : 1e-9));
    std::printf("mean depth %.2f over %d positions (%d at the depth limit left out)\n",
                counted ? double(depth_sum) / counted : 0.0, counted, at_limit);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "movetime") == 0) return run_move_time(argc, argv);
    bool repeat = argc > 1 && std::strcmp(argv[1], "repeat") == 0;
    int depths[N_POSITIONS];
    const bool listed = argc > 1 && std::strcmp(argv[1], "depths") == 0;
    if (listed && (argc < 3 || !parse_depths(argv[2], depths))) {
        std::fprintf(stderr, "bench: depths wants D1,D2,... with each from 0 to 60\n");
        return 2;
    }
    const int arg0 = listed ? 2 : 1 + repeat;  // where the depth or the list stands
    int depth = 9;
    if (!listed && argc > arg0) depth = std::atoi(argv[arg0]);
    if (depth < 1 || depth > 60) depth = 9;
    int threads = 1;
    if (!repeat && argc > arg0 + 1) threads = std::atoi(argv[arg0 + 1]);
    if (threads < 1 || threads > MAX_PROCESSORS) threads = 1;
    int count = N_POSITIONS;
    if (!repeat && !listed && argc > 3) count = std::clamp(std::atoi(argv[3]), 1, N_POSITIONS);
    const int ht_mb = !repeat && argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 4096) : 0;
    if (!listed)
        for (int i = 0; i < N_POSITIONS; i++) depths[i] = depth;
    init(ht_mb);
    if (threads > 1) set_threads(threads);
    if (repeat) {
        int differ = 0;
        for (int i = 0; i < 6; i++) {
            double ms;
            uint64_t a = search_position(i, depth, ms), b = search_position(i, depth, ms);
            std::printf("position %d: %llu %llu%s\n", i + 1, (unsigned long long)a,
                        (unsigned long long)b, a == b ? "" : "  DIFFER");
            differ += a != b;
        }
        return differ ? 1 : 0;
    }
    uint64_t total = 0;
    auto t0 = std::chrono::steady_clock::now();
    int searched = 0;
    for (int i = 0; i < count; i++) {
        if (depths[i] == 0) continue;
        searched++;
        double ms;
        uint64_t nodes = search_position(i, depths[i], ms);
        std::printf("position %d %llu %.1f\n", i + 1, (unsigned long long)nodes, ms);
        total += nodes;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (listed)
        std::printf("positions %d depths %s threads %d\n", searched, argv[2], n_processors);
    else
        std::printf("positions %d depth %d threads %d\n", count, depth, n_processors);
    std::printf("Bench: %llu\n", (unsigned long long)total);
    std::printf("time %.2f s, %.0f nodes per second\n", seconds, total / (seconds > 0 ? seconds : 1e-9));
    return 0;
}
