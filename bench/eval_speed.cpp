// Full evaluations per second on one core over a fixed set of positions,
// in three conditions: both hashes cold (the two slots a position uses are
// cleared before each call), the pawn hash warm with the evaluation hash
// cold, and both warm (every call an evaluation-hash hit).
//
//   eval_speed [seconds per condition]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eval/eval.h"
#include "harness/engine_setup.h"
#include "parallel/parallel.h"
#include "searcher/searcher.h"

namespace {

// Sets up one Searcher per position, then times evaluate over the whole list under each cache
// condition in turn. The boards share the hash tables of processors[0], which are sized once, then
// emptied and refilled before each condition so that nothing carries over from the last. During
// timing, slots are cleared just before the call that would use them, which keeps a condition cold
// however often the list repeats.
const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -",
    "rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq -",
    "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQ -",
    "r2q1rk1/pp2bppp/2np1n2/4p3/4P1b1/1NN1B3/PPP1BPPP/R2QK2R w KQ -",
    "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N1P/PP1P1PP1/RNBQR1K1 b - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/2R2RK1 w - -",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - -",
    "3r1rk1/pp3ppp/2n1b3/q1pp4/8/P1PBPN2/2Q2PPP/R4RK1 b - -",
    "r2qr1k1/1b1nbppp/p2p1n2/1p2p3/3PP3/2P2N1P/PPBN1PP1/R1BQR1K1 w - -",
    "1r2r1k1/5ppp/p1pq4/3p4/3P1b2/2P2N2/PQ3PPP/R3R1K1 w - -",
    "2kr3r/ppp2ppp/2n5/2b1p3/4P1n1/2NP1N2/PPP2PPP/R1B1K2R w KQ -",
    "r4rk1/pp1b1ppp/2n1pn2/q7/1bBP4/2N2N2/PP1BQPPP/R4RK1 w - -",
    "6k1/pp3ppp/4p3/8/8/4P3/PP3PPP/6K1 w - -",
    "8/5pk1/6p1/3p4/3P4/6P1/5PK1/8 w - -",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - -",
    "8/p4k2/1p6/8/8/6P1/5PKP/8 b - -",
    "4r1k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "8/5pk1/8/4R3/8/5r2/5PK1/8 w - -",
    "8/8/3k4/8/3BK3/8/3N4/8 w - -",
    "8/8/8/4k3/8/1B6/P7/4K3 w - -",
    "4k3/8/8/8/4B3/8/8/4K1N1 w - -",
    "8/2b5/3k4/8/2PP4/3K4/8/4B3 w - -",
    "r5k1/5ppp/8/8/8/8/5PPP/2B3K1 w - -",
    "6k1/5p2/6p1/8/2q5/8/5PPP/3Q2K1 w - -",
    "2q3k1/5ppp/8/8/8/8/5PPP/2Q1R1K1 b - -",
    "8/3k4/8/2n5/8/8/PP3PPP/4K3 w - -",
    "1k6/8/8/8/8/8/6P1/3QK3 w - -",
    "8/8/1P6/8/8/8/5k2/K7 w - -",
    "6k1/8/8/8/1P6/8/8/K7 b - -",
    "r1b1k2r/ppq2ppp/2nbpn2/3p4/2PP4/2NBPN2/PP3PPP/R1BQK2R w KQkq -",
    "rn1qk2r/pbppbppp/1p2pn2/8/2PP4/5NP1/PP2PPBP/RNBQ1RK1 w kq -",
    "r1bqr1k1/pp3pbp/2pp1np1/4p3/2PPP3/2N2N1P/PP2BPP1/R1BQR1K1 b - -",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - -",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -",
    "1QQQQQQK/8/8/8/8/8/8/k1qqqqqq w - -",
};

// The flags say what is cleared before each call. clear_pawn_slot takes effect only together with
// clear_eval_slot; alone it would clear nothing.
struct Condition {
    const char* name;
    bool clear_pawn_slot;
    bool clear_eval_slot;
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which still runs one batch per condition.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    test_support::init_tables();
    const uint32_t eval_count = 1 << 16, pawn_count = 1 << 16;
    resize_eval_hash(processors[0], eval_count);
    resize_pawn_hash(processors[0], pawn_count);

    std::vector<Searcher*> boards;
    for (const char* fen : positions) {
        Searcher* s = new Searcher;
        // Ties the board to processors[0], the one whose tables are resized above and cleared
        // below.
        s->processor_id = 0;
        if (!s->set_board(fen)) {
            std::fprintf(stderr, "bad position: %s\n", fen);
            return 1;
        }
        boards.push_back(s);
    }

    std::printf("%zu positions, evaluation hash %u entries, pawn hash %u entries;\n"
                "cold: the two slots a position maps to are zeroed before each call\n",
                boards.size(), eval_count, pawn_count);

    const Condition conditions[] = {
        {"both hashes cold", true, true},
        {"pawn hash warm, evaluation hash cold", false, true},
        {"both hashes warm", false, false},
    };
    // Being volatile, it forces each result to be stored, so the compiler cannot drop the
    // evaluations as unused.
    volatile int sink = 0;
    for (const Condition& c : conditions) {
        // Must come before the untimed pass below, which then leaves entries for these positions
        // alone.
        clear_eval_tables(processors[0]);
        for (Searcher* s : boards) evaluate(*s, EVAL_FULL);  // fills the tables
        uint64_t calls = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            // The clock is read once per 100 rounds, or 4000 calls for the 40 positions, so its
            // cost hardly shows in the rate.
            for (int rep = 0; rep < 100; rep++) {
                for (Searcher* s : boards) {
                    if (c.clear_pawn_slot && c.clear_eval_slot) {
                        clear_eval_slots(*s);
                    } else if (c.clear_eval_slot) {
                        // Only the evaluation entry is emptied, so evaluate has to compute again
                        // but can still find its pawn entry. The slot is worked out with the same
                        // eval_count that sized the table; another count could pick a different
                        // slot.
                        processors[0].eval_table[eval_hash_slot(eval_hash_key(*s), eval_count)] =
                            EvalHashEntry{};
                    }
                    sink = sink + evaluate(*s, EVAL_FULL);
                }
                calls += boards.size();
            }
            // Taken after the whole batch, so the overrun past the requested seconds is in both
            // calls and elapsed and does not skew the rate. The time spent clearing slots is
            // included too, which makes the cold figures slightly low.
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < seconds);
        // For example, 1000 batches make 4,000,000 calls; in 2.0 s that prints 2000000.
        std::printf("%-40s %10.0f evaluations/s\n", c.name, calls / elapsed);
    }
    return 0;
}
