// MPI start-up and shutdown, the stop of the whole job, and processor 0's
// message loop.
#include <cstdlib>
#include <cstring>
#include <mpi.h>
#include <unistd.h>
#include <vector>

#include "cluster/cluster.h"
#include "engine/engine.h"
#include "parallel/parallel.h"

extern char** environ;

namespace {

bool mpi_running = false;
bool abort_sent = false;

// A launcher (mpiexec, srun, ...) leaves its process-manager variables in
// the environment of every process it starts.
bool started_by_launcher() {
    static const char* const prefixes[] = {"PMI_", "PMIX_", "HYDRA_", "OMPI_", "MPI_LOCALRANKID="};
    for (char** e = environ; *e; e++)
        for (const char* prefix : prefixes)
            if (strncmp(*e, prefix, strlen(prefix)) == 0) return true;
    return false;
}

// Receives and drops a message that has no handler (yet).
void discard_message(const MPI_Status& status) {
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    std::vector<char> buffer(size_t(bytes > 0 ? bytes : 1));
    MPI_Recv(buffer.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
}

void receive_empty(const MPI_Status& status) {
    MPI_Recv(nullptr, 0, MPI_INT, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
}

// Caller holds mpi_lock; the message at `status` is waiting.
void handle_message(const MPI_Status& status) {
    switch (status.MPI_TAG) {
    case QUIT:  // stop the work taken from the sender
        receive_empty(status);
        abort_search = 1;
        break;
    case ABORT:  // the job ends
        receive_empty(status);
        for (Processor& p : processors)
            if (p.state != PROC_GONE) remove_processor(p);
        break;
    default:
        discard_message(status);
        break;
    }
}

}  // namespace

void prepare_mpi_environment(char** argv) {
    if (started_by_launcher()) return;
    // Shared memory within the process and the machine, no TCP.
    setenv("UCX_TLS", "self,sm", 0);
    // hwloc's display probe would knock at the X server's TCP ports.
    setenv("HWLOC_COMPONENTS", "-gl", 0);
    // UCX reads its log level when its library loads, before main: set it
    // and start again. Should that fail, the variable goes again, or UCX
    // would warn on stdout that it was never used.
    if (!getenv("UCX_LOG_LEVEL")) {
        setenv("UCX_LOG_LEVEL", "error", 1);
        execv("/proc/self/exe", argv);
        unsetenv("UCX_LOG_LEVEL");
    }
}

void init_mpi(int* argc, char*** argv) {
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &provided);
    mpi_running = true;
    MPI_Comm_size(MPI_COMM_WORLD, &n_hosts);
    MPI_Comm_rank(MPI_COMM_WORLD, &host_id);
    char name[MPI_MAX_PROCESSOR_NAME + 1] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    snprintf(host_name, sizeof host_name, "%s", name);
    // Threads will call MPI one at a time under mpi_lock, which needs the
    // serialized level; a library that offers less is worth a warning.
    if (provided < MPI_THREAD_SERIALIZED)
        print("Warning: MPI offers thread level %d, serialized calls may fail\n", provided);
}

void finalize_mpi() {
    if (!mpi_running) return;
    MPI_Finalize();
    mpi_running = false;
}

bool mpi_initialized() { return mpi_running; }

void send_abort_all(bool print_lines) {
    for (int rank = 0; rank < n_hosts; rank++) {
        // Never to this process itself: nothing would receive it.
        if (!abort_sent && rank != host_id && mpi_running) {
            std::lock_guard<std::mutex> guard(mpi_lock);
            MPI_Send(nullptr, 0, MPI_INT, rank, ABORT, MPI_COMM_WORLD);
        }
        if (print_lines) print("Process [%d/%d] terminated.\n", rank, n_hosts);
    }
    if (n_hosts > 0) abort_sent = true;
}

void handle_messages(Processor& p) {
    // Only processor 0 of a job of several processes has messages to serve;
    // any other idle processor spins until it is given work.
    if (&p != &processors[0] || !mpi_running || n_hosts <= 1) {
        while (p.load_state() == PROC_IDLE) cpu_relax();
        return;
    }
    for (;;) {
        int found = 0;
        {
            std::lock_guard<std::mutex> guard(mpi_lock);
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &found, &status);
            if (found) handle_message(status);
        }
        if (!found) {
            if (p.state != PROC_IDLE) return;
            usleep(1000);  // idle and nothing to do: no need to burn the core
        }
    }
}
