// MPI start-up and shutdown, the end of the whole job, and processor 0's
// message loop: receiving, dispatching by tag, and what an idle process does
// (ask for work, watch input and clock on the host, leave after ABORT).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "cluster/cluster_internal.h"
#include "console/console.h"
#include "parallel/parallel.h"
#include "search/search.h"

extern char** environ;

std::atomic<int> pending_help{0};
std::atomic<bool> job_running{false};
int job_source = -1;
int job_block = -1;
std::atomic<bool> search_active{false};
std::atomic<bool> abort_received{false};
std::atomic<int> search_serial{0};

namespace {

bool mpi_running = false;
bool abort_sent = false;
bool just_cancelled = false;

// A launcher (mpiexec, srun, ...) leaves its process-manager variables in
// the environment of every process it starts.
bool started_by_launcher() {
    static const char* const prefixes[] = {"PMI_", "PMIX_", "HYDRA_", "OMPI_", "MPI_LOCALRANKID="};
    for (char** e = environ; *e; e++)
        for (const char* prefix : prefixes)
            if (strncmp(*e, prefix, strlen(prefix)) == 0) return true;
    return false;
}

// One received message: its source, tag and payload, if it had the size
// its tag expects.
struct Message {
    int source = -1;
    int tag = -1;
    bool well_formed = false;
    int entries = 0;  // of a HASH
    union {
        int32_t job_id;
        InitRecord init;
        SplitRecord split;
        MergeRecord merge;
        HashShare hash[HASH_BATCH];
    } payload;
};

// Bytes of the payload each tag carries.
int expected_bytes(int tag) {
    switch (tag) {
        case QUIT: return int(sizeof(int32_t));
        case INIT: return int(sizeof(InitRecord));
        case SPLIT: return int(sizeof(SplitRecord));
        case MERGE: return MERGE_RECORD_BYTES;
        default: return 0;
    }
}

// Caller holds mpi_lock and has probed `status`. Every message is taken
// off the queue, also one of a tag without a handler or of the wrong size
// (dropped as bytes), or the probe would find it again forever.
void receive(const MPI_Status& status, Message& m) {
    m.source = status.MPI_SOURCE;
    m.tag = status.MPI_TAG;
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    const bool known = m.tag >= 0 && m.tag < N_TAGS;
    m.well_formed = known && bytes == expected_bytes(m.tag);
    if (m.tag == HASH) {
        constexpr int entry = int(sizeof(HashShare));
        m.well_formed = bytes >= entry && bytes <= HASH_BATCH * entry && bytes % entry == 0;
        m.entries = m.well_formed ? bytes / entry : 0;
    }
    if (known) messages_received[m.tag]++;
    if (m.well_formed) {
        switch (m.tag) {
            case QUIT:
                MPI_Recv(&m.payload.job_id, 1, MPI_INT, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                return;
            case INIT:
                MPI_Recv(&m.payload.init, 1, init_type, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                return;
            case SPLIT:
                MPI_Recv(&m.payload.split, 1, split_type, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                return;
            case MERGE:
                MPI_Recv(&m.payload.merge, 1, merge_type, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                return;
            case HASH:
                MPI_Recv(m.payload.hash, m.entries, hash_type, m.source, m.tag, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE);
                return;
            default:
                MPI_Recv(nullptr, 0, MPI_INT, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                return;
        }
    }
    static char junk[4096];
    if (bytes < 0 || bytes > int(sizeof junk)) {
        // Too big for the scratch buffer: taken in pieces is not possible,
        // so the whole message goes through a buffer of its own.
        char* big = static_cast<char*>(malloc(size_t(bytes > 0 ? bytes : 1)));
        MPI_Recv(big, bytes > 0 ? bytes : 0, MPI_BYTE, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        free(big);
        return;
    }
    MPI_Recv(junk, bytes, MPI_BYTE, m.source, m.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// Probes once (from `source`, or any); true when a message was taken.
bool take_message(Message& m, int source = MPI_ANY_SOURCE) {
    std::lock_guard<std::mutex> guard(mpi_lock);
    int found = 0;
    MPI_Status status;
    MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &found, &status);
    if (found) receive(status, m);
    complete_sends();
    return found != 0;
}

void dispatch(Message& m);

// A SPLIT may overtake the INIT of its search: it comes from a peer that has
// the INIT already. Messages from the host are served first until this
// process has it too (one search ahead at most; more is a broken record).
bool catch_up_with_host(int serial) {
    if (serial <= search_serial || serial > search_serial + 1) return serial == search_serial;
    Message m;
    while (search_serial < serial) {
        if (take_message(m, 0)) {
            if (m.tag == SPLIT) {  // never a job inside a job
                if (m.well_formed) split_answers_help(m.source);
                refuse_job(m.payload.split, m.source, m.well_formed);
                continue;
            }
            dispatch(m);
        } else {
            std::this_thread::yield();
        }
    }
    return true;
}

// The next job, sent while one runs (the worker asks for it at the start of
// the one running), kept until that one ends; processor 0 only.
SplitRecord queued_job;
int queued_source = -1;
bool job_queued = false;

void drop_queued_job() {
    job_queued = false;
    refuse_job(queued_job, queued_source, true);
}

// A search's start and end on a worker. What comes while a job runs (the
// host gave the job up) takes effect once the job has ended.
InitRecord deferred_init;
bool init_deferred = false;
bool relax_deferred = false;

void start_search(InitRecord& r) {
    apply_init(r);
    wake_processors();
    search_active = true;
}

void end_search() {
    search_active = false;
    park_processors();
    decline_help_requests();
}

}  // namespace

bool own_search_must_end() { return init_deferred || relax_deferred || abort_received; }

namespace {

// What came while a job or the worker's own search ran: the search's end,
// a new search.
void end_deferred() {
    if (relax_deferred) end_search();
    if (init_deferred) start_search(deferred_init);
    relax_deferred = init_deferred = false;
}

void dispatch(Message& m) {
    if (!m.well_formed) return;
    const int s = m.source;
    switch (m.tag) {
        case QUIT:
            // Only the job it names stops; a late QUIT for a finished job is void.
            if (job_running && job_source == s && job_block == m.payload.job_id)
                thinking.abort_search = true;
            else if (job_queued && queued_source == s && queued_job.split_id[0] == m.payload.job_id)
                drop_queued_job();
            break;
        case INIT:
            search_serial++;
            if (host_id == 0) break;  // not from a sound host
            if (job_running || own_search_running) {
                // The host has gone on without this job's result: the job
                // stops, the new search starts after it.
                deferred_init = m.payload.init;
                init_deferred = true;
                thinking.abort_search = true;
                break;
            }
            start_search(m.payload.init);
            break;
        case RELAX:
            if (host_id == 0) break;
            if (job_running || own_search_running) {
                relax_deferred = true;
                init_deferred = false;  // an earlier INIT is over too
                thinking.abort_search = true;
                break;
            }
            end_search();
            break;
        case HELP:
            queue_help_request(s);
            serve_waiting_hosts();
            break;
        case CANCEL:
            if (pending_help > 0) pending_help--;
            if (!job_running) just_cancelled = true;
            break;
        case SPLIT: {
            SplitRecord& r = m.payload.split;
            // Run or refused, the SPLIT answers this process's request for
            // work: unless it is counted here, the process never asks again.
            split_answers_help(s);
            // Only a worker that asked runs jobs; the host never asks. One
            // that asked during a job keeps the next one until that ends.
            if (host_id != 0 && job_running && !job_queued && r.split_id[1] == search_serial) {
                queued_job = r;
                queued_source = s;
                job_queued = true;
                break;
            }
            if (host_id == 0 || job_running || own_search_running ||
                !catch_up_with_host(r.split_id[1])) {
                refuse_job(r, s, true);
                break;
            }
            SplitRecord next = r;
            for (int source = s;;) {
                MergeRecord result;
                run_job(next, source, result);
                flush_hash_entries();  // the job's deepest entries reach their host before its result
                send_merge_record(source, result);
                if (!job_queued) break;
                job_queued = false;
                next = queued_job;
                source = queued_source;
                // A new search, its end or the job's end: the kept job is void.
                if (relax_deferred || init_deferred || abort_received ||
                    next.split_id[1] != search_serial) {
                    refuse_job(next, source, true);
                    break;
                }
            }
            decline_help_requests();
            end_deferred();
            break;
        }
        case MERGE:
            apply_merge(m.payload.merge, s);
            break;
        case PING:
            send_empty(s, PONG);
            break;
        case HASH:
            apply_hash_entries(m.payload.hash, m.entries);
            break;
        case ABORT:
            if (host_id == 0) break;
            abort_received = true;
            thinking.abort_search = true;
            break;
        default:  // PONG: no handler, already taken off the queue
            break;
    }
}

// Processor 0 is idle and no message waits. Returns true when the process
// is to leave (ABORT, no job and no search of its own running).
bool idle_step(Processor& p, IdleWait& wait) {
    if (abort_received && !job_running && !own_search_running) {
        // The job is over: the other threads end, then processor 0.
        for (int i = 1; i < MAX_PROCESSORS; i++)
            if (processors[i].state != PROC_GONE) remove_processor(processors[i]);
        p.state = PROC_GONE;
        return true;
    }
    static unsigned idle_spins = 0;
    if (++idle_spins % 16 == 0 && late_join(p)) return true;
    if (idle_spins % 64 == 0) wait.tick();
    if (host_id == 0) {
        static unsigned spins = 0;
        poll_host_input();
        cpu_relax();
        if (++spins % 64 == 0) std::this_thread::yield();  // more threads than cores
        return false;
    }
    if (just_cancelled) {
        // Everybody asked is busy or idle too: no ping-pong of requests.
        just_cancelled = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    if (!search_active) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    if (searches_on_its_own()) {
        // A worker with the host's table asks for no jobs: it searches the
        // position itself, and what it finds reaches the host through the
        // table. An INIT or RELAX stops the search and takes effect after.
        if (!position_ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        }
        // Processor 0 waiting inside that search (at one of its split points).
        if (own_search_running) {
            std::this_thread::yield();
            return false;
        }
        wait.end();
        run_own_search();
        end_deferred();
        return false;
    }
    if (!job_running && pending_help == 0 && n_hosts > 1 && position_ready) ask_for_work();
    std::this_thread::yield();
    return false;
}

}  // namespace

void poll_host_input() {
    static int last_poll = 0;
    // The host's processor 0 is idle or waits for other processes only
    // inside a search.
    if (host_id != 0) return;
    // Clock readings wrap around (and are negative half of the time): the
    // difference is taken modulo 2^32.
    const int now = get_time();
    if (uint32_t(now) - uint32_t(last_poll) < 5) return;
    last_poll = now;
    // An abort for another process's iteration is not the search's end.
    if (root_searcher && !iteration_abort_pending()) check_input(*root_searcher);
}

void refuse_job(const SplitRecord& r, int source, bool answer) {
    jobs_run++;
    jobs_stopped++;
    if (!answer) return;
    MergeRecord out;
    memset(&out, 0, sizeof out);
    out.split_id[0] = r.split_id[0];
    out.split_id[1] = r.split_id[1];
    send_merge_record(source, out);
}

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

namespace {
int thread_level = MPI_THREAD_SINGLE;

void start_mpi(int* argc, char*** argv) {
    if (mpi_running) return;
    MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &thread_level);
    mpi_running = true;
}
}  // namespace

bool start_job_early(int* argc, char*** argv) {
    if (!started_by_launcher()) return false;
    start_mpi(argc, argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &host_id);
    if (host_id != 0) send_console_to_log();
    return true;
}

bool agree_on_start(StartupOutcome outcome) {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Every rank comes here once, whether its start-up went well or not: a
    // rank that left on its own would leave the others waiting for ever.
    static int outcomes[MAX_JOB_SIZE];
    int mine = int(outcome);
    if (size > MAX_JOB_SIZE) {
        if (host_id == 0) print("Error (job start): %d processes, at most %d\n", size, MAX_JOB_SIZE);
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    MPI_Allgather(&mine, 1, MPI_INT, outcomes, 1, MPI_INT, MPI_COMM_WORLD);
    int failed = 0, first = -1;
    for (int r = 0; r < size; r++)
        if (outcomes[r] != STARTUP_OK && r != 0) {
            failed++;
            if (first < 0) first = r;
        }
    if (failed == 0 && outcomes[0] == STARTUP_OK) {
        share_table_on_machine();
        return true;
    }
    // Rank 0 has said what stopped it itself; the others' reasons are in
    // their logs, and the first of them is named here.
    if (host_id == 0 && first >= 0) {
        const char* why = outcomes[first] == STARTUP_NO_FILE ? "Morvane.ini not found!"
                                                             : "its start-up file stopped it";
        char more[64] = "";
        if (failed > 1) snprintf(more, sizeof more, ", and %d more processes", failed - 1);
        print("Error (job start): process %d of %d did not start (%s)%s; the job ends\n", first,
              size, why, more);
    }
    MPI_Finalize();
    mpi_running = false;
    return false;
}

void init_mpi(int* argc, char*** argv) {
    start_mpi(argc, argv);
    const int provided = thread_level;
    MPI_Comm_size(MPI_COMM_WORLD, &n_hosts);
    MPI_Comm_rank(MPI_COMM_WORLD, &host_id);
    char name[MPI_MAX_PROCESSOR_NAME + 1] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    snprintf(host_name, sizeof host_name, "%s", name);
    // Threads call MPI one at a time under mpi_lock, which needs the
    // serialized level; a library that offers less is worth a warning.
    if (provided < MPI_THREAD_SERIALIZED)
        print("Warning: MPI offers thread level %d, serialized calls may fail\n", provided);
}

void finalize_mpi() {
    if (!mpi_running) return;
    if (n_hosts > 1) {
        // A request for work may still be on its way to a process that has
        // stopped serving; messages left unreceived make MPI complain on the
        // output at its end. Every process takes what comes until all have
        // arrived here, and a little longer for what was sent just before.
        Message m;
        // A process that never gets here (stopped, hung, cut off) must not
        // keep the others: after this long a process leaves without
        // MPI_Finalize, and the launcher ends the rest of the job.
        constexpr int FINAL_WAIT_MS = 3000;
        const int start = get_time();
        auto given_up = [&] {
            if (get_time() - start < FINAL_WAIT_MS) return false;
            print_log("process %d: the job did not end together, leaving without MPI_Finalize\n", host_id);
            log_message_counts();
            return true;
        };
        // Sends still on their way need their receivers, which serve
        // messages until all processes are at the barrier.
        while (sends_pending()) {
            take_message(m);
            if (given_up()) return;
            std::this_thread::yield();
        }
        MPI_Request barrier;
        {
            std::lock_guard<std::mutex> guard(mpi_lock);
            MPI_Ibarrier(MPI_COMM_WORLD, &barrier);
        }
        int quiet_since = 0;
        for (bool done = false;;) {
            if (take_message(m)) {
                quiet_since = get_time();
                continue;
            }
            if (!done && given_up()) return;
            if (!done) {
                std::lock_guard<std::mutex> guard(mpi_lock);
                int flag = 0;
                MPI_Test(&barrier, &flag, MPI_STATUS_IGNORE);
                done = flag != 0;
                if (done) quiet_since = get_time();
            } else if (get_time() - quiet_since > 20) {
                break;
            }
            std::this_thread::yield();
        }
    }
    if (n_hosts > 1) log_message_counts();  // one process sends nothing
    for (MPI_Datatype* t : {&init_type, &split_type, &merge_type, &hash_type})
        if (*t != MPI_DATATYPE_NULL) MPI_Type_free(t);
    if (n_hosts > 1) {
        // Over TCP, MPI_Finalize now and then waits for ever for a peer that
        // is already past its part of the closing handshake. The job is
        // over: the process does not wait longer than this for it.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            print_log("process %d: MPI_Finalize did not return, leaving without it\n", host_id);
            _exit(0);
        }).detach();
    }
    MPI_Finalize();
    mpi_running = false;
}

bool mpi_initialized() { return mpi_running; }

bool cluster_active() { return mpi_running && n_hosts > 1; }

void send_abort_all(bool print_lines) {
    for (int rank = 0; rank < n_hosts && print_lines; rank++)
        print("Process [%d/%d] terminated.\n", rank, n_hosts);
    // Workers may still be inside jobs of the running search: they are told
    // after its end (and its RELAX), by the call at the end of the command loop.
    if (abort_sent || search_active || n_hosts <= 0) return;
    for (int rank = 0; rank < n_hosts; rank++)
        if (rank != host_id) send_empty(rank, ABORT);  // never to itself: nothing would receive it
    abort_sent = true;
}

void handle_messages(Processor& p) {
    if (&p != &processors[0]) {
        spin_while_idle(p);
        return;
    }
    Message m;  // on the stack: a job runs inside dispatch and polls again
    IdleWait wait;
    for (;;) {
        if (cluster_active() && take_message(m)) {
            wait.end();  // a SPLIT runs its job inside dispatch
            dispatch(m);
            continue;
        }
        // A worker in a job asks its source for the next one at once, so
        // that it has it at hand when this one ends.
        if (job_running && !job_queued && pending_help == 0 && host_id != 0 && cluster_active())
            ask_for_work_from(job_source);
        if (own_search_running && host_id != 0) check_own_iteration();
        if (p.state != PROC_IDLE) return;
        if (idle_step(p, wait)) return;
    }
}
