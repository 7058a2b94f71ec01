// Cluster search over MPI: message tags, start-up and shutdown of the MPI
// job, and the host's and workers' message handling.
#pragma once

#include <cstdint>

struct Processor;

enum MessageTag { QUIT = 0, INIT, RELAX, HELP, CANCEL, SPLIT, MERGE, PING, PONG, ABORT };

// MPI_Init_thread and the process's place in the job (sets n_hosts, host_id,
// host_name). Sets a quiet single-machine transport first when no launcher
// started the process.
void init_mpi(int* argc, char*** argv);
void finalize_mpi();
bool mpi_initialized();
void init_cluster_datatypes();

// Tells every process of the job to stop (ABORT), printing a line per rank.
void send_abort_all();

// Worker ranks: serve the host's messages until told to stop.
void handle_messages(Processor& p);

// Host side of each search: the position (FEN of a position some moves back,
// and the moves since) to every worker at the start (INIT), rest at the end (RELAX).
void send_init(const char* fen, const uint32_t* moves, int move_count);
void send_relax();
