// The ground floor: console and log output, input lines, the clock and the
// process-wide locks. Every folder may use it; it uses nothing of the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

// A lock for the short sections of the parallel search (a split, a join, a
// move taken from a split point): a waiter spins instead of sleeping in
// the kernel, whose wake-up costs more than the whole section. After a
// while it lets other threads have the core, for more threads than cores.
class SpinLock {
  public:
    void lock() {
        for (unsigned spins = 0;; spins++) {
            if (!locked_.exchange(true, std::memory_order_acquire)) return;
            while (locked_.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                if (++spins % 256 == 0) std::this_thread::yield();
            }
        }
    }
    bool try_lock() {
        return !locked_.load(std::memory_order_relaxed) &&
               !locked_.exchange(true, std::memory_order_acquire);
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> locked_{false};
};

// The three process-wide locks, taken in this order: split_lock (splitting
// and joining, the idle count, processor hand-over), a split point's own
// lock, then mpi_lock (every MPI call); print_lock guards every print.
extern SpinLock split_lock;
extern std::mutex print_lock;
extern std::mutex mpi_lock;

int get_time();  // wall-clock milliseconds, 32-bit
// get_time() at start-up: input lines in the log are stamped relative to it.
extern int program_start_time;

// Formats first, then writes the whole text to stdout in one write (and to
// the log when logging is on), under print_lock.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log_text(const char* text);  // verbatim, never a format
// While a line prefix is set, print writes every non-empty line of its text
// behind it and leaves empty lines out: a second protocol's front end sets
// one so that the engine's own replies reach its GUI as comments, and
// writes its protocol lines with print_plain, which never adds the prefix.
// The prefix must live until the process ends; null clears it.
void set_line_prefix(const char* prefix);
void print_plain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void init_io();                         // unbuffered streams, SIGINT, random seed, log file
// From now on what print writes goes to the log file only (whether or not
// logging is on; nowhere without a log folder), never to stdout: a worker
// of a job, whose stdout the launcher merges into the GUI's stream. Called
// at start-up, before any other thread runs.
void send_console_to_log();

extern bool log_enabled;
extern FILE* log_file;  // the numbered log chosen at start-up, or null

// One line of standard input (at most 255 characters, newline kept) into a
// buffer of INPUT_LINE_SIZE bytes. Longer lines arrive in pieces. Reads the
// descriptor byte by byte, so nothing waits in a stdio buffer and select()
// on descriptor 0 tells whether input is pending. The line goes to the log
// behind a "<%012d>" time stamp. False at end of input.
constexpr int INPUT_LINE_SIZE = 256;
bool read_line(char* buffer);
