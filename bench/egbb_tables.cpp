// The bitbase library's tables and probe speed: for each 3- and 4-men table,
// the positions (up to symmetry, either side to move) won, drawn and lost for
// the side to move, and the longest mate for each colour in moves; then
// probes per second from one thread and from eight threads at once.
//   build/bench/egbb_tables [folder]   (default run/egbb/: library and tables)
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Load = void (*)(char*, int, int);
using Probe = int (*)(int, int, int, int, int, int, int, int, int);
// Filled in once by main, before the scan and before the threads start, which then read it without
// a lock.
Probe probe = nullptr;

// Men after the first k are white, those after the second black. No name has more than two besides
// the kings, so they fit the three slots of sq and pc.
const char* const TABLES[] = {"kqk",  "krk",  "kbk",  "knk",  "kpk",  "kqqk", "kqrk", "kqbk", "kqnk",
                              "krrk", "krbk", "krnk", "kbbk", "kbnk", "knnk", "kqkq", "kqkr", "kqkb",
                              "kqkn", "krkr", "krkb", "krkn", "kbkb", "kbkn", "knkn", "kqpk", "krpk",
                              "kbpk", "knpk", "kqkp", "krkp", "kbkp", "knkp", "kppk", "kpkp"};

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "run/egbb/";
    // The added slash lets the folder be given without one; doubling it, as the default does, is
    // harmless in a path.
    std::string file = dir + "/egbbso64.so";
    void* lib = dlopen(file.c_str(), RTLD_LAZY);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    Load load = reinterpret_cast<Load>(dlsym(lib, "load_egbb_5men"));
    probe = reinterpret_cast<Probe>(dlsym(lib, "probe_egbb_5men"));
    if (!load || !probe) return 1;
    auto t0 = std::chrono::steady_clock::now();
    load(dir.data(), 0, 1);
    std::printf("loaded in %.2fs\n\n%-6s %10s %10s %10s %10s %8s %8s\n", seconds(t0), "table", "positions", "won",
                "drawn", "lost", "white", "black");
    long long total_probes = 0;
    double total_time = 0;
    for (const char* name : TABLES) {
        std::vector<int> pieces;
        bool pawns = false;
        // The first k raises this to 0 (white) and the second to 1 (black), so "kqkr" gives the
        // codes 2 for the queen and 3 + 6 = 9 for the rook.
        int colour = -1;
        for (const char* c = name; *c; ++c) {
            if (*c == 'k') {
                ++colour;
                continue;
            }
            int type = int(std::string(" kqrbnp").find(*c));
            pawns |= type == 6;
            pieces.push_back(type + 6 * colour);
        }
        long long positions = 0, won = 0, lost = 0, probes = 0;
        int longest[2] = {0, 0};  // plies, by the winning colour
        int sq[3] = {0, 0, 0}, pc[3] = {0, 0, 0};
        for (size_t i = 0; i < pieces.size(); ++i) pc[i] = pieces[i];
        auto t1 = std::chrono::steady_clock::now();
        // Level i owns sq[i] and tries all 64 squares; past the last man it probes with either
        // side to move. Unused slots stay 0. It is a std::function because a lambda cannot call
        // itself by its own name.
        std::function<void(size_t, int, int)> place = [&](size_t i, int wk, int bk) {
            if (i < pieces.size()) {
                for (sq[i] = 0; sq[i] < 64; ++sq[i]) place(i + 1, wk, bk);
                return;
            }
            for (int stm = 0; stm < 2; ++stm) {
                ++probes;
                int v = probe(stm, wk, bk, pc[0], sq[0], pc[1], sq[1], pc[2], sq[2]);
                // Nothing here tests legality, so men may share a square. This value marks an
                // entry to leave out of the positions, though the probe still counts towards the
                // speed.
                if (v == 99999) continue;
                ++positions;
                if (v == 0) continue;
                (v > 0 ? won : lost)++;
                // The score loses 40 a ply from 10000: 9320 gives 680 / 40 = 17 plies, printed as
                // (17 + 1) / 2 = 9 moves.
                int plies = (10000 - (v > 0 ? v : -v)) / 40;
                // The sign is from the side to move's view, so a negative value with black to move
                // is a white win.
                int winner = v > 0 ? stm : 1 - stm;
                if (plies > longest[winner]) longest[winner] = plies;
            }
        };
        for (int wk = 0; wk < 64; ++wk) {
            int f = wk & 7, r = wk >> 3;
            // Mirroring confines the white king to files a to d, and without pawns also to the
            // triangle a1-d1-d4: 10 squares instead of 32. Pawns have a direction, which rules out
            // the other reflections. A pawnless four-men table thus takes 10 * 64 * 64 * 64 * 2 =
            // 5,242,880 probes.
            if (f > 3 || (!pawns && r > f)) continue;
            for (int bk = 0; bk < 64; ++bk) place(0, wk, bk);
        }
        total_time += seconds(t1);
        total_probes += probes;
        std::printf("%-6s %10lld %10lld %10lld %10lld %8d %8d\n", name, positions, won,
                    positions - won - lost, lost, (longest[0] + 1) / 2, (longest[1] + 1) / 2);
    }
    std::printf("\nlongest mates in moves, by the winning colour; positions up to symmetry\n");
    std::printf("table scan: %.1f million probes/s on one thread\n", total_probes / total_time / 1e6);

    // Random 4-men positions (most of them legal), from 1 and 8 threads.
    std::vector<std::array<int, 6>> positions;
    // The fixed seed gives each run the same positions.
    std::mt19937 rng(1);
    // Pairs in the codes built above: {2, 9} is queen against rook, {4, 5} bishop and knight
    // against the bare king.
    const int mats[][2] = {{2, 9}, {3, 11}, {6, 12}, {4, 5}, {3, 12}};
    for (int i = 0; i < 1 << 20; ++i) {
        const int* m = mats[i % 5];
        // Men other than kings stand on squares 8 to 55, the second to seventh ranks, since some
        // are pawns.
        positions.push_back({int(rng() % 64), int(rng() % 64), m[0], int(8 + rng() % 48), m[1], int(8 + rng() % 48)});
    }
    for (int threads : {1, 8}) {
        std::atomic<long long> sink{0};
        auto t2 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        const int rounds = 4;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                long long s = 0;
                for (int r = 0; r < rounds; ++r)
                    for (size_t i = 0; i < positions.size(); ++i) {
                        // Each thread starts 4099 positions after the previous one and wraps
                        // round, so they don't walk the same entries in step.
                        const auto& p = positions[(i + size_t(t) * 4099) % positions.size()];
                        s += probe(int(i & 1), p[0], p[1], p[2], p[3], p[4], p[5], 0, 0);
                    }
                // Added once per thread, which keeps writes to the shared atomic out of the timed
                // loop.
                sink += s;
            });
        for (std::thread& th : pool) th.join();
        double s = seconds(t2);
        std::printf("random 4-men probes: %.1f million/s with %d thread%s (%u cores online)\n",
                    double(threads) * rounds * double(positions.size()) / s / 1e6, threads, threads > 1 ? "s" : "",
                    std::thread::hardware_concurrency());
    }
    return 0;
}
