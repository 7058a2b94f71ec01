// The processes of a job on one machine search with one transposition table:
// it lies in an MPI shared-memory window of the machine's processes, and
// every process probes and stores it as its threads do their own. A worker
// with the host's table then needs no jobs: it searches the position on its
// own, and all it finds is in the host's table at once. They share a small
// table of busy marks as well (search/search.h), so that they search the
// same node at once less often.
// (A worker on the host's machine searched about a tenth of its time in
// jobs: the host passes few nodes deep enough to hand out.) Processes on
// other machines still take jobs and get table entries in batches (HASH).
#include <mpi.h>

#include <cstring>

#include "cluster/cluster_internal.h"
#include "cluster/messages.h"
#include "console/console.h"
#include "search/search.h"

std::atomic<int> CLUSTER_SHARED_TABLE{1};
std::atomic<int> hosts_apart{0};

namespace {
bool same_table[MAX_JOB_SIZE];  // rank -> it probes this process's table

MPI_Aint bytes_of(uint32_t buckets) { return MPI_Aint(2) * buckets * MPI_Aint(sizeof(HashBucket)); }

// After the tables, the busy marks of the processes that share them
// (search/search.h): a process marks only the nodes along its present line.
constexpr uint32_t BUSY_WORDS = 4096;
constexpr MPI_Aint BUSY_BYTES = MPI_Aint(BUSY_WORDS * sizeof(uint64_t));
static_assert(BUSY_BYTES % sizeof(HashBucket) == 0);
}  // namespace

bool shares_table_with(int rank) {
    return rank >= 0 && rank < MAX_JOB_SIZE && same_table[rank];
}

bool searches_on_its_own() { return host_id != 0 && same_table[0]; }

void share_table_on_machine() {
    int size = 1, rank = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    for (bool& s : same_table) s = false;
    same_table[rank] = true;
    hosts_apart = size - 1;
    if (size < 2 || size > MAX_JOB_SIZE) return;

    MPI_Comm machine;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &machine);
    int here = 1, local_rank = 0;
    MPI_Comm_size(machine, &here);
    MPI_Comm_rank(machine, &local_rank);
    // Every process of the machine must want it, and the first one's table
    // must be more than the spare bucket. (Processes of several threads too:
    // with the busy marks, 2 processes of 4 threads reached a depth about
    // 1.28 times as fast as one, against 1.11 with tables of their own and
    // jobs; before the marks, 1.05 against 1.16.)
    int wanted = CLUSTER_SHARED_TABLE.load() != 0 && here > 1, all_want = 0;
    MPI_Allreduce(&wanted, &all_want, 1, MPI_INT, MPI_MIN, machine);
    uint32_t buckets = hash_buckets();
    MPI_Bcast(&buckets, 1, MPI_UINT32_T, 0, machine);
    if (!all_want || buckets < 2) {
        MPI_Comm_free(&machine);
        return;
    }

    // The first process of the machine holds the memory; a window that
    // cannot be had leaves every process its own table.
    MPI_Comm_set_errhandler(machine, MPI_ERRORS_RETURN);
    const MPI_Aint bytes = local_rank == 0 ? bytes_of(buckets) + BUSY_BYTES : 0;
    void* base = nullptr;
    MPI_Win window = MPI_WIN_NULL;
    int ok = MPI_Win_allocate_shared(bytes, int(sizeof(HashBucket)), MPI_INFO_NULL, machine, &base,
                                     &window) == MPI_SUCCESS;
    if (ok) {
        MPI_Aint first_bytes = 0;
        int unit = 0;
        ok = MPI_Win_shared_query(window, 0, &first_bytes, &unit, &base) == MPI_SUCCESS &&
             base != nullptr && first_bytes == bytes_of(buckets) + BUSY_BYTES &&
             (reinterpret_cast<uintptr_t>(base) & (alignof(HashBucket) - 1)) == 0;
    }
    int all_ok = 0;
    MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, machine);
    if (all_ok) {
        if (local_rank == 0) std::memset(base, 0, size_t(bytes));
        HashBucket* tables = static_cast<HashBucket*>(base);
        adopt_hash_storage(tables, buckets);
        adopt_busy_marks(reinterpret_cast<uint64_t*>(tables + 2 * size_t(buckets)), BUSY_WORDS);
        int ranks[MAX_JOB_SIZE];
        MPI_Allgather(&rank, 1, MPI_INT, ranks, 1, MPI_INT, machine);
        for (int i = 0; i < here; i++) same_table[ranks[i]] = true;
        hosts_apart = size - here;
        // Nobody probes before the first process has emptied the memory.
        MPI_Barrier(machine);
        print_log("process %d: one table of %u buckets for the %d processes of this machine\n", rank,
                  2 * buckets, here);
    } else {
        print_log("process %d: no shared table for this machine, every process keeps its own\n", rank);
    }
    // The window stays for the rest of the job: its memory is the table.
    MPI_Comm_free(&machine);
}
