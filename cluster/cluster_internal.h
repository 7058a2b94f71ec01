// What the parts of the cluster code share: the state of this process in
// the job and the steps of the host's and the workers' behaviour.
#pragma once

#include <atomic>

#include "cluster/messages.h"

// Searches (INITs) sent by the host or received by a worker; a record's
// split_id[1] names the search it belongs to.
extern std::atomic<int> search_serial;
// Worker: between INIT and RELAX. Host: between its INIT and RELAX.
extern std::atomic<bool> search_active;
// Worker: the last INIT gave a sound position (jobs can be replayed on it).
extern bool position_ready;
// The job running on processor 0, named by its source and the block index
// of the split point there.
extern std::atomic<bool> job_running;
extern int job_source;
extern int job_block;
// Worker that shares the host's table (see share_table_on_machine): it
// searches the position of the search on its own instead of asking for jobs.
bool searches_on_its_own();
extern std::atomic<bool> own_search_running;
extern int64_t own_search_nodes;
// Iterative deepening of the search's position, each iteration beyond the
// deepest the root's table entry shows, until an INIT, RELAX or ABORT stops
// it (the deepest iteration done is kept over calls until the next INIT).
void run_own_search();
// Processor 0 of a worker in its own search, at its look at messages: when
// another process has finished the iteration it is in, or a deeper one (the
// root's exact entry in the table), the iteration is aborted, and the own
// search goes on beyond it.
void check_own_iteration();
// An INIT, RELAX or ABORT came while the own search ran: it ends.
bool own_search_must_end();
// Worker: ABORT came; the process leaves once no job runs.
extern std::atomic<bool> abort_received;

// Block index of a split point in this process, or -1.
int block_index(const Searcher& s);
// The identity of a block's current hand-out to other processes: what its
// SPLITs carry as split_id[0] and its MERGEs must bring back.
int split_identity(int block);

void wake_processors();  // INIT: processors 1.. idle, wait for all
void park_processors();  // RELAX
void decline_help_requests();
void queue_help_request(int source);
// Hands moves of split points that run already to the processes waiting
// for work (a late join of other processes).
void serve_waiting_hosts();
void ask_for_work();  // HELP to a random other process, if all are idle
void ask_for_work_from(int rank);  // HELP to rank, whatever the processors do
// A SPLIT from `source` came: when it is the process asked for work, the
// request is answered, whether the job runs or is refused.
void split_answers_help(int source);
// Answers a SPLIT that is not run with a MERGE of move 0 (answer false:
// only counts it).
void refuse_job(const SplitRecord& r, int source, bool answer);
// Host: the input and clock check while processor 0 is idle or waits for
// other processes (every 5 ms at most).
void poll_host_input();
