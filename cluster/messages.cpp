// Message names, the payload datatypes, and every send of the engine: one
// MPI call under mpi_lock, counted by tag.
#include <mutex>

#include "cluster/messages.h"
#include "console/console.h"

const char* const message_names[N_TAGS] = {"QUIT", "INIT",  "RELAX", "HELP", "CANCEL",
                                           "SPLIT", "MERGE", "PING",  "PONG", "ABORT"};

MPI_Datatype init_type = MPI_DATATYPE_NULL;
MPI_Datatype split_type = MPI_DATATYPE_NULL;
MPI_Datatype merge_type = MPI_DATATYPE_NULL;

int64_t messages_sent[N_TAGS];
int64_t messages_received[N_TAGS];
int64_t jobs_run = 0, jobs_stopped = 0, job_nodes = 0, job_searches = 0;

namespace {

MPI_Datatype make_struct(int n, const int* lengths, const MPI_Aint* offsets,
                         const MPI_Datatype* types) {
    MPI_Datatype t;
    MPI_Type_create_struct(n, lengths, offsets, types, &t);
    MPI_Type_commit(&t);
    return t;
}

void send(const void* buffer, int count, MPI_Datatype type, int rank, int tag) {
    if (!cluster_active() || rank < 0 || rank >= n_hosts) return;
    std::lock_guard<std::mutex> guard(mpi_lock);
    MPI_Send(buffer, count, type, rank, tag, MPI_COMM_WORLD);
    messages_sent[tag]++;
}

}  // namespace

void init_cluster_datatypes() {
    {
        const int lengths[] = {256, 1 + INIT_MOVES};
        const MPI_Aint offsets[] = {0, 256};
        const MPI_Datatype types[] = {MPI_CHAR, MPI_INT};
        init_type = make_struct(2, lengths, offsets, types);
    }
    {
        const int lengths[] = {10 + SPLIT_MOVES};
        const MPI_Aint offsets[] = {0};
        const MPI_Datatype types[] = {MPI_INT};
        split_type = make_struct(1, lengths, offsets, types);
    }
    {
        const int lengths[] = {3, 11 + MERGE_PV};
        const MPI_Aint offsets[] = {0, 24};
        const MPI_Datatype types[] = {MPI_LONG_LONG, MPI_INT};
        merge_type = make_struct(2, lengths, offsets, types);
    }
    // A peer built against another MPI must agree on the sizes, or records
    // would be cut short or overrun.
    int sizes[3];
    MPI_Type_size(init_type, &sizes[0]);
    MPI_Type_size(split_type, &sizes[1]);
    MPI_Type_size(merge_type, &sizes[2]);
    if (sizes[0] != int(sizeof(InitRecord)) || sizes[1] != int(sizeof(SplitRecord)) ||
        sizes[2] != MERGE_RECORD_BYTES) {
        print("Error (cluster records): datatype sizes %d %d %d, expected %d %d %d\n", sizes[0],
              sizes[1], sizes[2], int(sizeof(InitRecord)), int(sizeof(SplitRecord)),
              MERGE_RECORD_BYTES);
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
}

void send_empty(int rank, int tag) { send(nullptr, 0, MPI_INT, rank, tag); }
void send_quit(int rank, int job_id) { send(&job_id, 1, MPI_INT, rank, QUIT); }
void send_init_record(int rank, const InitRecord& r) { send(&r, 1, init_type, rank, INIT); }
void send_split_record(int rank, const SplitRecord& r) { send(&r, 1, split_type, rank, SPLIT); }
void send_merge_record(int rank, const MergeRecord& r) { send(&r, 1, merge_type, rank, MERGE); }

void log_message_counts() {
    char line[512];
    int n = snprintf(line, sizeof line, "messages of process %d: sent", host_id);
    for (int t = 0; t < N_TAGS; t++)
        n += snprintf(line + n, sizeof line - n, " %s %lld", message_names[t],
                      (long long)messages_sent[t]);
    n += snprintf(line + n, sizeof line - n, "; received");
    for (int t = 0; t < N_TAGS; t++)
        n += snprintf(line + n, sizeof line - n, " %s %lld", message_names[t],
                      (long long)messages_received[t]);
    snprintf(line + n, sizeof line - n, "; jobs %lld, stopped %lld, nodes %lld, searches %lld\n",
             (long long)jobs_run, (long long)jobs_stopped, (long long)job_nodes,
             (long long)job_searches);
    print_log_text(line);
}
