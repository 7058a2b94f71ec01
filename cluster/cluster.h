// Cluster search over MPI: message tags, start-up and shutdown of the MPI
// job, and the host's and workers' message handling.
#pragma once

#include <cstdint>

#include "search/hooks.h"

// handle_messages, send_init and send_relax, which the search calls, and
// host_id, n_hosts and host_name are declared in search/hooks.h.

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
void finalize_mpi();
bool mpi_initialized();
void init_cluster_datatypes();

// Tells every other process of the job to stop (ABORT) and prints
// "Process [r/n] terminated." for every rank, this one included. A rank is
// sent ABORT only once, however often this runs; print_lines false sends
// without the lines (the end of input).
void send_abort_all(bool print_lines = true);

