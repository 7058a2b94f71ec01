// A test partner for the cluster messages, started by mpiexec.
//
//   cluster_peer echo       (two ranks) rank 0 sends each record filled with
//                           a byte pattern, rank 1 sends it back; prints the
//                           layout of each record and "echo ok" when every
//                           byte came back (the unset `reserved` aside).
//   cluster_peer intruder [FILE]
//                           (rank 1 beside the engine as rank 0) a worker
//                           that misbehaves: stray tags, payloads of the
//                           wrong size, a MERGE for no split point, a PING;
//                           writes "pong" when the answer came (to FILE, or
//                           else to stdout, which it shares with the engine
//                           under a launcher), and ends when the engine
//                           sends ABORT.
//   cluster_peer crossfire FILE
//                           (rank 1 beside the engine as rank 0) at the
//                           engine's first INIT sends 20 PINGs with blocking
//                           sends before it receives anything; with
//                           rendezvous forced on the transport an engine
//                           that answers with a blocking send waits for ever.
//                           Writes "pongs N" to FILE at ABORT.
//   cluster_peer refuser FILE
//                           (rank 0, the engine as rank 1) in the host's
//                           place: sends INIT, answers the worker's request
//                           for work with a SPLIT of no search (refused),
//                           and waits up to 10 s for the worker to ask again;
//                           writes "asked again" or "asked once" to FILE,
//                           then ends the job with ABORT.
//   cluster_peer hoarder FILE
//                           (rank 1 beside the engine as rank 0) asks for
//                           work at each INIT and never answers the jobs it
//                           gets; at ABORT writes "held N quit M" to FILE: the
//                           jobs it got and the QUITs that named one of them.
//   cluster_peer queuer FILE
//                           (rank 0, the engine as rank 1) in the host's
//                           place: hands the worker a long job, and a short
//                           one each time the worker asks again during it;
//                           the first short one is stopped (QUIT) before it
//                           can start, then the long one. Writes the MERGEs
//                           in order of arrival, "id:move-or-0 ...", to FILE.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mpi.h>
#include <string>
#include <unistd.h>

#include "cluster/messages.h"
#include "console/console.h"

namespace {

template <typename T>
void fill_pattern(T& r, int seed) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; i++) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
}

// Bytes [0, n) equal, except [skip_from, skip_to).
bool same_bytes(const void* a, const void* b, size_t n, size_t skip_from = 0, size_t skip_to = 0) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; i++)
        if ((i < skip_from || i >= skip_to) && x[i] != y[i]) return false;
    return true;
}

void print_layout() {
    struct Row {
        const char* record;
        const char* field;
        size_t offset, size;
    } rows[] = {
        {"InitRecord", "fen", offsetof(InitRecord, fen), sizeof(InitRecord::fen)},
        {"InitRecord", "move_count", offsetof(InitRecord, move_count), 4},
        {"InitRecord", "moves", offsetof(InitRecord, moves), sizeof(InitRecord::moves)},
        {"SplitRecord", "split_id", offsetof(SplitRecord, split_id), 8},
        {"SplitRecord", "depth", offsetof(SplitRecord, depth), 4},
        {"SplitRecord", "alpha", offsetof(SplitRecord, alpha), 4},
        {"SplitRecord", "beta", offsetof(SplitRecord, beta), 4},
        {"SplitRecord", "node_type", offsetof(SplitRecord, node_type), 4},
        {"SplitRecord", "state", offsetof(SplitRecord, state), 4},
        {"SplitRecord", "extended", offsetof(SplitRecord, extended), 4},
        {"SplitRecord", "reduction", offsetof(SplitRecord, reduction), 4},
        {"SplitRecord", "move_count", offsetof(SplitRecord, move_count), 4},
        {"SplitRecord", "moves", offsetof(SplitRecord, moves), sizeof(SplitRecord::moves)},
        {"MergeRecord", "nodes", offsetof(MergeRecord, nodes), 8},
        {"MergeRecord", "qnodes", offsetof(MergeRecord, qnodes), 8},
        {"MergeRecord", "poll_mark", offsetof(MergeRecord, poll_mark), 8},
        {"MergeRecord", "full_evals", offsetof(MergeRecord, full_evals), 4},
        {"MergeRecord", "lazy_evals", offsetof(MergeRecord, lazy_evals), 4},
        {"MergeRecord", "splits", offsetof(MergeRecord, splits), 4},
        {"MergeRecord", "bad_splits", offsetof(MergeRecord, bad_splits), 4},
        {"MergeRecord", "egbb_probes", offsetof(MergeRecord, egbb_probes), 4},
        {"MergeRecord", "reserved", offsetof(MergeRecord, reserved), 4},
        {"MergeRecord", "split_id", offsetof(MergeRecord, split_id), 8},
        {"MergeRecord", "move", offsetof(MergeRecord, move), 4},
        {"MergeRecord", "score", offsetof(MergeRecord, score), 4},
        {"MergeRecord", "pv_length", offsetof(MergeRecord, pv_length), 4},
        {"MergeRecord", "pv", offsetof(MergeRecord, pv), sizeof(MergeRecord::pv)},
    };
    for (const Row& r : rows) printf("%-12s %-12s %4zu %4zu\n", r.record, r.field, r.offset, r.size);
    const MPI_Datatype types[] = {init_type, split_type, merge_type};
    const char* names[] = {"InitRecord", "SplitRecord", "MergeRecord"};
    for (int i = 0; i < 3; i++) {
        int size;
        MPI_Aint lb, extent;
        MPI_Type_size(types[i], &size);
        MPI_Type_get_extent(types[i], &lb, &extent);
        printf("%-12s datatype size %d extent %ld\n", names[i], size, long(extent));
    }
}

int echo() {
    if (n_hosts != 2) {
        printf("echo needs two ranks\n");
        return 1;
    }
    InitRecord init, init_back;
    SplitRecord split, split_back;
    MergeRecord merge, merge_back;
    if (host_id == 1) {
        MPI_Recv(&init_back, 1, init_type, 0, INIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        send_init_record(0, init_back);
        MPI_Recv(&split_back, 1, split_type, 0, SPLIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        send_split_record(0, split_back);
        MPI_Recv(&merge_back, 1, merge_type, 0, MERGE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        send_merge_record(0, merge_back);
        return 0;
    }
    print_layout();
    fill_pattern(init, 1);
    fill_pattern(split, 2);
    fill_pattern(merge, 3);
    memset(&init_back, 0, sizeof init_back);
    memset(&split_back, 0, sizeof split_back);
    memset(&merge_back, 0, sizeof merge_back);
    send_init_record(1, init);
    MPI_Recv(&init_back, 1, init_type, 1, INIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    send_split_record(1, split);
    MPI_Recv(&split_back, 1, split_type, 1, SPLIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    send_merge_record(1, merge);
    MPI_Recv(&merge_back, 1, merge_type, 1, MERGE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    bool ok = true;
    if (!same_bytes(&init, &init_back, sizeof init)) ok = false, printf("InitRecord differs\n");
    if (!same_bytes(&split, &split_back, sizeof split)) ok = false, printf("SplitRecord differs\n");
    const size_t reserved = offsetof(MergeRecord, reserved);
    if (!same_bytes(&merge, &merge_back, MERGE_RECORD_BYTES, reserved, reserved + 4))
        ok = false, printf("MergeRecord differs\n");
    if (ok) printf("echo ok\n");
    return ok ? 0 : 1;
}

void raw_send(const void* data, int bytes, int tag) {
    MPI_Send(data, bytes, MPI_BYTE, 0, tag, MPI_COMM_WORLD);
}

// Receives (and drops) the message a probe found, whatever its size.
void take_message(const MPI_Status& status) {
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    static char buffer[4096];
    MPI_Recv(buffer, bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
}

int intruder(const char* report) {
    bool pong = false;
    int inits = 0;
    for (;;) {
        MPI_Status status;
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        take_message(status);
        if (status.MPI_TAG == PONG) {
            pong = true;
            if (FILE* f = report ? fopen(report, "w") : nullptr) {
                fprintf(f, "pong\n");
                fclose(f);
            } else {
                printf("pong\n");
            }
        } else if (status.MPI_TAG == INIT && inits++ == 0) {
            // The engine is searching: everything a broken peer could send.
            char junk[2000];
            memset(junk, 0x7f, sizeof junk);
            raw_send(junk, 12, 42);                      // unknown tag
            raw_send(junk, 0, PONG);                     // no handler
            raw_send(junk, 16, QUIT);                    // wrong size
            raw_send(junk, 100, MERGE);                  // short record
            raw_send(junk, sizeof junk, SPLIT);          // long record
            raw_send(junk, 4, RELAX);                    // payload where none belongs
            raw_send(junk, 20, HASH);                    // not whole entries
            raw_send(junk, 16 * (HASH_BATCH + 1), HASH); // more than a batch
            raw_send(junk, 32, HASH);                    // entries no table has
            MergeRecord stray;
            memset(&stray, 0, sizeof stray);
            stray.split_id[0] = 500;
            stray.pv_length = 200;
            stray.move = 0x7f7f7f7f;
            send_merge_record(0, stray);                 // no such split point
            stray.split_id[0] = 3;
            send_merge_record(0, stray);                 // a free block
            SplitRecord job;
            memset(&job, 0x7f, sizeof job);
            send_split_record(0, job);                   // the host runs no jobs
            send_empty(0, HELP);
            send_empty(0, PING);
        } else if (status.MPI_TAG == ABORT) {
            break;
        }
    }
    return pong ? 0 : 1;
}

void write_report(const char* file, const char* format, int value = 0) {
    if (FILE* f = file ? fopen(file, "w") : nullptr) {
        fprintf(f, format, value);
        fclose(f);
    }
}

int crossfire(const char* report) {
    int pongs = 0;
    for (int inits = 0;;) {
        MPI_Status status;
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        take_message(status);
        if (status.MPI_TAG == PONG) pongs++;
        if (status.MPI_TAG == INIT && inits++ == 0)
            for (int i = 0; i < 20; i++) MPI_Send(nullptr, 0, MPI_INT, 0, PING, MPI_COMM_WORLD);
        if (status.MPI_TAG == ABORT) break;
    }
    write_report(report, "pongs %d\n", pongs);
    return pongs == 20 ? 0 : 1;
}

// Waits up to `ms` for a message of `tag` from rank 1, taking (and
// dropping) every other message; true when it came. A MERGE is received
// into `merge` when one is given.
bool wait_for(int tag, int ms, MergeRecord* merge = nullptr) {
    const int start = get_time();
    while (get_time() - start < ms) {
        int found = 0;
        MPI_Status status;
        MPI_Iprobe(1, MPI_ANY_TAG, MPI_COMM_WORLD, &found, &status);
        if (!found) continue;
        if (merge && status.MPI_TAG == MERGE) {
            MPI_Recv(merge, 1, merge_type, 1, MERGE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            return true;
        }
        take_message(status);
        if (status.MPI_TAG == tag) return true;
    }
    return false;
}

int refuser(const char* report) {
    InitRecord init;
    memset(&init, 0, sizeof init);
    snprintf(init.fen, sizeof init.fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    send_init_record(1, init);
    bool again = false;
    if (wait_for(HELP, 10000)) {
        SplitRecord job;
        memset(&job, 0, sizeof job);
        job.split_id[1] = 99;  // no search of this job
        send_split_record(1, job);
        again = wait_for(HELP, 10000);
    }
    write_report(report, again ? "asked again\n" : "asked once\n");
    send_empty(1, RELAX);
    send_empty(1, ABORT);
    return again ? 0 : 1;
}

int hoarder(const char* report) {
    int held = 0, quit = 0;
    int ids[64];
    for (;;) {
        MPI_Status status;
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        if (status.MPI_TAG == SPLIT) {
            SplitRecord job;
            MPI_Recv(&job, int(sizeof job), MPI_BYTE, 0, SPLIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (held < 64) ids[held++] = job.split_id[0];
            continue;
        }
        if (status.MPI_TAG == QUIT) {
            int32_t id = -1;
            MPI_Recv(&id, int(sizeof id), MPI_BYTE, 0, QUIT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            for (int i = 0; i < held; i++)
                if (ids[i] == id) quit++;
            continue;
        }
        take_message(status);
        if (status.MPI_TAG == INIT) send_empty(0, HELP);
        if (status.MPI_TAG == ABORT) break;
    }
    if (FILE* f = report ? fopen(report, "w") : nullptr) {
        fprintf(f, "held %d quit %d\n", held, quit);
        fclose(f);
    }
    return 0;
}

int queuer(const char* report) {
    InitRecord init;
    memset(&init, 0, sizeof init);
    snprintf(init.fen, sizeof init.fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    send_init_record(1, init);
    auto job = [](int id, int plies) {
        SplitRecord r;
        memset(&r, 0, sizeof r);
        r.split_id[0] = id;
        r.split_id[1] = 1;  // the first search
        r.depth = 8 * plies;
        r.alpha = -30000 + 1;
        r.beta = 30000 - 1;
        r.node_type = PV_NODE;
        r.state = TRY_NULL;
        r.move_count = 1;
        r.moves[0] = int32_t(text_to_move("e2e4") | Move(WPAWN) << 16);
        send_split_record(1, r);
    };
    char line[256] = "";
    auto note = [&](const MergeRecord& r) {
        const size_t n = strlen(line);
        snprintf(line + n, sizeof line - n, "%s%d:%s", n ? " " : "", r.split_id[0],
                 r.move ? "move" : "0");
    };
    MergeRecord r;
    bool ok = wait_for(HELP, 10000);
    if (ok) job(1, 60);                                  // runs until stopped
    ok = ok && wait_for(HELP, 10000);                    // asked during the job
    if (ok) {
        job(2, 3);                                       // kept for later
        send_quit(1, 2);                                 // and dropped
        ok = wait_for(MERGE, 10000, &r);
        if (ok) note(r);
    }
    ok = ok && wait_for(HELP, 10000);                    // asked again
    if (ok) {
        job(3, 3);
        usleep(200000);                                  // job 3 is kept meanwhile
        send_quit(1, 1);
        for (int i = 0; i < 2 && wait_for(MERGE, 10000, &r); i++) note(r);
    }
    if (FILE* f = report ? fopen(report, "w") : nullptr) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
    send_empty(1, RELAX);
    send_empty(1, ABORT);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string report = argc > 2 ? argv[2] : "";
    // As an engine process starts: the ranks agree that all have started.
    // The peer keeps a table of its own, so that an engine beside it on this
    // machine takes jobs and answers messages as across machines.
    CLUSTER_SHARED_TABLE = 0;
    if (start_job_early(&argc, &argv) && !agree_on_start(STARTUP_OK)) return 1;
    init_mpi(&argc, &argv);
    init_cluster_datatypes();
    const char* report_file = report.empty() ? nullptr : report.c_str();
    int status = mode == "echo"        ? echo()
                 : mode == "intruder"  ? intruder(report_file)
                 : mode == "crossfire" ? crossfire(report_file)
                 : mode == "refuser"   ? refuser(report_file)
                 : mode == "hoarder"   ? hoarder(report_file)
                 : mode == "queuer"    ? queuer(report_file)
                                       : 2;
    fflush(stdout);
    finalize_mpi();  // as the engine ends: every rank waits for all
    return status;
}
