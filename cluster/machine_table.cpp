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
//
// The memory is a System V segment of the machine's first process, mapped
// by each process at a 2 MB boundary and asked for huge pages; MPI's own
// shared window (MPICH maps it at any boundary, without huge pages) is the
// fallback. With small pages nearly every probe of a large table misses the
// address-translation cache, which cost each process about a tenth of its
// speed. Shared memory gets huge pages only where the system gives them:
// reserved ones (vm.nr_hugepages, taken first), or transparent ones when
// /sys/kernel/mm/transparent_hugepage/shmem_enabled is "advise" or "always"
// (Debian's default is "never").
#include <mpi.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdint>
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

constexpr size_t HUGE_PAGE = size_t(2) << 20;

// Maps segment id at a huge-page boundary; nullptr when it cannot.
void* attach_aligned(int id, size_t len) {
    // Room for an aligned start is reserved first, and the segment is put
    // over it; the ends of the room that it does not cover go back.
    const size_t room_len = len + HUGE_PAGE;
    void* room = mmap(nullptr, room_len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    char* const first = static_cast<char*>(room);
    char* const start =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(first) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
    void* at = shmat(id, start, SHM_REMAP);
    if (at == reinterpret_cast<void*>(-1)) {
        munmap(room, room_len);
        return nullptr;
    }
    if (start > first) munmap(first, size_t(start - first));
    char* const end = start + len;
    if (first + room_len > end) munmap(end, size_t(first + room_len - end));
    // Refused (and harmless) where the segment already has reserved pages.
    madvise(at, len, MADV_HUGEPAGE);
    return at;
}

// The machine's segment: the first process (local rank 0) makes it, every
// process maps it. It is marked for removal as soon as the first process
// has mapped it (Linux still lets the others attach), so that no process
// that ends, however it ends, leaves it behind: it goes with the last
// mapping. nullptr when it cannot be had; `huge` tells whether it holds
// reserved huge pages; `id` is the segment's (for the log), -1 for none.
void* machine_segment(MPI_Comm machine, int local_rank, size_t bytes, bool& huge, int& id) {
    const size_t len = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    id = -1;
    int reserved = 0;
    void* base = nullptr;
    if (local_rank == 0) {
        id = shmget(IPC_PRIVATE, len, IPC_CREAT | 0600 | SHM_HUGETLB);
        reserved = id >= 0;
        if (id < 0) id = shmget(IPC_PRIVATE, len, IPC_CREAT | 0600);
        if (id >= 0) {
            base = attach_aligned(id, len);
            shmctl(id, IPC_RMID, nullptr);
            if (!base) id = -1;
        }
    }
    MPI_Bcast(&id, 1, MPI_INT, 0, machine);
    MPI_Bcast(&reserved, 1, MPI_INT, 0, machine);
    if (id >= 0 && local_rank != 0) base = attach_aligned(id, len);
    int ok = base != nullptr, all_ok = 0;
    MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, machine);
    if (!all_ok) {
        if (base) shmdt(base);
        id = -1;
        return nullptr;
    }
    huge = reserved != 0;
    return base;
}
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
    job_shares_table = false;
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

    // The first process of the machine holds the memory; when neither its
    // segment nor an MPI window can be had, every process keeps its own table.
    MPI_Comm_set_errhandler(machine, MPI_ERRORS_RETURN);
    const MPI_Aint table_bytes = bytes_of(buckets) + BUSY_BYTES;
    bool huge = false;
    int segment = -1;
    void* base = machine_segment(machine, local_rank, size_t(table_bytes), huge, segment);
    int all_ok = base != nullptr;
    if (!all_ok) {
        const MPI_Aint bytes = local_rank == 0 ? table_bytes : 0;
        MPI_Win window = MPI_WIN_NULL;
        int ok = MPI_Win_allocate_shared(bytes, int(sizeof(HashBucket)), MPI_INFO_NULL, machine,
                                         &base, &window) == MPI_SUCCESS;
        if (ok) {
            MPI_Aint first_bytes = 0;
            int unit = 0;
            ok = MPI_Win_shared_query(window, 0, &first_bytes, &unit, &base) == MPI_SUCCESS &&
                 base != nullptr && first_bytes == table_bytes &&
                 (reinterpret_cast<uintptr_t>(base) & (alignof(HashBucket) - 1)) == 0;
        }
        // The window, if had, stays for the rest of the job: its memory is the table.
        MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, machine);
    }
    if (all_ok) {
        if (local_rank == 0) std::memset(base, 0, size_t(table_bytes));
        HashBucket* tables = static_cast<HashBucket*>(base);
        adopt_hash_storage(tables, buckets);
        adopt_busy_marks(reinterpret_cast<uint64_t*>(tables + 2 * size_t(buckets)), BUSY_WORDS);
        int ranks[MAX_JOB_SIZE];
        MPI_Allgather(&rank, 1, MPI_INT, ranks, 1, MPI_INT, machine);
        for (int i = 0; i < here; i++) same_table[ranks[i]] = true;
        hosts_apart = size - here;
        job_shares_table = here == size;
        // Nobody probes before the first process has emptied the memory.
        MPI_Barrier(machine);
        print_log("process %d: one table of %u buckets for the %d processes of this machine\n", rank,
                  2 * buckets, here);
        if (segment >= 0)
            print_log("process %d: the table is shared memory segment %d, %s\n", rank, segment,
                      huge ? "in reserved huge pages" : "huge pages asked for");
        else
            print_log("process %d: the table is an MPI shared window\n", rank);
    } else {
        print_log("process %d: no shared table for this machine, every process keeps its own\n", rank);
    }
    MPI_Comm_free(&machine);
}
