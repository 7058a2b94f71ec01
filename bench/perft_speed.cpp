// Legal-tree speed of the board: generate, filter with the legality test,
// and make and take back every move down to the leaves, on one core.
// Usage: perft_speed [depth-start depth-kiwipete]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "harness/move_lists.h"
#include "searcher/searcher.h"

namespace {

void run(const char* name, const char* fen, int depth) {
    auto s = std::make_unique<Searcher>();
    if (!s->set_board(fen)) std::exit(1);
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t nodes = test_support::count_legal(*s, depth);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-9s depth %d: %llu nodes in %.2f s, %.1f million nodes per second\n", name, depth,
                (unsigned long long)nodes, seconds, nodes / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const int start_depth = argc > 1 ? std::atoi(argv[1]) : 6;
    const int kiwipete_depth = argc > 2 ? std::atoi(argv[2]) : 5;
    run("start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", start_depth);
    run("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", kiwipete_depth);
    return 0;
}
