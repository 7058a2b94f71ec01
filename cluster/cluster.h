// Cluster search over MPI: message tags, start-up and shutdown of the MPI
// job, and the host's and workers' message handling.
//
// Every process serves messages on processor 0's thread: in its idle loop
// and, during a search, every thinking.poll_interval / 4 nodes. Rank 0 (the host)
// reads the commands and runs the searches; the other ranks (workers) get
// the position at every search start (INIT), ask a random peer for work
// when idle (HELP), search single moves of deep nodes (SPLIT) and send the
// result back (MERGE). Only workers run jobs.
#pragma once

#include <atomic>
#include <cstdint>

#include "parallel/host_calls.h"
#include "search/hooks.h"

// handle_messages (processor 0 serves messages while it stays PROC_IDLE, or
// until none waits; the others spin while idle), send_init and send_relax
// (which also declines the requests for work still queued), which the
// search calls, and host_id, n_hosts and host_name are declared in
// search/hooks.h.

enum MessageTag { QUIT = 0, INIT, RELAX, HELP, CANCEL, SPLIT, MERGE, PING, PONG, ABORT, HASH };

// First thing a process does. Without a launcher the engine is a job of one
// process: MPI's transport is kept to this machine, off the network, and its
// warnings off the protocol stream. Settings the user made stay. Runs the
// program again (same pid, arguments and folder) when a setting must be in
// place before the MPI libraries load.
void prepare_mpi_environment(char** argv);

// Under a launcher MPI starts before anything else, so that every rank
// knows its place before it prints: host_id is set (n_hosts stays 0, the
// start-up file reaches no other process) and a worker's console goes to
// its log, since the launcher would merge it into the GUI's stream. False
// (and nothing done) for a process started directly.
bool start_job_early(int* argc, char*** argv);

// How a process's start-up went, up to its bitbase loader.
enum StartupOutcome { STARTUP_OK = 0, STARTUP_NO_FILE, STARTUP_STOPPED };
// Every rank of a job started early calls this once at the end of its
// start-up, whatever the outcome: true when all ranks started; otherwise
// rank 0 prints one line naming the first other rank that could not start
// (its own reason it has printed itself), MPI is finalised on every rank,
// and the result is false.
bool agree_on_start(StartupOutcome outcome);
constexpr int MAX_JOB_SIZE = 4096;

// The processes of the job on one machine probe and store one table (an MPI
// shared-memory window, with the busy marks after it) when all of them want
// it ("cluster_shared_table", default 1); table entries in batches (HASH) go
// only to the processes that do not share it. Collective: every rank runs
// it once, at the end of agree_on_start when all ranks started.
extern std::atomic<int> CLUSTER_SHARED_TABLE;
void share_table_on_machine();
bool shares_table_with(int rank);

// MPI_Init_thread (unless it ran early) and the process's place in the job
// (sets n_hosts, host_id, host_name).
void init_mpi(int* argc, char*** argv);
// Writes this process's message counts to the log, then MPI_Finalize.
void finalize_mpi();
bool mpi_initialized();
// Builds and commits the three record datatypes and checks their sizes.
void init_cluster_datatypes();

// Prints "Process [r/n] terminated." for every rank (print_lines) and tells
// every other process to end (ABORT), once however often this runs. While a
// search is running the ABORTs wait: the host sends them at its end (the
// last call, from the end of the command loop), after the search's RELAX.
void send_abort_all(bool print_lines = true);

// ---- split points: hosts_waiting_for_work, split_to_hosts (which hands
// moves only at nodes of more than CLUSTER_SPLIT_DEPTH plies, never the
// root's),
// stop_host_workers and wait_for_host_workers (processor 0 serves messages
// while it waits and, on the host, checks input and clock; a stop, by
// abort_search or m's stop, sends QUIT once to the processes still working
// and the wait goes on for their MERGEs) are declared in
// parallel/host_calls.h.

// Fills the record of the next move of the node of s that is not pruned;
// false when none is left. Takes s's lock.
struct SplitRecord;
bool next_remote_move(Searcher& s, SplitRecord& r);

// Requests for work this process sent that are not answered yet (at most 1).
extern std::atomic<int> pending_help;
