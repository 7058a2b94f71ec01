// Cluster search over MPI: message tags, start-up and shutdown of the MPI
// job, and the host's and workers' message handling.
#pragma once

#include <cstdint>

struct Processor;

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

// Worker ranks: serve the host's messages until told to stop.
void handle_messages(Processor& p);

// Host side of each search: the position (FEN of a position some moves back,
// and the moves since) to every worker at the start (INIT), rest at the end (RELAX).
void send_init(const char* fen, const uint32_t* moves, int move_count);
void send_relax();
