// Console and log output, reading input lines, the clock.
//
// MPI switches standard output to unbuffered, so a printf would reach the
// pipe in pieces. Every print therefore formats its whole text first and
// hands it to the kernel in one write: a GUI never reads half a line, and
// the lines of several processes sharing one terminal never interleave.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "console/console.h"

SpinLock split_lock;
std::mutex print_lock, mpi_lock;
int program_start_time = 0;
bool log_enabled = false;
FILE* log_file = nullptr;

namespace {
std::atomic<const char*> line_prefix{nullptr};
bool console_in_log = false;  // set at start-up, before any other thread runs
}

int get_time() {
    timeval now;
    gettimeofday(&now, nullptr);
    uint64_t ms = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec) / 1000;
    return int(uint32_t(ms));
}

namespace {

constexpr int LOG_NAMES = 1000;

// A text formatted from printf arguments: in the local buffer when it fits,
// else on the heap (only very long texts, such as a big book listing).
struct FormattedText {
    char local[4096];
    std::unique_ptr<char[]> heap;
    const char* text = local;
    size_t length = 0;

    FormattedText(const char* format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        int n = vsnprintf(local, sizeof local, format, copy);
        va_end(copy);
        if (n < 0) {
            local[0] = 0;
            return;
        }
        length = size_t(n);
        if (length >= sizeof local) {
            heap.reset(new char[length + 1]);
            vsnprintf(heap.get(), length + 1, format, args);
            text = heap.get();
        }
    }
};

// The whole text to a descriptor, continuing after partial writes.
void write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a closed console or a full disk: the text is lost
        }
        text += written;
        length -= size_t(written);
    }
}

bool logging() { return log_enabled && log_file; }

// Caller holds print_lock.
void write_log(const char* text, size_t length) { write_all(fileno(log_file), text, length); }

void log_name(int n, char* buffer, size_t size) { snprintf(buffer, size, "./log/log%03d.txt", n); }

// Takes the first free log number: each name is created only if it does
// not exist yet, so processes of one job starting together never share a
// file. When all 1,000 names are taken the old logs are deleted and
// numbering starts again at 0. Null when the log folder is missing.
FILE* create_log() {
    char name[32];
    for (int n = 0; n < LOG_NAMES; n++) {
        log_name(n, name, sizeof name);
        FILE* f = fopen(name, "wx");
        if (f) return f;
        if (errno != EEXIST) return nullptr;
    }
    for (int n = 0; n < LOG_NAMES; n++) {
        log_name(n, name, sizeof name);
        remove(name);  // failures are ignored
    }
    log_name(0, name, sizeof name);
    return fopen(name, "w");
}

void open_log() {
    log_file = create_log();
    if (log_file)
        setvbuf(log_file, nullptr, _IONBF, 0);
    else
        log_enabled = false;  // no log folder: logging stays off for good
}

}  // namespace

namespace {

// The text to the console and the log, under print_lock.
void print_text(const char* text, size_t length) {
    std::lock_guard<std::mutex> guard(print_lock);
    if (console_in_log) {
        if (log_file) write_log(text, length);
        return;
    }
    write_all(STDOUT_FILENO, text, length);
    if (logging()) write_log(text, length);
}

// Every non-empty line of the text behind the prefix, in one write.
void print_prefixed(const char* prefix, const char* text, size_t length) {
    std::string out;
    for (size_t start = 0; start < length;) {
        const char* end = static_cast<const char*>(memchr(text + start, '\n', length - start));
        size_t stop = end ? size_t(end - text) : length;
        if (stop > start) {
            out += prefix;
            out.append(text + start, stop - start);
            out += '\n';
        }
        start = stop + 1;
    }
    if (!out.empty()) print_text(out.data(), out.size());
}

}  // namespace

void set_line_prefix(const char* prefix) { line_prefix = prefix; }

void send_console_to_log() { console_in_log = true; }

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText f(format, args);
    va_end(args);
    if (const char* prefix = line_prefix.load())
        print_prefixed(prefix, f.text, f.length);
    else
        print_text(f.text, f.length);
}

void print_plain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText f(format, args);
    va_end(args);
    print_text(f.text, f.length);
}

void print_log(const char* format, ...) {
    if (!logging()) return;
    va_list args;
    va_start(args, format);
    FormattedText f(format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(print_lock);
    write_log(f.text, f.length);
}

void print_log_text(const char* text) {
    if (!logging()) return;
    std::lock_guard<std::mutex> guard(print_lock);
    write_log(text, strlen(text));
}

void init_io() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
    signal(SIGINT, SIG_IGN);
    // A GUI that closes its end must not kill the engine before it has told
    // the other processes of the job to stop; writes then simply fail.
    signal(SIGPIPE, SIG_IGN);
    srand(unsigned(time(nullptr)));
    (void)rand();
    open_log();
}

bool read_line(char* buffer) {
    int length = 0;
    while (length < INPUT_LINE_SIZE - 1) {
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        buffer[length++] = c;
        if (c == '\n') break;
    }
    buffer[length] = 0;
    if (length == 0) return false;

    if (logging()) {
        // Time stamp and line in one write; the line is copied as it came,
        // never used as a format.
        char stamp[24];
        int stamp_length =
            snprintf(stamp, sizeof stamp, "<%012d>", int(uint32_t(get_time()) - uint32_t(program_start_time)));
        char text[sizeof stamp + INPUT_LINE_SIZE];
        memcpy(text, stamp, size_t(stamp_length));
        memcpy(text + stamp_length, buffer, size_t(length));
        std::lock_guard<std::mutex> guard(print_lock);
        write_log(text, size_t(stamp_length + length));
    }
    return true;
}
