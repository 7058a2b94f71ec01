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

#include "search/hooks.h"

// handle_messages (processor 0 serves messages while it stays PROC_IDLE, or
// until none waits; the others spin while idle), send_init and send_relax
// (which also declines the requests for work still queued), which the
// search calls, and host_id, n_hosts and host_name are declared in
// search/hooks.h.

enum MessageTag { QUIT = 0, INIT, RELAX, HELP, CANCEL, SPLIT, MERGE, PING, PONG, ABORT };

// First thing a process does. Without a launcher the engine is a job of one
// process: MPI's transport is kept to this machine, off the network, and its
// warnings off the protocol stream. Settings the user made stay. Runs the
// program again (same pid, arguments and folder) when a setting must be in
// place before the MPI libraries load.
void prepare_mpi_environment(char** argv);

// MPI_Init_thread and the process's place in the job (sets n_hosts, host_id,
// host_name). Sets a quiet single-machine transport first when no launcher
// started the process.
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

// ---- split points (called by the parallel search)

// Some process waits for work (the unlocked pre-test of a split).
bool hosts_waiting_for_work();
// Hands the next moves of the node of s (when it has more than
// CLUSTER_SPLIT_DEPTH plies to go), one each, to the processes waiting for
// work, and records them in s's host_workers. Caller holds split_lock.
void split_to_hosts(Searcher& s);
// Fills the record of the next move of the node of s that is not pruned;
// false when none is left. Takes s's lock.
struct SplitRecord;
bool next_remote_move(Searcher& s, SplitRecord& r);
// Tells the processes working for split point m to stop (QUIT). The caller
// holds m's lock.
void stop_host_workers(Searcher& m);
// The last local worker of split point m, on processor p, waits here for the
// other processes' results. Processor 0 serves messages meanwhile (and on
// the host checks input and clock); a stop (thinking.abort_search or m's stop) sends
// QUIT once to the processes still working, and the wait goes on for their
// MERGEs. Called without locks.
void wait_for_host_workers(Processor& p, Searcher& m);

// Requests for work this process sent that are not answered yet (at most 1).
extern std::atomic<int> pending_help;
