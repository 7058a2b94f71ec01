// Process entry: start-up in its fixed order, the start-up file, the host's
// command loop and the worker's service loop.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "bitbase/bitbase.h"
#include "book/book.h"
#include "cluster/cluster.h"
#include "console/text_lines.h"
#include "engine/engine.h"
#include "engine/uci.h"
#include "eval/eval.h"
#include "parallel/parallel.h"
#include "search/search.h"
#include "searcher/searcher.h"

int host_id = 0;
int n_hosts = 0;  // 0 until MPI is up: commands of the start-up file reach no other process
char host_name[256];

namespace {

constexpr char STARTUP_FILE[] = "morvane.ini";
constexpr int TEXT_SIZE = 2048;  // start-up file text, command line
constexpr char DELIMITERS[] = " \n\r\t";

bool is_delimiter(char c) { return c != 0 && strchr(DELIMITERS, c) != nullptr; }

// Appends `piece` to the text of `length` characters in a buffer of `size`
// bytes. When the whole piece does not fit, as much of it is kept as ends
// at a token boundary, and the result is false.
bool append_text(char* text, size_t& length, size_t size, const char* piece) {
    size_t n = strlen(piece);
    size_t room = size - 1 - length;
    bool fits = n <= room;
    if (!fits) {
        n = room;
        // Cut before a delimiter or after one, never inside a token.
        while (n > 0 && !is_delimiter(piece[n]) && !is_delimiter(piece[n - 1])) n--;
    }
    memcpy(text + length, piece, n);
    length += n;
    text[length] = 0;
    return fits;
}

// Cuts the text after its last token that a list of MAX_TOKENS entries can
// hold; true when something was cut.
bool limit_tokens(char* text) {
    char* p = text;
    for (int n = 0; n < MAX_TOKENS - 1; n++) {
        p += strspn(p, DELIMITERS);
        if (*p == 0) return false;
        p += strcspn(p, DELIMITERS);
    }
    p += strspn(p, DELIMITERS);
    if (*p == 0) return false;
    *p = 0;
    return true;
}

// Collects the significant lines of the start-up file. A line whose first
// character is '#' or '/', and an empty line, is skipped; the others are
// joined, each behind a newline that separates it from the next. Reading
// stops once the text is full, so that no file, however large (or endless,
// as /dev/zero), holds up the start. False when the file cannot be opened.
bool read_startup_file(char* text, size_t size) {
    FILE* f = fopen(STARTUP_FILE, "r");
    if (!f) return false;
    // A directory opens for reading too, and would read as an empty file.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        return false;
    }
    TextLines lines(f, STARTUP_FILE);
    size_t length = 0;
    bool truncated = false;
    text[0] = 0;
    for (char* line; !truncated && (line = lines.next()) != nullptr;) {
        if (line[0] == 0 || line[0] == '#' || line[0] == '/') continue;
        truncated = !append_text(text, length, size, line) || !append_text(text, length, size, "\n");
    }
    fclose(f);
    if (limit_tokens(text)) truncated = true;
    if (truncated) print("Warning: start-up file too long, truncated\n");
    return true;
}

// The arguments after the program name, each behind one space.
void join_arguments(int argc, char** argv, char* text, size_t size) {
    size_t length = 0;
    text[0] = 0;
    bool truncated = false;
    for (int i = 1; i < argc && !truncated; i++)
        truncated = !append_text(text, length, size, " ") || !append_text(text, length, size, argv[i]);
    if (limit_tokens(text)) truncated = true;
    if (truncated) print("Warning: command line too long, truncated\n");
}

// Rank 0: the command line, then one command line per input line.
void run_host(int argc, char** argv) {
    static char text[TEXT_SIZE];
    static char* tokens[MAX_TOKENS];
    join_arguments(argc, argv, text, sizeof text);
    tokenize(text, tokens, MAX_TOKENS);
    if (parse_commands(tokens)) {
        print_log("==============================\n");
        bool first_command = true;
        while (read_line(text)) {
            tokenize(text, tokens, MAX_TOKENS);
            // The first command decides the protocol of the whole session.
            if (first_command && tokens[0]) {
                first_command = false;
                if (!strcmp(tokens[0], "uci")) {
                    run_uci_session();
                    break;
                }
            }
            if (!parse_input_line(tokens)) break;
        }
    }
    // "quit" has told the workers already; after the end of input, or any
    // other way out, they are told here without the printed lines, so that
    // the whole job ends when a GUI simply closes the pipe.
    send_abort_all(false);
}

}  // namespace

int engine_main(int argc, char** argv) {
    prepare_mpi_environment(argv);
    // The three locks are constructed at program load, before main.
    init_io();
    const bool in_job = start_job_early(&argc, &argv);
    print("feature done=0\n");
    program_start_time = get_time();

    // Tables and processor 0 at their preset sizes.
    resize_hash(0);
    init_processors();
    egbb_loaded = false;

    init_vector_table();
    init_bitboards();
    init_piece_square_tables();
    main_searcher.new_position();

    game_control.engine_side = BLACK;
    thinking.pvstyle = 0;
    game_control.resign_value = 600;
    game_control.resign_count = 0;

    open_book();

    static char file_text[TEXT_SIZE];
    static char* file_tokens[MAX_TOKENS];
    if (!read_startup_file(file_text, sizeof file_text)) {
        print("Morvane.ini not found!\n");
        if (in_job) agree_on_start(STARTUP_NO_FILE);
        return 0;
    }
    tokenize(file_text, file_tokens, MAX_TOKENS);
    if (!parse_commands(file_tokens)) {
        if (in_job) agree_on_start(STARTUP_STOPPED);
        return 0;
    }

    start_bitbase_loader();
    wait_for_bitbase_loader();
    if (in_job && !agree_on_start(STARTUP_OK)) {
        stop_processor_threads();
        return 0;
    }

    init_mpi(&argc, &argv);
    print("Process [%d/%d] on %s : pid %d\n", host_id, n_hosts, host_name, int(getpid()));
    init_cluster_datatypes();

    if (host_id != 0) {
        // Processor 0 serves the host's messages until ABORT removes it.
        processors[0].state = PROC_IDLE;
        run_search(processors[0]);
    } else {
        run_host(argc, argv);
    }
    // No thread may outlive MPI or run into the destructors at exit.
    stop_processor_threads();
    finalize_mpi();
    return 0;
}
