// Processor records and their threads, and the searcher-block pool. A
// processor's loop, idle states included, is run_search (search/).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "console/console.h"
#include "eval/eval.h"
#include "parallel/parallel.h"
#include "search/search.h"

Processor processors[MAX_PROCESSORS];
int n_processors = 1;
std::atomic<int> n_idle{0};
std::atomic<int> n_starving{0};
Searcher searcher_blocks[MAX_SEARCHER_BLOCKS];
std::atomic<int> SMP_SPLIT_DEPTH{4};
std::atomic<int> CLUSTER_SPLIT_DEPTH{8};

namespace {

// Parked threads sleep on park_signal, not in steps of a millisecond: seven
// of them waking a thousand times a second each would cost a few percent of
// a core between searches.
std::mutex park_mutex;
std::condition_variable park_signal;

std::thread threads[MAX_PROCESSORS];

// Threads still running at exit would race with the destructors of the
// objects they use: they are ended and joined before `threads` goes.
struct JoinAtExit {
    ~JoinAtExit() { stop_processor_threads(); }
} join_at_exit;

}  // namespace

void wait_while_parked(Processor& p) {
    std::unique_lock<std::mutex> guard(park_mutex);
    // A wake between the test and the wait is not lost: the waker takes
    // park_mutex before it signals. The timeout is only a fallback; on a
    // virtual machine each timed wake costs tens of microseconds, so seven
    // threads looking every 10 ms took 5 % of a core between searches.
    while (p.load_state() == PROC_PARKED) park_signal.wait_for(guard, std::chrono::milliseconds(50));
}

void wake_parked_processors() {
    { std::lock_guard<std::mutex> guard(park_mutex); }
    park_signal.notify_all();
}

void init_processors() {
    stop_processor_threads();
    n_idle = 0;
    n_processors = 1;
    reset_block_pool();
    for (Searcher& s : searcher_blocks) {
        s.stop = 0;
        s.cutoff_signalled = 0;
        s.processor_id = 0;
        s.master = nullptr;
        s.n_workers = 0;
        for (Searcher*& w : s.workers) w = nullptr;
        s.n_host_workers = 0;
    }
    Processor& p = processors[0];
    resize_eval_hash(p, 0);
    resize_pawn_hash(p, 0);
    Searcher& root = searcher_blocks[0];
    root.processor_id = 0;
    p.searcher = &root;
    p.set_state(PROC_WORKING);
    root_searcher = &root;
}

bool start_thread(int i) {
    Processor& p = processors[i];
    // Tables first: a processor whose thread runs has its tables.
    if (!resize_eval_hash(p, 0) || !resize_pawn_hash(p, 0)) {
        free_eval_tables(p);
        return false;
    }
    p.searcher = nullptr;
    p.set_state(PROC_STARTING);
    try {
        threads[i] = std::thread(run_search, std::ref(p));
    } catch (const std::system_error&) {
        p.set_state(PROC_GONE);
        free_eval_tables(p);
        return false;
    }
    while (p.load_state() == PROC_STARTING) std::this_thread::yield();
    return true;
}

void remove_processor(Processor& p) {
    // The thread is joined before its tables go: otherwise a thread still
    // asleep in its parked state could wake into a restart of the same
    // processor and live on beside the new one.
    p.set_state(PROC_GONE);
    wake_parked_processors();
    std::thread& t = threads[&p - processors];
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    p.searcher = nullptr;
    free_eval_tables(p);
}

void set_processors(int n) {
    if (n < 1) n = 1;
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    if (n_processors < n) {
        // Start them all before the first line, so that a failure leaves
        // the count as it was.
        int started[MAX_PROCESSORS], n_started = 0;
        for (int i = 1; i < MAX_PROCESSORS && n_processors + n_started < n; i++) {
            if (processors[i].load_state() != PROC_GONE) continue;
            if (!start_thread(i)) {
                for (int k = n_started - 1; k >= 0; k--) remove_processor(processors[started[k]]);
                print("Error (thread %d not started): mt %d\n", i, n);
                return;
            }
            started[n_started++] = i;
        }
        for (int k = 0; k < n_started; k++) {
            n_processors++;
            print("+ Thread %d started.\n", started[k]);
        }
    }
    for (int i = MAX_PROCESSORS - 1; i >= 1 && n < n_processors; i--) {
        if (processors[i].load_state() == PROC_GONE) continue;
        remove_processor(processors[i]);
        n_processors--;
        print("- Thread %d terminated.\n", i);
    }
}

void stop_processor_threads() {
    for (int i = MAX_PROCESSORS - 1; i >= 1; i--)
        if (threads[i].joinable()) remove_processor(processors[i]);
    n_processors = 1;
}

int blocks_in_use() {
    std::lock_guard<SpinLock> guard(split_lock);
    return MAX_SEARCHER_BLOCKS - free_block_count();
}
