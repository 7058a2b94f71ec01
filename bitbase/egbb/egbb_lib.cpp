// The endgame bitbase library egbbso64.so: distance to mate for every
// position of every ending with up to four men, from tables generated once
// by retrograde analysis and kept as files in the library's folder.
//
// Entry points (C linkage):
//   load_egbb_5men(path, cache bytes, load type): load type 0 loads nothing;
//     1, 2 and 3 copy every 3- and 4-men table found in path into memory
//     and generate the missing ones there first, on all cores, printing
//     progress; a file that fails its checks (size, header, checksum) is
//     named in a line and generated anew. The cache size is not used: the
//     tables are held whole.
//   probe_egbb_5men(side to move, white king, black king, three (piece,
//     square) pairs): engine piece codes (king 1 .. pawn 6, black + 6),
//     squares a1 = 0 .. h8 = 63, unused slots (0, 0). Answers 0 for a draw,
//     10000 - 40 * plies to mate when the side to move wins, the negative
//     when it loses (no win below 5640), and 99999 for material it does not
//     hold or an impossible position. En passant rights are not known: the
//     answer is that of the position without them.
//   egbb_probe_count(), egbb_reset_probe_count(): probes made, for tests.
// MORVANE_EGBB_NOOP set (and not "0") when loading: nothing is loaded and
// every probe answers 99999.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"

using namespace egbb;

namespace {

constexpr int NOT_AVAILABLE = 99999;
constexpr int MAX_PLIES = 109;  // 10000 - 40 * 109 = 5640

// The probe counter, spread over cache lines so that threads probing at
// once do not contend for one: each thread counts in the slot its thread
// handle picks. (No thread_local: the library is loaded and unloaded at run
// time, and the thread-local storage of an unloaded library is left behind
// in every thread.)
struct alignas(64) CounterSlot {
    std::atomic<long long> n{0};
};
CounterSlot counter_slots[64];

void count_probe() {
    // Thread handles are the addresses of page-aligned thread blocks.
    const uintptr_t self = uintptr_t(pthread_self());
    const unsigned slot = unsigned((self >> 12) ^ (self >> 20)) % 64;
    counter_slots[slot].n.fetch_add(1, std::memory_order_relaxed);
}

long long probe_count() {
    long long sum = 0;
    for (const CounterSlot& c : counter_slots) sum += c.n.load(std::memory_order_relaxed);
    return sum;
}

void reset_probe_count() {
    for (CounterSlot& c : counter_slots) c.n.store(0, std::memory_order_relaxed);
}
std::atomic<bool> loaded{false};

// The CPUs the process may use, or fewer when MORVANE_EGBB_THREADS asks so.
int core_count() {
    cpu_set_t set;
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                           : int(sysconf(_SC_NPROCESSORS_ONLN));
    cpus = std::max(1, cpus);
    const char* e = std::getenv("MORVANE_EGBB_THREADS");
    long asked = e ? std::strtol(e, nullptr, 10) : 0;
    return asked > 0 ? int(std::min(asked, long(cpus))) : cpus;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void load_all(const std::string& dir) {
    std::vector<Table>& tables = all_tables();
    std::vector<Table*> missing;
    for (Table& t : tables)
        if (read_table(t, table_path(dir, t)) != TableFile::READ) missing.push_back(&t);
    if (missing.empty()) return;

    // One process generates at a time; another one waiting here then finds
    // the files made.
    std::string lock_name = (dir.empty() ? std::string(".") : dir) + "/egbb.lock";
    int lock = open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    int threads = core_count();
    auto t0 = std::chrono::steady_clock::now();
    bool announced = false;
    int done = 0, total = int(missing.size());
    for (Table* t : missing) {
        ++done;
        std::string file = table_path(dir, *t), why;
        TableFile found = read_table(*t, file, &why);
        if (found == TableFile::READ) continue;
        if (!announced) {
            std::printf("egbb: generating %d tables in %s on %d threads\n", total, dir.c_str(), threads);
            announced = true;
        }
        // A file that fails its checks is made anew like a missing one.
        if (found == TableFile::FAILED) std::printf("egbb: %s not taken: %s\n", file.c_str(), why.c_str());
        std::fflush(stdout);
        auto t1 = std::chrono::steady_clock::now();
        if (!generate_table(*t, threads)) {
            std::printf("egbb: %s could not be generated\n", t->name.c_str());
        } else {
            bool saved = save_table(*t, file);
            std::printf("egbb: %s %.1fs (%d/%d)%s\n", t->name.c_str(), seconds_since(t1), done, total,
                        saved ? "" : ", not saved: kept in memory");
        }
        std::fflush(stdout);
    }
    if (announced) {
        std::printf("egbb: tables generated in %.1fs\n", seconds_since(t0));
        std::fflush(stdout);
    }
    if (lock >= 0) close(lock);
}

bool noop_requested() {
    const char* e = std::getenv("MORVANE_EGBB_NOOP");
    return e && *e && std::strcmp(e, "0") != 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void load_egbb_5men(char* path, int cache_size, int load_type) {
    (void)cache_size;
    unload_tables();
    loaded = false;
    reset_probe_count();
    if (load_type <= 0 || noop_requested()) return;
    std::string dir = path ? path : "";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    load_all(dir);
    loaded.store(true, std::memory_order_release);
}

__attribute__((visibility("default"))) int probe_egbb_5men(int player, int w_king, int b_king, int piece1,
                                                           int square1, int piece2, int square2, int piece3,
                                                           int square3) {
    count_probe();
    if (!loaded.load(std::memory_order_acquire) || (player != 0 && player != 1)) return NOT_AVAILABLE;
    int type[MAX_MEN], colour[MAX_MEN], sq[MAX_MEN], n = 0;
    const int piece[5] = {KING, KING + 6, piece1, piece2, piece3};
    const int square[5] = {w_king, b_king, square1, square2, square3};
    uint64_t occ = 0;
    for (int i = 0; i < 5; ++i) {
        if (i >= 2 && piece[i] == 0) {
            if (square[i] != 0) return NOT_AVAILABLE;
            continue;
        }
        if (square[i] < 0 || square[i] > 63 || piece[i] < 1 || piece[i] > 12) return NOT_AVAILABLE;
        int ty = piece[i] > 6 ? piece[i] - 6 : piece[i];
        if (i >= 2 && ty == KING) return NOT_AVAILABLE;
        if (ty == PAWN && (square[i] < 8 || square[i] > 55)) return NOT_AVAILABLE;
        if (occ >> square[i] & 1) return NOT_AVAILABLE;
        occ |= 1ULL << square[i];
        type[n] = ty, colour[n] = piece[i] > 6 ? BLACK : WHITE, sq[n++] = square[i];
    }
    // The side not to move must not stand in check (kings side by side
    // included).
    int other_king = player == WHITE ? 1 : 0;
    if (attacked(n, type, colour, sq, occ, sq[other_king], player, -1)) return NOT_AVAILABLE;
    int b = probe_men(n, type, colour, sq, player);
    if (b < 0) return NOT_AVAILABLE;
    if (b == 0) return 0;
    int plies = std::min(b - 1, MAX_PLIES);
    int v = 10000 - 40 * plies;
    return (b - 1) % 2 == 1 ? v : -v;
}

__attribute__((visibility("default"))) long long egbb_probe_count(void) { return probe_count(); }

__attribute__((visibility("default"))) void egbb_reset_probe_count(void) { reset_probe_count(); }
}
