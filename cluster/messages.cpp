// Message names, the payload datatypes, and every send of the engine: one
// MPI call under mpi_lock, counted by tag.
#include <cstring>
#include <mutex>
#include <thread>

#include "cluster/cluster_internal.h"
#include "cluster/messages.h"
#include "console/console.h"
#include "search/search.h"

const char* const message_names[N_TAGS] = {"QUIT", "INIT",  "RELAX", "HELP", "CANCEL",
                                           "SPLIT", "MERGE", "PING",  "PONG", "ABORT",
                                           "HASH"};

MPI_Datatype init_type = MPI_DATATYPE_NULL;
MPI_Datatype split_type = MPI_DATATYPE_NULL;
MPI_Datatype merge_type = MPI_DATATYPE_NULL;
MPI_Datatype hash_type = MPI_DATATYPE_NULL;

int64_t messages_sent[N_TAGS];
int64_t messages_received[N_TAGS];
int64_t jobs_run = 0, jobs_stopped = 0, job_nodes = 0, job_searches = 0;
int64_t jobs_abandoned = 0;
std::atomic<int64_t> jobs_taken_back{0};

namespace {

MPI_Datatype make_struct(int n, const int* lengths, const MPI_Aint* offsets,
                         const MPI_Datatype* types) {
    MPI_Datatype t;
    MPI_Type_create_struct(n, lengths, offsets, types, &t);
    MPI_Type_commit(&t);
    return t;
}

// Sends do not wait for the receiver: each record is copied into a slot of
// its own and handed to MPI_Isend, and the slot is free again once MPI says
// the send is complete. A blocking send under mpi_lock could wait for ever
// when two processes send each other a message too large to go at once:
// neither would reach its next receive. Guarded by mpi_lock.
constexpr int SEND_SLOTS = 1024;
constexpr int SLOT_BYTES = int(sizeof(InitRecord));  // the largest record
static_assert(HASH_BATCH * sizeof(HashShare) <= size_t(SLOT_BYTES));
MPI_Request send_requests[SEND_SLOTS];
alignas(8) unsigned char send_buffers[SEND_SLOTS][SLOT_BYTES];
int sends_in_flight = 0;
int next_slot = 0;

}  // namespace

void complete_sends() {
    if (sends_in_flight == 0) return;
    static int done[SEND_SLOTS];
    int n = 0;
    MPI_Testsome(SEND_SLOTS, send_requests, &n, done, MPI_STATUSES_IGNORE);
    if (n != MPI_UNDEFINED) sends_in_flight -= n;
}

namespace {

// A free slot, or -1 when every slot holds a send in flight. Caller holds
// mpi_lock.
int free_slot() {
    complete_sends();
    if (sends_in_flight >= SEND_SLOTS) return -1;
    while (send_requests[next_slot] != MPI_REQUEST_NULL) next_slot = (next_slot + 1) % SEND_SLOTS;
    return next_slot;
}

void send(const void* buffer, int bytes, int count, MPI_Datatype type, int rank, int tag) {
    if (!cluster_active() || rank < 0 || rank >= n_hosts) return;
    std::unique_lock<std::mutex> guard(mpi_lock);
    int slot;
    // All slots in flight: the receivers are behind. Let the other threads
    // (and processor 0's receives) at MPI meanwhile.
    while ((slot = free_slot()) < 0) {
        guard.unlock();
        std::this_thread::yield();
        guard.lock();
    }
    if (bytes > 0) memcpy(send_buffers[slot], buffer, size_t(bytes));
    MPI_Isend(send_buffers[slot], count, type, rank, tag, MPI_COMM_WORLD, &send_requests[slot]);
    sends_in_flight++;
    messages_sent[tag]++;
}

}  // namespace

void init_cluster_datatypes() {
    for (MPI_Request& r : send_requests) r = MPI_REQUEST_NULL;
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
    {
        const int lengths[] = {1, 1, 1, 2};
        const MPI_Aint offsets[] = {0, 8, 12, 14};
        const MPI_Datatype types[] = {MPI_UINT64_T, MPI_UINT32_T, MPI_INT16_T, MPI_UINT8_T};
        MPI_Datatype packed = make_struct(4, lengths, offsets, types);
        // An array of entries: each 16 bytes on, whatever MPI thinks its extent is.
        MPI_Type_create_resized(packed, 0, sizeof(HashShare), &hash_type);
        MPI_Type_commit(&hash_type);
        MPI_Type_free(&packed);
    }
    // A peer built against another MPI must agree on the sizes, or records
    // would be cut short or overrun.
    int sizes[4];
    MPI_Type_size(init_type, &sizes[0]);
    MPI_Type_size(split_type, &sizes[1]);
    MPI_Type_size(merge_type, &sizes[2]);
    MPI_Type_size(hash_type, &sizes[3]);
    if (sizes[0] != int(sizeof(InitRecord)) || sizes[1] != int(sizeof(SplitRecord)) ||
        sizes[2] != MERGE_RECORD_BYTES || sizes[3] != int(sizeof(HashShare))) {
        print("Error (cluster records): datatype sizes %d %d %d %d, expected %d %d %d %d\n",
              sizes[0], sizes[1], sizes[2], sizes[3], int(sizeof(InitRecord)),
              int(sizeof(SplitRecord)), MERGE_RECORD_BYTES, int(sizeof(HashShare)));
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
}

void send_empty(int rank, int tag) { send(nullptr, 0, 0, MPI_INT, rank, tag); }
void send_quit(int rank, int job_id) { send(&job_id, int(sizeof job_id), 1, MPI_INT, rank, QUIT); }
void send_init_record(int rank, const InitRecord& r) {
    send(&r, int(sizeof r), 1, init_type, rank, INIT);
}
void send_split_record(int rank, const SplitRecord& r) {
    send(&r, int(sizeof r), 1, split_type, rank, SPLIT);
}
void send_merge_record(int rank, const MergeRecord& r) {
    send(&r, MERGE_RECORD_BYTES, 1, merge_type, rank, MERGE);
}

void send_hash_entries(int rank, const HashShare* entries, int n) {
    if (n < 1 || n > HASH_BATCH) return;
    send(entries, n * int(sizeof(HashShare)), n, hash_type, rank, HASH);
}

bool sends_pending() {
    std::lock_guard<std::mutex> guard(mpi_lock);
    complete_sends();
    return sends_in_flight > 0;
}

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
    snprintf(line + n, sizeof line - n,
             "; jobs %lld, stopped %lld, nodes %lld, searches %lld; given up %lld, taken back %lld; own search nodes %lld; moves put off %lld; iterations taken %lld\n",
             (long long)jobs_run, (long long)jobs_stopped, (long long)job_nodes,
             (long long)job_searches, (long long)jobs_abandoned, (long long)jobs_taken_back.load(),
             (long long)own_search_nodes, (long long)moves_put_off.load(),
             (long long)iterations_taken.load());
    print_log_text(line);
}
