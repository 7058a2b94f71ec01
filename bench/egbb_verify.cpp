// Checks every position of the bitbase library's tables against one ply of
// play (harness/egbb_checker.h): with the terminal positions right, a table
// that agrees everywhere holds the exact distances to mate. By hand only:
// about a minute on eight threads.
//   build/bench/egbb_verify [folder [table ...]]   (default run/egbb/, all tables)
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/egbb_checker.h"

using namespace test_support;

namespace {

// Loads the bitbase library, then takes the tables one at a time and hands every position the
// library answers to EgbbChecker. A table's name is parsed into piece codes, and a pool of threads
// claims pairs of king squares from a shared counter. For each pair a recursive visitor tries the
// other men on all squares, with either side to move. Workers count privately and add to the
// shared totals once per task; the main thread reads those totals after joining the pool.
const char* const TABLES[] = {"kqk",  "krk",  "kbk",  "knk",  "kpk",  "kqqk", "kqrk", "kqbk", "kqnk",
                              "krrk", "krbk", "krnk", "kbbk", "kbnk", "knnk", "kqkq", "kqkr", "kqkb",
                              "kqkn", "krkr", "krkb", "krkn", "kbkb", "kbkn", "knkn", "kqpk", "krpk",
                              "kbpk", "knpk", "kqkp", "krkp", "kbkp", "knkp", "kppk", "kpkp"};

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "run/egbb/";
    void* lib = dlopen((dir + "/egbbso64.so").c_str(), RTLD_LAZY);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto load = reinterpret_cast<void (*)(char*, int, int)>(dlsym(lib, "load_egbb_5men"));
    auto probe = reinterpret_cast<EgbbProbeFn>(dlsym(lib, "probe_egbb_5men"));
    if (!load || !probe) return 1;
    load(dir.data(), 0, 1);
    std::vector<std::string> tables;
    for (int i = 2; i < argc; ++i) tables.push_back(argv[i]);
    if (tables.empty()) tables.assign(std::begin(TABLES), std::end(TABLES));
    // hardware_concurrency may return 0 when the count is unknown; the lower bound still gives one
    // worker.
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    long long all_failures = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& name : tables) {
        std::vector<int> pieces;
        bool pawns = false;
        // The first 'k' raises this to 0 (white), the second to 1 (black). In "kqkr" the queen
        // becomes 2 and the rook 3 + 6 = 9.
        int colour = -1;
        for (char c : name) {
            if (c == 'k') {
                ++colour;
                continue;
            }
            int type = int(std::string(" kqrbnp").find(c));
            pawns |= type == 6;
            pieces.push_back(type + 6 * colour);
        }
        std::vector<int> kings;
        // Mirror images need no second visit. Pawnless tables keep the 10 king squares of the
        // triangle a1-d1-d4; pawns rule out all but the left-right mirror, leaving the 32 squares
        // of files a to d.
        for (int wk = 0; wk < 64; ++wk)
            if ((wk & 7) < 4 && (pawns || (wk >> 3) <= (wk & 7))) kings.push_back(wk);
        std::atomic<size_t> next{0};
        std::atomic<long long> positions{0}, failures{0};
        auto t1 = std::chrono::steady_clock::now();
        auto work = [&] {
            // A task number encodes both kings: without pawns, task 200 is kings[3] (d1) and black
            // king square 8 (a2). fetch_add gives each number to one thread.
            for (size_t task; (task = next.fetch_add(1)) < kings.size() * 64;) {
                int wk = kings[task / 64], bk = int(task % 64);
                long long seen = 0, bad = 0;
                int sq[3] = {0, 0, 0};
                // Each level runs one man over the board and the deepest tests the placement. Two
                // like men are visited in both orders, so such positions count twice.
                auto visit = [&](auto&& self, size_t i) -> void {
                    if (i < pieces.size() && i < 3) {
                        for (sq[i] = 0; sq[i] < 64; ++sq[i]) self(self, i + 1);
                        return;
                    }
                    Board b;
                    b.at[size_t(wk)] = 1;
                    if (b.at[size_t(bk)]) return;
                    b.at[size_t(bk)] = 7;
                    for (size_t j = 0; j < pieces.size(); ++j) {
                        if (b.at[size_t(sq[j])]) return;
                        b.at[size_t(sq[j])] = pieces[j];
                    }
                    for (b.stm = 0; b.stm < 2; ++b.stm) {
                        EgbbPosition p = position_of(b);
                        // 99999 means the library holds no such position, so it is neither counted
                        // nor checked.
                        if (probe(p.stm, p.wk, p.bk, p.piece[0], p.square[0], p.piece[1], p.square[1],
                                  p.piece[2], p.square[2]) == 99999)
                            continue;
                        ++seen;
                        EgbbChecker c{probe, ""};
                        std::string e = c.check(b);
                        // At most two messages are printed per task, but bad goes on counting.
                        if (!e.empty() && bad++ < 2) std::printf("  %s: %s\n", name.c_str(), e.c_str());
                    }
                };
                visit(visit, 0);
                positions += seen;
                failures += bad;
            }
        };
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        std::printf("%-5s %9lld positions, %lld disagree, %.1fs\n", name.c_str(), positions.load(), failures.load(), s);
        std::fflush(stdout);
        all_failures += failures;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %zu tables in %.0fs on %u threads\n", all_failures ? "DISAGREEMENTS" : "all agree",
                tables.size(), s, threads);
    return all_failures ? 1 : 0;
}
