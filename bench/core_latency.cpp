// How long one cache line takes to go from one core to another: two threads,
// pinned to a pair of the cores this program may run on, hand a counter back
// and forth, and half the round trip is the pair's figure. The threads' search
// pays this at every shared write another core reads next (split points,
// locks, the idle counts, table buckets), so it belongs beside any thread
// scaling figure. On a virtual machine the cores can move between physical
// cores, dies and caches at any time; the spread of the pairs shows it.
//
//   build/bench/core_latency [round-trips-per-pair] [-m]
//
// Prints the median, lowest and highest one-way time over all ordered pairs
// and the share of pairs within twice the lowest; -m adds the matrix (rows:
// the core that starts each round trip).
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// One-way nanoseconds between cores a and b.
double one_way_ns(int a, int b, int trips) {
    alignas(64) std::atomic<int> turn{0};
    std::atomic<bool> pinned{true};
    std::thread echo([&] {
        if (!pin(b)) pinned = false;
        for (int i = 0; i < trips; i++) {
            while (turn.load(std::memory_order_acquire) != 2 * i + 1) {}
            turn.store(2 * i + 2, std::memory_order_release);
        }
    });
    if (!pin(a)) pinned = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < trips; i++) {
        turn.store(2 * i + 1, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != 2 * i + 2) {}
    }
    const auto end = std::chrono::steady_clock::now();
    echo.join();
    if (!pinned) return -1;
    return std::chrono::duration<double, std::nano>(end - start).count() / trips / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int trips = 20000;
    bool matrix = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-m") == 0)
            matrix = true;
        else if (std::atoi(argv[i]) > 0)
            trips = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: core_latency [round-trips-per-pair] [-m]\n");
            return 2;
        }
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.size() < 2) {
        std::printf("cores %zu: no pair to measure\n", cpus.size());
        return 0;
    }

    std::vector<double> all;
    std::vector<std::vector<double>> table(cpus.size(), std::vector<double>(cpus.size(), 0));
    for (size_t i = 0; i < cpus.size(); i++)
        for (size_t j = 0; j < cpus.size(); j++) {
            if (i == j) continue;
            const double ns = one_way_ns(cpus[i], cpus[j], trips);
            if (ns < 0) {
                std::fprintf(stderr, "cannot pin a thread to core %d or %d\n", cpus[i], cpus[j]);
                return 1;
            }
            table[i][j] = ns;
            all.push_back(ns);
        }
    if (matrix) {
        std::printf("%5s", "");
        for (int c : cpus) std::printf("%5d", c);
        std::printf("\n");
        for (size_t i = 0; i < cpus.size(); i++) {
            std::printf("%5d", cpus[i]);
            for (size_t j = 0; j < cpus.size(); j++)
                i == j ? std::printf("%5s", "-") : std::printf("%5.0f", table[i][j]);
            std::printf("\n");
        }
    }
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    const double lowest = sorted.front();
    const auto near = std::count_if(all.begin(), all.end(), [&](double x) { return x <= 2 * lowest; });
    std::printf("core-to-core: cores %zu, one way median %.0f ns, lowest %.0f, highest %.0f, "
                "pairs within twice the lowest %.0f %%\n",
                cpus.size(), sorted[sorted.size() / 2], lowest, sorted.back(),
                100.0 * double(near) / double(all.size()));
    return 0;
}
