// What the search shares with the layers above it. The search names these
// here; the front end (engine/), the threads (parallel/) and the cluster
// (cluster/) define them. So the search calls upward at run time (input
// polled inside the search, a split handing work to a thread or a process)
// without including anything that stands above it.
#pragma once

#include <atomic>
#include <cstdint>

#include "searcher/searcher.h"

// ---------------------------------------------------------------- thinking state (engine/)

// The clocks, time-control settings, search limits and the untimed-search
// and ponder flags. Set by the commands; the root search reads the limits
// and has set_search_time (engine/time_control.cpp) fill them.
struct TimeControl {
    int control_moves = 10;
    int increment = 0;
    int engine_time = 60000;
    int opponent_time = 60000;
    int move_time = 16777216;
    int max_depth = 64;
    int search_time = 0;
    int max_time = 0;
    bool untimed_search = false;
    bool ponder_phase = false;
    // Limits that only a UCI "go" sets (0: none): the moves left until the
    // next time control, counted by the GUI, and the nodes of the search.
    int moves_to_go = 0;
    uint64_t node_limit = 0;
    // Milliseconds taken off the clock before the allocation: the time the
    // move takes to reach the clock of a GUI or a server over a network.
    int move_overhead = 0;

    void set_search_time(int h);
};
constexpr int NO_MOVE_TIME = 16777216;
constexpr int NO_DEPTH_LIMIT = 64;

extern TimeControl time_control;

// The state of the thinking that the search reads and keeps. The flags and
// counts that another thread may read while a search runs are atomic.
struct Thinking {
    std::atomic<bool> abort_search{false};  // ends the search at once ("?", the clock)
    std::atomic<int> poll_interval{5000};   // nodes between two input checks
    int search_start = 0;                   // get_time() at the start of the search
    std::atomic<int> search_depth{0};       // the iteration in plies
    int root_score = 0;                     // score of the last root move that raised alpha
    int extension_count = 0;                // iterations the time limit gives after a fail low
    std::atomic<bool> quit_requested{false};
    std::atomic<bool> search_running{false};  // a search is in progress on the root searcher
    int pvstyle = 0;                          // 1: no thinking lines, tabular EPD summary
};
extern Thinking thinking;

// Called by the search on processor 0 every poll_interval nodes: runs the
// commands that arrived while the engine thinks.
void check_input(Searcher& s);

// ---------------------------------------------------------------- threads (parallel/)

// Offers the node at s.pstack for splitting; true when it split and the
// calling processor now works on a new worker searcher (processors[
// s.processor_id].searcher), which it continues at its node's state.
bool try_split(Searcher& s);

// A parked processor's thread sleeps in wait_while_parked until its state
// changes (it looks again every 50 ms at the latest); whoever takes processors
// out of PROC_PARKED calls wake_parked_processors after it.
void wait_while_parked(Processor& p);
void wake_parked_processors();

// Split-point operations used by the search state machine.
// A worker at its split node takes the split point's next move into its own
// entry (current_move, legal_moves and the picker fields); false when none is left.
bool get_split_move(Searcher& w);
// A worker failed high at the split node of m: stops m's other workers once.
void signal_cutoff(Searcher& m);
// End of a worker's search: merges it into its split point. Returns the split
// point when this worker was the last one and its processor now continues it
// (the caller stores the split node's table entry, unless the split point
// was stopped, and finishes the node), or nullptr when the processor goes idle.
Searcher* join_split(Processor& p, Searcher& w);

// ---------------------------------------------------------------- cluster (cluster/)

extern int host_id;
extern int n_hosts;  // 0 until MPI is up
extern char host_name[256];

// Worker ranks: serve the host's messages until told to stop.
void handle_messages(Processor& p);

// Host side of each search: the position (FEN of a position some moves back,
// and the moves since) to every worker at the start (INIT), rest at the end (RELAX).
void send_init(const char* fen, const uint32_t* moves, int move_count);
void send_relax();

// Nodes between two looks at the messages, at most, in a job of several
// processes (a million nodes a second: one look every millisecond).
constexpr int CLUSTER_POLL_NODES = 1000;

// Table entries of at least this many plies are sent to the other processes
// of a job that do not share this process's table (those on other machines),
// which store them in their own tables ("cluster_hash_depth").
extern std::atomic<int> CLUSTER_HASH_DEPTH;
extern std::atomic<int> hosts_apart;  // processes of the job that do not share the table
inline bool shares_hash(int depth) {
    return hosts_apart.load(std::memory_order_relaxed) > 0 &&
           depth >= CLUSTER_HASH_DEPTH.load(std::memory_order_relaxed);
}
// Called by the table after a store of such an entry (score in the table's
// node-relative form): the entry joins this thread's batch, which goes to
// every other process when full.
void share_hash_entry(int side, HashKey key, Move move, int score, int depth, int bound,
                      int mate_threat);
